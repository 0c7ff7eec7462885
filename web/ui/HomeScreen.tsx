// Where a signed-in user starts: a new conversation, one a friend sent the code of, or the last
// one again; and the ways to the profile editor and out.
import { useState, type FormEvent } from 'react';
import { api } from '../api/api.ts';
import type { JoinInfo, User } from '../api/types.ts';
import { loadSettings } from '../conversation/settings.ts';
import { joinInfoOf, newCodeOf } from './answers.ts';
import { conversationCode } from './codes.ts';
import { ErrorText } from './ErrorText.tsx';
import { useAction } from './useAction.ts';

export interface HomeScreenProps {
  user: User;
  onJoined: (join: JoinInfo) => void;
  onEditProfile: () => void;
  onSignOut: () => void;
}

/** The code of the last join, when one is stored; read afresh at every draw. */
function lastCode(): string | null {
  const code: unknown = loadSettings().lastCode;
  return typeof code === 'string' && code !== '' ? code : null;
}

export function HomeScreen({ user, onJoined, onEditProfile, onSignOut }: HomeScreenProps) {
  const [code, setCode] = useState('');
  const action = useAction();
  const { busy } = action;
  const rejoinCode = lastCode();

  // Start, join and rejoin: obtain a code, join it, hand the answer to the root.
  const join = (obtainCode: () => Promise<string>) =>
    action.run(async () => onJoined(joinInfoOf(await api.join(await obtainCode()))), true);

  const start = () => join(async () => newCodeOf(await api.createConversation()));

  const submitCode = (event: FormEvent) => {
    event.preventDefault();
    if (code.length >= 6) void join(async () => code);
  };

  return (
    <main className="screen screen-center">
      <div className="stack">
        <div className="card me-card">
          <img className="avatar avatar-lg" src={user.avatarUrl ?? undefined} alt="" />
          <div className="me-text">
            <strong className="ellipsis">{user.name}</strong>
            <span className="muted small ellipsis">{user.email}</span>
          </div>
          <button className="link" onClick={onEditProfile}>
            Edit
          </button>
        </div>
        <div className="card stack">
          <div className="stack-sm">
            <h2>Start a conversation</h2>
            <p className="muted">You'll get a code to send to your friends.</p>
          </div>
          <button className="btn btn-primary" disabled={busy} onClick={() => void start()}>
            Start a conversation
          </button>
        </div>
        <form className="card stack" onSubmit={submitCode}>
          <div className="stack-sm">
            <h2>Join a conversation</h2>
            <p className="muted">Type the code a friend sent you.</p>
          </div>
          <div className="join-row">
            <input
              className="code-input"
              aria-label="Conversation code"
              placeholder="ABC234"
              maxLength={8}
              value={code}
              onChange={(event) => setCode(conversationCode(event.target.value))}
            />
            <button className="btn btn-primary" disabled={busy || code.length < 6}>
              Join
            </button>
          </div>
          {rejoinCode !== null && (
            <button
              type="button"
              className="link"
              disabled={busy}
              onClick={() => void join(async () => rejoinCode)}
            >
              Rejoin {rejoinCode}
            </button>
          )}
        </form>
        <ErrorText error={action.error} />
        <button className="link link-center" onClick={onSignOut}>
          Sign out
        </button>
      </div>
    </main>
  );
}
