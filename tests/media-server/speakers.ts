// Active speakers from the audio-level header extension of the forwarded audio (RFC 6464: the
// level in -dBov, 0 loudest, 127 silence). Levels are gathered per participant between two ticks;
// a participant speaks when the mean amplitude of its window is above the threshold.

export interface SpeakerChange {
  sid: string;
  /** 0 to 1: the window's mean amplitude. */
  level: number;
  active: boolean;
}

/** Louder than this (in dBov) counts as speaking. */
export const SPEAKING_THRESHOLD_DBOV = -45;

export class SpeakerDetector {
  private readonly windows = new Map<string, { sum: number; count: number }>();
  private readonly speaking = new Set<string>();

  /** One packet's level extension value (0 to 127, in -dBov) from participant `sid`. */
  add(sid: string, levelExtension: number): void {
    const window = this.windows.get(sid) ?? { sum: 0, count: 0 };
    window.sum += 10 ** (-Math.min(127, Math.max(0, levelExtension)) / 20);
    window.count += 1;
    this.windows.set(sid, window);
  }

  /** Ends the window: the participants whose speaking state changed, louder first. */
  tick(): SpeakerChange[] {
    const changes: SpeakerChange[] = [];
    const now = new Map<string, number>();
    for (const [sid, { sum, count }] of this.windows) {
      const level = sum / count;
      if (20 * Math.log10(level) > SPEAKING_THRESHOLD_DBOV) now.set(sid, level);
    }
    this.windows.clear();
    for (const [sid, level] of now) {
      if (!this.speaking.has(sid)) changes.push({ sid, level, active: true });
    }
    for (const sid of this.speaking) {
      if (!now.has(sid)) changes.push({ sid, level: 0, active: false });
    }
    this.speaking.clear();
    for (const sid of now.keys()) this.speaking.add(sid);
    return changes.sort((a, b) => b.level - a.level);
  }

  /** Drops a participant that left, without a change: the clients forget it anyway. */
  forget(sid: string): void {
    this.windows.delete(sid);
    this.speaking.delete(sid);
  }
}
