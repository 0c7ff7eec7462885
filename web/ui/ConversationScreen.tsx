// Stand-in until the conversation screen lands: the code while it runs, the end view after.
import { useSyncExternalStore } from 'react';
import type { Conversation } from '../conversation/conversation.ts';

export function ConversationScreen({ convo, onLeft }: { convo: Conversation; onLeft: () => void }) {
  const state = useSyncExternalStore(convo.subscribe, () => convo.state);
  if (state.status !== 'ended') return <main className="screen code">{state.code}</main>;
  return (
    <main className="screen screen-center">
      <div className="card stack">
        <h1>{state.error ? 'Disconnected' : 'You left the conversation'}</h1>
        {state.error && <p className="error">{state.error}</p>}
        <button className="btn btn-primary" onClick={onLeft}>
          Back to start
        </button>
      </div>
    </main>
  );
}
