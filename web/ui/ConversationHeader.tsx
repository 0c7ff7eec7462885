// The conversation screen's header: the conversation code with its copy link, and "Leave".
import { memo, useEffect, useRef, useState } from 'react';

/** How long the copy link reads "Copied!" after a copy. */
export const COPIED_MS = 1_500;

export interface ConversationHeaderProps {
  code: string;
  onLeave(): void;
}

/** Writes the text to the clipboard. A failed write is dropped on purpose: nothing needs it. */
function copyText(text: string): Promise<void> {
  return Promise.resolve()
    .then(() => navigator.clipboard.writeText(text))
    .catch(() => {});
}

export const ConversationHeader = memo(function ConversationHeader({
  code,
  onLeave,
}: ConversationHeaderProps) {
  const [copied, setCopied] = useState(false);
  // Each copy runs its own timer; the first to run out reads "Copy" again.
  const timers = useRef(new Set<ReturnType<typeof setTimeout>>());
  useEffect(() => {
    const running = timers.current;
    return () => {
      for (const timer of running) clearTimeout(timer);
      running.clear();
    };
  }, []);

  const copy = () => {
    void copyText(code).then(() => {
      setCopied(true);
      const timer = setTimeout(() => {
        timers.current.delete(timer);
        setCopied(false);
      }, COPIED_MS);
      timers.current.add(timer);
    });
  };

  return (
    <header className="convo-header">
      <div className="stack-xs">
        <span className="muted small">Conversation code</span>
        <div className="code-row">
          <span className="code">{code}</span>
          <button type="button" className="link" onClick={copy}>
            {copied ? 'Copied!' : 'Copy'}
          </button>
        </div>
      </div>
      <button type="button" className="btn btn-danger" onClick={onLeave}>
        Leave
      </button>
    </header>
  );
});
