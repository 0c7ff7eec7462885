// The own speaking flag, derived from the gate's reports on the page's monotonic clock, and when
// a speaking message is due. Kept apart from the Conversation so the rule reads in one place.
import type { GateReport } from '../gate/protocol.ts';

/** With room-mates the flag follows the gate's `open`, held this long. */
export const SHARED_WINDOW_MS = 100;
/** Without room-mates it follows the voice detection, held this long. */
export const ALONE_WINDOW_MS = 400;
/** While nothing changes, a speaking message goes out again once the last one is this old. */
export const SPEAKING_REPEAT_MS = 2_000;

export class SpeakingRule {
  /** The own speaking flag. */
  selfSpeaking = false;
  /** When the own voice was last heard; page-clock milliseconds. */
  lastHeardAt = -Infinity;
  /** When the last speaking message went out; page-clock milliseconds. */
  lastSpeakingSentAt = -Infinity;
  /** A speaking message must go out with the next report (set when the mute switch changes). */
  speakingReportDue = false;

  /** Takes one gate report at `now`; returns whether the own speaking flag flipped. */
  hear(report: GateReport, muted: boolean, now: number): boolean {
    const heard = report.shared ? report.open : report.voice && !muted;
    if (heard) this.lastHeardAt = now;
    const window = report.shared ? SHARED_WINDOW_MS : ALONE_WINDOW_MS;
    const speaking = now - this.lastHeardAt < window;
    if (speaking === this.selfSpeaking) return false;
    this.selfSpeaking = speaking;
    return true;
  }

  /**
   * Whether a speaking message goes out with this report: on a flip, when one is due, or when
   * the last is 2,000 ms old. When it does, it counts as sent at `now`.
   */
  takeSend(changed: boolean, now: number): boolean {
    const stale = now - this.lastSpeakingSentAt >= SPEAKING_REPEAT_MS;
    if (!changed && !this.speakingReportDue && !stale) return false;
    this.lastSpeakingSentAt = now;
    this.speakingReportDue = false;
    return true;
  }
}
