// A test option for machines whose audio clock is steady: TOLVANY_TEST_AUDIO_SLIP=1 makes every
// participant's audio clock fall behind the wall clock as it does on machines where it slips
// (independent steps of 10 to 70 ms, 100 to 250 ms every 3 s), so that end-to-end audio can be
// shown to hold there too.
//
// It pauses the browser's audio service process for each step: the browser's output then misses
// its callbacks and every audio context of the browser (the app's own, where the gate runs,
// included) renders that much less than the wall clock passed, which is how the clock slips on
// those machines. Stalling a page's render thread instead (a worklet that busy-waits) does not
// do it: the output's buffer lets the context catch up afterwards.
import type { TestBrowser } from '../support/browser.ts';

/** Whether the option is on. */
export const AUDIO_SLIP = process.env.TOLVANY_TEST_AUDIO_SLIP === '1';

const STEP_MS = { min: 10, max: 70 };
/**
 * Between two steps: on average 5.7 pauses of 40 ms every 3 s. Measured with the output
 * timestamp, they added about 200 ms of slip every 3 s to what the clock did without them (a
 * pause gives a little less slip than its length: the output's callbacks come every 10 ms, and
 * some pauses fall together with a slip of the clock's own).
 */
const GAP_MS = { min: 250, max: 800 };
/** The audio service's process type, as the browser names it. */
const AUDIO_SERVICE = 'audio.mojom.AudioService';

export interface AudioSlip {
  /** Ends the steps; a paused audio service is resumed at once. */
  stop(): Promise<void>;
}

const between = (range: { min: number; max: number }) => range.min + Math.random() * (range.max - range.min);

/** Starts the steps in one browser; each browser's steps are its own. */
export async function startAudioSlip(browser: TestBrowser): Promise<AudioSlip> {
  const owner = browser.context.browser();
  if (!owner) throw new Error('The audio slip needs the browser of the context.');
  const session = await owner.newBrowserCDPSession();
  let running = true;
  let paused: number | null = null;
  let wake = () => {};
  const sleep = (ms: number) =>
    new Promise<void>((resolve) => {
      const timer = setTimeout(resolve, ms);
      wake = () => {
        clearTimeout(timer);
        resolve();
      };
    });
  // The audio service starts with the first audio and may be restarted: looked up at each step.
  const audioService = async () => {
    const { processInfo } = (await session.send('SystemInfo.getProcessInfo')) as {
      processInfo: { type: string; id: number }[];
    };
    return processInfo.find((p) => p.type === AUDIO_SERVICE)?.id;
  };
  const resume = () => {
    if (paused === null) return;
    try {
      process.kill(paused, 'SIGCONT');
    } catch {
      // The process is gone: nothing to resume.
    }
    paused = null;
  };
  const loop = (async () => {
    while (running) {
      await sleep(between(GAP_MS));
      const pid = running ? await audioService().catch(() => undefined) : undefined;
      if (pid === undefined || !running) continue;
      try {
        process.kill(pid, 'SIGSTOP');
        paused = pid;
      } catch {
        continue;
      }
      await sleep(between(STEP_MS));
      resume();
    }
  })();
  return {
    async stop() {
      running = false;
      wake();
      resume();
      await loop.catch(() => {});
      resume();
      await session.detach().catch(() => {});
    },
  };
}
