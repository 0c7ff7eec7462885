// The gate's decision core: plain TypeScript without platform dependencies, so it runs in the
// audio worklet and in Node tests alike.

import type { GateConfig, PeerReport } from './protocol.ts';

/** The gate's tuning table. dB: a level difference; dBFS: an absolute level; ms: audio clock. */
export const GATE_TUNING = Object.freeze({
  /** dBFS: the smoothed level must be above this to count as voice. */
  minVoiceDb: -55,
  /** dB: and above the noise floor by more than this. */
  aboveFloorDb: 12,
  /** dBFS: the noise floor rises no higher than this. */
  maxFloorDb: -50,
  /** ms: the envelope falls by 20 dB per this time. */
  releaseMs: 100,
  /** ms: time constant of the smoothed level. */
  smoothMs: 120,
  /** ms: how old the own level is that is compared with a mate's report. */
  reportDelayMs: 60,
  /** ms: time constant with which a pair's edge moves outward. */
  edgeFastMs: 300,
  /** ms: time constant with which a pair's edge moves inward. */
  edgeSlowMs: 20_000,
  /** dB: least edge span for learning; least `mine` - `theirs` for trust. */
  minSeparationDb: 14,
  /** ms: time constant of `theirs` and `mine`. */
  learnMs: 1_500,
  /** ms: time constant of the middle share. */
  middleMs: 2_000,
  /** share: trust is granted only with a middle share at or below this. */
  maxMiddleShare: 0.12,
  /** dB: threshold of a pair that is not trusted. */
  fixedThresholdDb: -3,
  /** share: part of `mine` - `theirs` that a trusted threshold lies above `theirs`. */
  thresholdShare: 0.25,
  /** dB: a trusted threshold lies at most this far above `theirs`. */
  maxMarginDb: 12,
  /** dB: half-width of the band around the threshold. */
  hysteresisDb: 1.5,
  /** ms: voice with start permission must last this long before talking starts. */
  sustainMs: 100,
  /** ms: talking outlasts the last call that started or held it by this. */
  hangMs: 300,
  /** ms: the same, when some mate withdrew the hold permission less than this long ago. */
  bleedHangMs: 100,
  /** ms: a mate's report older than this is ignored. */
  staleMs: 400,
  /** ms: look-ahead delay of the audio while the gate has room-mates. */
  lookaheadMs: 160,
});

/** The level that stands for silence (dBFS): the floor of every level. */
export const SILENCE_DB = -100;
/** The lowest noise floor. */
const LOWEST_FLOOR_DB = -90;
/** How fast the noise floor rises while the smoothed level stays at or above it, dB per ms. */
const FLOOR_RISE_DB_PER_MS = 2 / 1_000;

/** What the Gate learns of one room-mate: the level differences own minus theirs, in dB. */
export interface PairState {
  /** Lower edge of the differences seen while learning, or null before the first. */
  low: number | null;
  /** Upper edge of the differences seen while learning, or null before the first. */
  high: number | null;
  /** Learnt difference while the mate talks (near the lower edge). */
  theirs: number | null;
  /** Learnt difference while the local participant talks (near the upper edge). */
  mine: number | null;
  /** Running share of learning time whose differences lay in the middle third between the edges. */
  middle: number;
  /** Whether the threshold is derived from `theirs` and `mine`. */
  trusted: boolean;
}

/** A mate's latest report with its arrival time on the audio clock (ms). */
export interface PeerEntry {
  level: number;
  voice: boolean;
  talking: boolean;
  muted: boolean;
  at: number;
}

/** What `process` answers for one render quantum. */
export interface GateDecision {
  /** The smoothed level, dBFS. */
  level: number;
  /** Whether the microphone carries voice. */
  voice: boolean;
  /** The talk state after this call. */
  talking: boolean;
  /** Whether the audio is to pass. */
  open: boolean;
}

function freshPair(): PairState {
  return { low: null, high: null, theirs: null, mine: null, middle: 1, trusted: false };
}

/** 1 - e^(-dt / tau): the share by which a one-pole follower moves in a step of dt. */
function rate(dt: number, tau: number): number {
  return 1 - Math.exp(-dt / tau);
}

/**
 * The smoothed levels of recent calls that had mates, oldest first, as {at, level, voice}
 * entries. A ring over typed arrays, so that recording a level allocates nothing once the ring
 * has grown to the number of calls that fit in `reportDelayMs` (24 at 48,000 Hz).
 */
export class LevelHistory {
  private at = new Float64Array(32);
  private level = new Float64Array(32);
  private voice = new Uint8Array(32);
  private head = 0;
  private count = 0;

  get length(): number {
    return this.count;
  }

  /** Time of entry i, counted from the oldest. */
  atOf(i: number): number {
    return this.at[(this.head + i) % this.at.length]!;
  }

  /** Level of entry i, counted from the oldest. */
  levelOf(i: number): number {
    return this.level[(this.head + i) % this.level.length]!;
  }

