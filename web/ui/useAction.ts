// The one frame every action of the sign-in, profile and home screens runs in: it marks the
// screen busy, clears the error, and on failure shows the failure's sentence.
import { useRef, useState } from 'react';
import { failureMessage } from './answers.ts';

export interface Action {
  busy: boolean;
  error: string | null;
  setError(error: string | null): void;
  /**
   * Runs `step` unless another action is running (checked at once, not at the next draw).
   * `handsOver`: on success the screen is being replaced, so it stays busy until it goes.
   */
  run(step: () => Promise<void>, handsOver: boolean): Promise<void>;
}

export function useAction(): Action {
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const running = useRef(false);

  const settle = () => {
    running.current = false;
    setBusy(false);
  };

  const run = async (step: () => Promise<void>, handsOver: boolean) => {
    if (running.current) return;
    running.current = true;
    setBusy(true);
    setError(null);
    try {
      await step();
      if (!handsOver) settle();
    } catch (failure) {
      setError(failureMessage(failure));
      settle();
    }
  };

  return { busy, error, setError, run };
}
