// The gate's audio work: metering, the look-ahead delay line and the gain ramp around a Gate.
// It runs on the audio rendering thread inside the worklet (see gate.worklet.ts), which hands it
// the worklet scope's clock and a way to post reports.

import { GATE_TUNING, Gate, SILENCE_DB } from './gate.ts';
import { decodeGateMessage, type GateReport } from './protocol.ts';

/** What the processor reads of the audio-worklet global scope. */
export interface WorkletClock {
  /** Sample rate of the audio context, fixed for the processor's life (Hz). */
  readonly sampleRate: number;
  /** Time of the current render quantum on the audio clock (s). */
  readonly currentTime: number;
}

/** Render quanta between two reports. */
export const REPORT_EVERY_QUANTA = 8;

/** Time constants of the gain ramp (s): quick to open, slower to close. */
const ATTACK_SECONDS = 0.005;
const RELEASE_SECONDS = 0.03;

/**
 * Meters each render quantum, asks its Gate for a decision, delays the audio by the look-ahead
 * while the gate has room-mates, ramps the gain toward the decision and posts a GateReport every
 * 8 quanta. Owns its Gate for its whole life. Single-threaded: `handleMessage` runs between two
 * calls of `process`. Allocates nothing per quantum: the delay line is sized once from the sample
 * rate, and the report record is reused (posting copies it).
 */
export class GateProcessor {
  readonly gate = new Gate();
  /** The last config named at least one mate: the delay line is in use. */
  shared = false;
  /** Linear gain applied to every output sample, 0 to 1. */
  gain = 0;
  /** The look-ahead delay line. */
  readonly delay: Float32Array;
  /** Index of the next sample to be read and overwritten. */
  writeAt = 0;
  /** Render quanta since the last report. */
  blocks = 0;
  /** Per-sample rates at which the gain rises and falls. */
  readonly attack: number;
  readonly release: number;

  private readonly report: GateReport = {
    level: SILENCE_DB,
    voice: false,
    talking: false,
    open: false,
    shared: false,
  };

  constructor(
    private readonly clock: WorkletClock,
    private readonly post: (report: GateReport) => void,
  ) {
    const rate = clock.sampleRate;
    // The smallest whole number of frames not shorter than the look-ahead.
    this.delay = new Float32Array(Math.ceil((GATE_TUNING.lookaheadMs * rate) / 1_000));
    this.attack = 1 - Math.exp(-1 / (ATTACK_SECONDS * rate));
    this.release = 1 - Math.exp(-1 / (RELEASE_SECONDS * rate));
  }

  /** Acts on one message from the page; anything that is not a well-formed one is ignored. */
  handleMessage(data: unknown): void {
    const message = decodeGateMessage(data);
    if (message === null) return;
    if (message.type === 'config') {
      const shared = message.mates.length > 0;
      // Audio held for the other mode must not leak out when the mode changes.
      if (shared !== this.shared) this.delay.fill(0);
      this.shared = shared;
      this.gate.configure(message);
    } else {
      this.gate.peer(message.id, message.report, this.clock.currentTime * 1_000);
    }
  }

  /**
   * Renders one quantum from the first channel of the first input (none when no source is
   * connected) into the first channel of the first output. Always returns true, so the platform
   * keeps the processor running while no input is connected.
   */
  process(
    inputs: readonly (readonly Float32Array[])[],
    outputs: readonly Float32Array[][],
  ): boolean {
    const input = inputs[0]?.[0];

    let level = SILENCE_DB;
    if (input !== undefined && input.length > 0) {
      let sum = 0;
      for (let i = 0; i < input.length; i++) {
        const x = input[i]!;
        sum += x * x;
      }
      const rms = Math.sqrt(sum / input.length);
      if (rms > 0) level = Math.max(SILENCE_DB, 20 * Math.log10(rms));
    }

    const decision = this.gate.process(level, this.clock.currentTime * 1_000);
    const target = decision.open ? 1 : 0;

    const output = outputs[0]?.[0];
    if (output !== undefined) {
      const delay = this.delay;
      const shared = this.shared;
      let writeAt = this.writeAt;
      let gain = this.gain;
      for (let i = 0; i < output.length; i++) {
        const x = input === undefined ? 0 : (input[i] ?? 0);
        let y = x;
        if (shared) {
          y = delay[writeAt]!;
          delay[writeAt] = x;
          writeAt = writeAt + 1 === delay.length ? 0 : writeAt + 1;
        }
        gain += (target - gain) * (target > gain ? this.attack : this.release);
        output[i] = y * gain;
      }
      this.writeAt = writeAt;
      this.gain = gain;
    }

    if (++this.blocks === REPORT_EVERY_QUANTA) {
      this.blocks = 0;
      const report = this.report;
      report.level = decision.level;
      report.voice = decision.voice;
      report.talking = decision.talking;
      report.open = decision.open;
      report.shared = this.shared;
      this.post(report);
    }
    return true;
  }
}