  /** Whether the call of entry i found voice, counted from the oldest. */
  voiceOf(i: number): boolean {
    return this.voice[(this.head + i) % this.voice.length] === 1;
  }

  push(at: number, level: number, voice: boolean): void {
    if (this.count === this.at.length) this.grow();
    const i = (this.head + this.count) % this.at.length;
    this.at[i] = at;
    this.level[i] = level;
    this.voice[i] = voice ? 1 : 0;
    this.count++;
  }

  dropOldest(): void {
    this.head = (this.head + 1) % this.at.length;
    this.count--;
  }

  private grow(): void {
    const at = new Float64Array(this.at.length * 2);
    const level = new Float64Array(this.level.length * 2);
    const voice = new Uint8Array(this.voice.length * 2);
    for (let i = 0; i < this.count; i++) {
      at[i] = this.atOf(i);
      level[i] = this.levelOf(i);
      voice[i] = this.voiceOf(i) ? 1 : 0;
    }
    this.at = at;
    this.level = level;
    this.voice = voice;
    this.head = 0;
  }
}

/**
 * The gate's decision: once per render quantum it takes the microphone's level and the quantum's
 * time, and answers whether the local participant talks and whether the audio passes. It learns,
 * per room-mate, the level difference between the own microphone and the mate's, so that a mate's
 * voice bleeding into the own microphone neither starts nor holds a talk, and it gives way to a
 * talking mate ranked above.
 *
 * Single-threaded: `configure`, `peer` and `process` are called one after the other, never at the
 * same time. It reports no errors and checks nothing: inputs are decoded before they reach it.
 */
export class Gate {
  config: GateConfig = { above: [], mates: [], muted: false };
  /** Latest report of each mate, stamped with its arrival time. Mates only. */
  readonly peers = new Map<string, PeerEntry>();
  /** What is learnt of each mate. Mates only. */
  readonly pairs = new Map<string, PairState>();
  /** Envelope of the level: follows rises at once, falls at a fixed slope (dBFS). */
  env = SILENCE_DB;
  /** Smoothed level, the one that is reported (dBFS). */
  slow = SILENCE_DB;
  /** Noise floor (dBFS); within -90 to -50 once `process` has run. */
  floor = -70;
  /** Smoothed levels of recent calls that had mates. */
  readonly history = new LevelHistory();
  /** Since when voice with start permission has lasted without a break (ms), or null. */
  startSince: number | null = null;
  /** Time of the last call that started or held talking (ms). */
  lastVoiceAt = -Infinity;
  /** Time of the last call at which some mate withdrew the hold permission (ms). */
  lastBleedAt = -Infinity;
  talking = false;
  /** Time of the previous call (ms), or null before the first. */
  lastNow: number | null = null;

  // Reused for every answer, so that a call allocates nothing.
  private readonly decision: GateDecision = {
    level: SILENCE_DB,
    voice: false,
    talking: false,
    open: true,
  };

  /**
   * Takes a new GateConfig. What belongs to mates who stay is kept unchanged; the report and the
   * learnt state of every mate who left are dropped. Without mates the talk ends at once.
   */
  configure(config: GateConfig): void {
    const mates = [...config.mates];
    this.config = { above: [...config.above], mates, muted: config.muted };
    for (const id of this.peers.keys()) if (!mates.includes(id)) this.peers.delete(id);
    for (const id of this.pairs.keys()) if (!mates.includes(id)) this.pairs.delete(id);
    if (mates.length === 0) {
      this.talking = false;
      this.startSince = null;
    }
  }

  /** Keeps a mate's report with its arrival time `at` (ms); a report of a non-mate is dropped. */
  peer(id: string, report: PeerReport, at: number): void {
    if (!this.config.mates.includes(id)) return;
    const entry = this.peers.get(id);
    if (entry) {
      entry.level = report.level;
      entry.voice = report.voice;
      entry.talking = report.talking;
      entry.muted = report.muted;
      entry.at = at;
    } else {
      const { level, voice, talking, muted } = report;
      this.peers.set(id, { level, voice, talking, muted, at });
    }
  }

