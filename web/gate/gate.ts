// The gate's decision core: plain TypeScript without platform dependencies, so it runs in the
// audio worklet and in Node tests alike.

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
