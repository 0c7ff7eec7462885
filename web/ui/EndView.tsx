// What the conversation screen shows once the conversation has ended: why, and the way back.
export interface EndViewProps {
  /** The Conversation's sentence for a lost or failed connection; null after leaving. */
  error: string | null;
  onLeft(): void;
}

export function EndView({ error, onLeft }: EndViewProps) {
  return (
    <main className="screen screen-center">
      <div className="card stack">
        <h1>{error ? 'Disconnected' : 'You left the conversation'}</h1>
        {error && <p className="error">{error}</p>}
        <button type="button" className="btn btn-primary" onClick={() => onLeft()}>
          Back to start
        </button>
      </div>
    </main>
  );
}