  /**
   * Decides one render quantum: `level` in dBFS (never below -100), `now` its time on the audio
   * clock (ms), calls in time order. The answer is reused by the next call.
   */
  process(level: number, now: number): Readonly<GateDecision> {
    const T = GATE_TUNING;
    const { config } = this;
    const out = this.decision;

    // A clock that went backwards gives a step of 0.
    const dt = this.lastNow === null ? 0 : Math.max(0, now - this.lastNow);
    this.lastNow = now;

    this.env = Math.max(level, this.env - (20 * dt) / T.releaseMs, SILENCE_DB);
    this.slow += (this.env - this.slow) * rate(dt, T.smoothMs);

    if (this.slow < this.floor) this.floor = this.slow;
    else this.floor = Math.min(this.floor + FLOOR_RISE_DB_PER_MS * dt, T.maxFloorDb);
    this.floor = Math.max(this.floor, LOWEST_FLOOR_DB);

    const voice = this.slow > Math.max(T.minVoiceDb, this.floor + T.aboveFloorDb);

    out.level = this.slow;
    out.voice = voice;
    if (config.mates.length === 0) {
      out.talking = false;
      out.open = !config.muted;
      return out;
    }

    // Mates' reports describe a moment some time back; compare them with an own level as old.
    const history = this.history;
    history.push(now, this.slow, voice);
    while (history.length >= 2 && history.atOf(1) <= now - T.reportDelayMs) history.dropOldest();
    const delayed = history.levelOf(0);
    const delayedVoice = history.voiceOf(0);

    const learnRate = rate(dt, T.learnMs);
    const outwardRate = rate(dt, T.edgeFastMs);
    const inwardRate = rate(dt, T.edgeSlowMs);
    const middleRate = rate(dt, T.middleMs);

    let mayStart = true;
    let mayHold = true;
    const mates = config.mates;
    for (let i = 0; i < mates.length; i++) {
      const id = mates[i]!;
      const report = this.peers.get(id);
      if (report === undefined || now - report.at > T.staleMs) continue;
      let pair = this.pairs.get(id);
      if (pair === undefined) {
        pair = freshPair();
        this.pairs.set(id, pair);
      }
      const diff = delayed - report.level;

      // Learn only from a difference whose levels carry voice: the delayed own level or the
      // mate's. At the onset of the mate's voice the own voice is already there while both
      // levels compared still describe the room's noise, whose difference is no one's voice.
      if ((delayedVoice || report.voice) && !report.muted && !config.muted) {
        learn(pair, diff, learnRate, outwardRate, inwardRate, middleRate);
      }

      // A quiet mate's voice cannot bleed: it withdraws nothing.
      if (!report.voice) continue;

      const { theirs, mine } = pair;
      const separated = theirs !== null && mine !== null && mine - theirs >= T.minSeparationDb;
      if (!separated) pair.trusted = false;
      else if (pair.middle <= T.maxMiddleShare) pair.trusted = true;

      const threshold =
        pair.trusted && theirs !== null && mine !== null
          ? theirs + Math.min(T.maxMarginDb, (mine - theirs) * T.thresholdShare)
          : T.fixedThresholdDb;
      if (diff <= threshold + T.hysteresisDb) mayStart = false;
      if (diff <= threshold - T.hysteresisDb) mayHold = false;
    }

    if (voice && mayStart) this.startSince ??= now;
    else this.startSince = null;

    const started = this.startSince !== null && now - this.startSince >= T.sustainMs;
    const holding = this.talking && voice && mayHold;

    if (started || holding) this.lastVoiceAt = now;
    if (!mayHold) this.lastBleedAt = now;

    if (config.muted) {
      this.talking = false;
    } else if (started) {
      this.talking = true;
    } else if (this.talking && !holding) {
      const hang = now - this.lastBleedAt < T.bleedHangMs ? T.bleedHangMs : T.hangMs;
      if (now - this.lastVoiceAt > hang) this.talking = false;
    }

    out.talking = this.talking;
    out.open = this.talking && !this.blocked(now);
    return out;
  }

  /** Whether a mate ranked above has a fresh report that says it is talking. */
  private blocked(now: number): boolean {
    const above = this.config.above;
    for (let i = 0; i < above.length; i++) {
      const report = this.peers.get(above[i]!);
      if (report !== undefined && report.talking && now - report.at <= GATE_TUNING.staleMs) {
        return true;
      }
    }
    return false;
  }
}

/** One learning step of a pair with the difference `diff`. */
function learn(
  pair: PairState,
  diff: number,
  learnRate: number,
  outwardRate: number,
  inwardRate: number,
  middleRate: number,
): void {
  const T = GATE_TUNING;
  let { low, high } = pair;
  if (low === null || high === null) {
    low = diff;
    high = diff;
  } else {
    // Every difference moves exactly one edge: out when beyond it, in when on its side of the
    // midpoint.
    const mid = (low + high) / 2;
    if (diff < low) low += (diff - low) * outwardRate;
    else if (diff < mid) low += (diff - low) * inwardRate;
    if (diff > high) high += (diff - high) * outwardRate;
    else if (diff >= mid) high += (diff - high) * inwardRate;
  }
  pair.low = low;
  pair.high = high;

  const span = high - low;
  const nearLow = diff < low + span / 3;
  const nearHigh = diff > high - span / 3;
  pair.middle += ((nearLow || nearHigh ? 0 : 1) - pair.middle) * middleRate;

  if (span < T.minSeparationDb) return;
  if (nearLow) {
    const from = pair.theirs ?? low;
    pair.theirs = from + (diff - from) * learnRate;
  } else if (nearHigh) {
    const from = pair.mine ?? high;
    pair.mine = from + (diff - from) * learnRate;
  }
}
