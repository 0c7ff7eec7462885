// Sign-in with an e-mailed 6-digit code: the e-mail step, then the code step on the same card.
import { useState, type FormEvent } from 'react';
import { api } from '../api/api.ts';
import { tokenStore } from '../api/tokenStore.ts';
import type { User } from '../api/types.ts';
import { signInOf } from './answers.ts';
import { signInDigits } from './codes.ts';
import { ErrorText } from './ErrorText.tsx';
import { LogoMark } from './LogoMark.tsx';
import { useAction } from './useAction.ts';

export function SignInScreen({ onSignedIn }: { onSignedIn: (user: User) => void }) {
  const [address, setAddress] = useState('');
  const [sentTo, setSentTo] = useState<string | null>(null);
  const [code, setCode] = useState('');
  const action = useAction();
  const { busy } = action;

  // Used by the first request and by "Send a new code", which skips the form's validation.
  const requestCode = () =>
    action.run(async () => {
      await api.requestCode(address);
      setSentTo(address.trim());
      setCode('');
    }, false);

  const verify = (email: string, digits: string) =>
    action.run(async () => {
      const answer = signInOf(await api.verify(email, digits));
      tokenStore.set(answer.token);
      onSignedIn(answer.user);
    }, true);

  const submitAddress = (event: FormEvent) => {
    event.preventDefault();
    if (address.trim() !== '') void requestCode();
  };

  const submitCode = (event: FormEvent) => {
    event.preventDefault();
    if (sentTo !== null && code.length === 6) void verify(sentTo, code);
  };

  const editCode = (value: string) => {
    const digits = signInDigits(value);
    setCode(digits);
    // A sixth digit sends the code at once; `run` ignores it while an action is running.
    if (sentTo !== null && digits.length === 6) void verify(sentTo, digits);
  };

  return (
    <main className="screen screen-center">
      <div className="card stack">
        <div className="stack-sm">
          <div className="brand">
            <LogoMark />
            <h1>Tolvany</h1>
          </div>
          <p className="muted">
            Voice chat for people who play together, including the ones sitting next to each other.
          </p>
        </div>
        {/* Keyed, so each step is drawn anew and its field takes the focus. */}
        {sentTo === null ? (
          <form key="email" className="stack" onSubmit={submitAddress}>
            <label className="field">
              <span>Email</span>
              <input
                type="email"
                required
                autoFocus
                autoComplete="email"
                placeholder="you@example.com"
                value={address}
                onChange={(event) => setAddress(event.target.value)}
              />
            </label>
            <ErrorText error={action.error} />
            <button className="btn btn-primary" disabled={busy || address.trim() === ''}>
              {busy ? 'Sending...' : 'Email me a code'}
            </button>
          </form>
        ) : (
          <form key="code" className="stack" onSubmit={submitCode}>
            <label className="field">
              <span>
                Enter the 6-digit code we sent to <strong>{sentTo}</strong>
              </span>
              <input
                className="code-input"
                inputMode="numeric"
                autoComplete="one-time-code"
                autoFocus
                maxLength={6}
                placeholder="000000"
                value={code}
                onChange={(event) => editCode(event.target.value)}
              />
            </label>
            <ErrorText error={action.error} />
            <button className="btn btn-primary" disabled={busy || code.length !== 6}>
              {busy ? 'Checking...' : 'Continue'}
            </button>
            <div className="row-between">
              <button type="button" className="link" onClick={() => setSentTo(null)}>
                Use a different email
              </button>
              <button type="button" className="link" disabled={busy} onClick={() => void requestCode()}>
                Send a new code
              </button>
            </div>
          </form>
        )}
      </div>
    </main>
  );
}
