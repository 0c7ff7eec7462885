import { describe, expect, it } from 'vitest';
import { Gate, type PairState } from './gate.ts';
import type { GateConfig, PeerReport } from './protocol.ts';

// Expected values come from the gate's rules worked out by hand (or by a one-line formula
// here), never from running the gate a second time.

const FRAMES = 128;
const quantumMs = (rate: number) => (FRAMES / rate) * 1_000;
const RATES = [48_000, 44_100] as const;

/** The audio clock of one render quantum after another. */
class AudioClock {
  n = 0;
  constructor(readonly rate: number) {}
  next(): number {
    return ((this.n++ * FRAMES) / this.rate) * 1_000;
  }
}

const ALONE: GateConfig = { above: [], mates: [], muted: false };
const WITH_B: GateConfig = { above: [], mates: ['b'], muted: false };

function report(fields: Partial<PeerReport> = {}): PeerReport {
  return { level: -100, voice: false, talking: false, muted: false, ...fields };
}

/**
 * A gate whose envelope, smoothed level and floor already sit at a steady level, so that the
 * delayed own level and the differences are exact. Its last call was at `now`.
 */
function steadyGate(config: GateConfig, levelDb = -20, now = 0): Gate {
  const gate = new Gate();
  gate.configure(config);
  gate.env = levelDb;
  gate.slow = levelDb;
  gate.floor = -90;
  gate.lastNow = now;
  return gate;
}

function pairWith(fields: Partial<PairState>): PairState {
  return { low: null, high: null, theirs: null, mine: null, middle: 1, trusted: false, ...fields };
}

describe('first call', () => {
  it.each([
    { config: ALONE, floor: -70, open: true },
    { config: { ...ALONE, muted: true }, floor: -70, open: false },
    { config: WITH_B, floor: -55, open: false },
  ])('has a time step of 0 and lowers the floor to -90 (%o)', ({ config, floor, open }) => {
    const gate = new Gate();
    gate.configure(config);
    gate.floor = floor;
    const d = { ...gate.process(-20, 5_000) };
    expect(d).toEqual({ level: -100, voice: false, talking: false, open });
    expect(gate.env).toBe(-20);
    expect(gate.floor).toBe(-90);
  });
});

describe('alone', () => {
  // slow(t) = L - (L + 100) e^(-t/120) after a step from silence; voice needs slow > -55 while
  // the floor is still low. The floor sits at -90 until slow reaches -90, then rises 2 dB/s
  // from the call before; voice ends when floor + 12 reaches L.
  const voiceFrom = (L: number) => 120 * Math.log((L + 100) / (L + 55));
  const floorRisesFrom = (L: number, rate: number) => {
    const q = quantumMs(rate);
    const t = 120 * Math.log((L + 100) / (L + 90));
    return (Math.ceil(t / q) - 1) * q;
  };
  const voiceUntil = (L: number, rate: number) => floorRisesFrom(L, rate) + (L + 78) / 0.002;

  // The windows as rounded for people: -50 from 277 ms to 14.0 s, -40 from 168 ms to 19.0 s.
  it.each([
    { level: -50, fromMs: 277, untilS: 14.0 },
    { level: -40, fromMs: 168, untilS: 19.0 },
  ])('the formulas give the known window of $level dBFS', ({ level, fromMs, untilS }) => {
    const q = quantumMs(48_000);
    expect(Math.floor(voiceFrom(level) / q + 1) * q).toBeCloseTo(fromMs, -0.5);
    expect(voiceUntil(level, 48_000) / 1_000).toBeCloseTo(untilS, 1);
  });

  it.each(
    RATES.flatMap((rate) => [
      { level: -60, rate, from: Infinity, until: Infinity },
      { level: -50, rate, from: voiceFrom(-50), until: voiceUntil(-50, rate) },
      { level: -40, rate, from: voiceFrom(-40), until: voiceUntil(-40, rate) },
      { level: -30, rate, from: voiceFrom(-30), until: Infinity },
    ]),
  )('a steady $level dBFS at $rate Hz is voice in one window', ({ level, rate, from, until }) => {
    const q = quantumMs(rate);
    const gate = new Gate();
    const clock = new AudioClock(rate);
    let first = Infinity;
    let last = -Infinity;
    let gaps = 0;
    for (let i = 0; i < 25_000 / q; i++) {
      const now = clock.next();
      const d = gate.process(level, now);
      expect([d.talking, d.open]).toEqual([false, true]);
      if (d.voice) {
        if (now - last > q * 1.5 && last !== -Infinity) gaps++;
        first = Math.min(first, now);
        last = now;
      }
    }
    expect(gaps).toBe(0);
    if (from === Infinity) {
      expect(first).toBe(Infinity);
      return;
    }
    // The first voiced call is the first quantum past `from`.
    expect(first).toBeCloseTo(Math.floor(from / q + 1) * q, 6);
    if (until === Infinity) {
      expect(last).toBeGreaterThan(25_000 - 2 * q);
      expect(gate.floor).toBe(-50);
    } else {
      // The floor meets the level within one quantum of the formula's time.
      expect(Math.abs(last - until)).toBeLessThanOrEqual(q);
    }
  });

  it.each([
    { level: -100, muted: false },
    { level: -20, muted: false },
    { level: -20, muted: true },
    { level: 0, muted: true },
  ])('never talks, and is open unless muted (level $level, muted $muted)', ({ level, muted }) => {
    const gate = new Gate();
    gate.configure({ ...ALONE, muted });
    const clock = new AudioClock(48_000);
    for (let i = 0; i < 200; i++) {
      const d = gate.process(level, clock.next());
      expect([d.talking, d.open]).toEqual([false, !muted]);
    }
  });
});

describe('envelope and smoothing', () => {
  it.each(RATES.flatMap((rate) => [1, 45, 100].map((n) => ({ rate, n }))))(
    'the smoothed level follows a step with its 120 ms time constant ($rate Hz, call $n)',
    ({ rate, n }) => {
      const gate = new Gate();
      const clock = new AudioClock(rate);
      let level = 0;
      for (let i = 0; i <= n; i++) level = gate.process(-20, clock.next()).level;
      expect(level).toBeCloseTo(-20 - 80 * Math.exp(-(n * quantumMs(rate)) / 120), 9);
    },
  );

  // The envelope falls 20 dB per 100 ms: from -20 it reaches -100 at 400 ms.
  it.each([
    { rate: 48_000, k: 1, env: -20 - 0.2 * quantumMs(48_000) },
    { rate: 48_000, k: 75, env: -60 },
    { rate: 48_000, k: 149, env: -20 - 0.2 * 149 * quantumMs(48_000) },
    { rate: 48_000, k: 151, env: -100 },
    { rate: 44_100, k: 137, env: -20 - 0.2 * 137 * quantumMs(44_100) },
    { rate: 44_100, k: 138, env: -100 },
  ])('after -20 dBFS the envelope is $env at silence call $k ($rate Hz)', ({ rate, k, env }) => {
    const gate = new Gate();
    const clock = new AudioClock(rate);
    for (let i = 0; i < 400; i++) gate.process(-20, clock.next());
    const before = gate.slow;
    for (let i = 0; i < k; i++) gate.process(-100, clock.next());
    expect(gate.env).toBeCloseTo(env, 9);
    expect(gate.slow).toBeLessThan(before);
    expect(gate.slow).toBeGreaterThanOrEqual(gate.env);
  });
});

describe('clock', () => {
  // From -20 dBFS into silence the envelope falls 0.2 dB per ms of time step. Calls at 10, 5 and
  // 15 ms: the step back counts as 0, and the next step is measured from 5 ms.
  it('takes a step back as no time, and measures the next step from the earlier time', () => {
    const gate = steadyGate(WITH_B, -20, 0);
    const env = [10, 5, 15].map((now) => {
      gate.process(-100, now);
      return gate.env;
    });
    expect(env).toEqual([-22, -22, -24]);
  });
});

describe('delayed own level', () => {
  it.each([
    { clock: '48,000 Hz quanta', stepMs: quantumMs(48_000), lag: 23, entries: 24 },
    { clock: '44,100 Hz quanta', stepMs: quantumMs(44_100), lag: 21, entries: 22 },
    { clock: 'calls 20 ms apart', stepMs: 20, lag: 3, entries: 4 },
  ])('compares a report with the own level $lag calls back ($clock)', (row) => {
    const { stepMs, lag, entries } = row;
    const gate = new Gate();
    gate.configure(WITH_B);
    const levels: number[] = [];
    for (let i = 0; i < 60; i++) levels.push(gate.process(-100 + i, i * stepMs).level);
    const now = 60 * stepMs;
    gate.peer('b', report({ level: -50, voice: true }), now);
    gate.process(-40, now);
    // The pair's first learning call puts both edges on the difference.
    expect(gate.pairs.get('b')?.low).toBe(levels[60 - lag]! + 50);
    expect(gate.history.length).toBe(entries);
  });

  it('takes the current level on the first shared call and keeps the history while alone', () => {
    const gate = new Gate();
    const clock = new AudioClock(48_000);
    for (let i = 0; i < 50; i++) gate.process(-30, clock.next());
    gate.configure(WITH_B);
    let now = clock.next();
    gate.peer('b', report({ level: -50, voice: true }), now);
    const first = gate.process(-30, now).level;
    expect(gate.pairs.get('b')?.low).toBe(first + 50);

    let lastShared = first;
    for (let i = 0; i < 30; i++) lastShared = gate.process(-30, clock.next()).level;
    gate.configure(ALONE);
    for (let i = 0; i < 100; i++) gate.process(-70, clock.next());
    gate.configure(WITH_B);
    now = clock.next();
    gate.peer('b', report({ level: -50, voice: true }), now);
    const current = gate.process(-70, now).level;
    expect(current).not.toBeCloseTo(lastShared, 3);
    expect(gate.pairs.get('b')?.low).toBe(lastShared + 50);
  });
});

describe('talk timing', () => {
  // Sustain: the first call at least 100 ms after the first voiced one. Hang: the first call
  // more than 300 ms (bleed: 100 ms) after the last that started or held the talk.
  const callsAtLeast = (ms: number, rate: number) => Math.ceil(ms / quantumMs(rate));
  const callsBeyond = (ms: number, rate: number) => Math.floor(ms / quantumMs(rate)) + 1;

  it.each([
    { rate: 48_000, sustain: 38, hang: 113 },
    { rate: 44_100, sustain: 35, hang: 104 },
  ])('no reports: talks on call $sustain of voice, stops on call $hang after ($rate Hz)', (row) => {
    const { rate, sustain, hang } = row;
    expect([callsAtLeast(100, rate), callsBeyond(300, rate)]).toEqual([sustain, hang]);
    const gate = new Gate();
    gate.configure(WITH_B);
    const clock = new AudioClock(rate);
    const voice: boolean[] = [];
    const talking: boolean[] = [];
    for (let i = 0; i < 1_000; i++) {
      const d = gate.process(i < 300 ? -100 : i < 700 ? -20 : -100, clock.next());
      expect(d.open).toBe(d.talking);
      voice.push(d.voice);
      talking.push(d.talking);
    }
    const firstVoice = voice.indexOf(true);
    const lastVoice = voice.lastIndexOf(true);
    expect(voice.slice(firstVoice, lastVoice + 1).every(Boolean)).toBe(true);
    expect(talking.indexOf(true)).toBe(firstVoice + sustain);
    expect(talking.lastIndexOf(true)).toBe(lastVoice + hang - 1);
  });

  it.each([
    { rate: 48_000, calls: 38 },
    { rate: 44_100, calls: 35 },
  ])('a talk cut by bleed stops on call $calls after the last held one ($rate Hz)', (row) => {
    const { rate, calls } = row;
    expect(callsBeyond(100, rate)).toBe(calls);
    const gate = steadyGate(WITH_B);
    gate.talking = true;
    const clock = new AudioClock(rate);
    clock.next();
    const talking: boolean[] = [];
    for (let i = 0; i < 300; i++) {
      const now = clock.next();
      // Differences of +10 dB hold the talk; from call 100 on, -10 dB is the mate's bleed.
      gate.peer('b', report({ level: i < 100 ? -30 : -10, voice: true, muted: true }), now);
      talking.push(gate.process(-20, now).talking);
    }
    expect(talking.indexOf(false)).toBe(99 + calls);
    expect(talking.slice(99 + calls).every((t) => !t)).toBe(true);
  });
});

describe('talk state', () => {
  // One call at 1,000 ms without reports; own -20 dBFS is voice, -60 is not.
  it.each([
    { when: 'voice for exactly 100 ms', own: -20, talking: false, startedAgo: 100, now: true },
    { when: 'voice for 99.99 ms', own: -20, talking: false, startedAgo: 99.99, now: false },
    { when: 'voice 300 ms ago', own: -60, talking: true, voiceAgo: 300, now: true },
    { when: 'voice 300.01 ms ago', own: -60, talking: true, voiceAgo: 300.01, now: false },
    { when: 'bleed 99.99, voice 150 ms ago', own: -60, voiceAgo: 150, bleedAgo: 99.99, now: false },
    { when: 'bleed 100, voice 150 ms ago', own: -60, voiceAgo: 150, bleedAgo: 100, now: true },
    { when: 'bleed 50, voice 100 ms ago', own: -60, voiceAgo: 100, bleedAgo: 50, now: true },
    { when: 'bleed 50, voice 100.01 ms ago', own: -60, voiceAgo: 100.01, bleedAgo: 50, now: false },
  ])('$when: talking $now', ({ own, talking = true, startedAgo, voiceAgo, bleedAgo, now }) => {
    const gate = steadyGate(WITH_B, own, 990);
    gate.talking = talking;
    if (startedAgo !== undefined) gate.startSince = 1_000 - startedAgo;
    if (voiceAgo !== undefined) gate.lastVoiceAt = 1_000 - voiceAgo;
    if (bleedAgo !== undefined) gate.lastBleedAt = 1_000 - bleedAgo;
    expect(gate.process(own, 1_000).talking).toBe(now);
  });
});

describe('staleness', () => {
  // One call, `age` ms after the mate's report arrived, on a gate that talks steadily.
  function callAtAge(config: GateConfig, peer: PeerReport, age: number) {
    const gate = steadyGate(config, -20, 1_000);
    gate.talking = true;
    gate.lastVoiceAt = 1_000;
    gate.peer('b', peer, 1_000);
    const d = { ...gate.process(-20, 1_000 + age) };
    return { gate, d };
  }

  it.each([
    {
      aspect: 'priority (open)',
      config: { above: ['b'], mates: ['b'], muted: false },
      peer: report({ talking: true }),
      probe: ({ d }: ReturnType<typeof callAtAge>) => d.open,
      counted: false,
      ignored: true,
    },
    {
      aspect: 'thresholds (talking held)',
      config: WITH_B,
      peer: report({ level: -10, voice: true, muted: true }),
      probe: ({ d }: ReturnType<typeof callAtAge>) => d.talking,
      counted: false,
      ignored: true,
    },
    {
      aspect: 'learning (pair created)',
      config: WITH_B,
      peer: report({ level: -30, voice: true }),
      probe: ({ gate }: ReturnType<typeof callAtAge>) => gate.pairs.has('b'),
      counted: true,
      ignored: false,
    },
  ])('a report exactly staleMs old counts, a hair older not: $aspect', (row) => {
    const { config, peer, probe, counted, ignored } = row;
    expect(probe(callAtAge(config, peer, 400))).toBe(counted);
    expect(probe(callAtAge(config, peer, 400.001))).toBe(ignored);
  });
});

describe('thresholds', () => {
  // One call with the mate's voice flag set at a given difference (own -20 dBFS minus the
  // report's level); the start permission shows in the start timer, the hold permission in
  // the time of the last bleed.
  function permissions(pair: PairState | null, diff: number, mateMuted: boolean) {
    const gate = steadyGate(WITH_B);
    if (pair) gate.pairs.set('b', pair);
    gate.peer('b', report({ level: -20 - diff, voice: true, muted: mateMuted }), 0);
    gate.process(-20, 10);
    return { start: gate.startSince !== null, hold: gate.lastBleedAt !== 10 };
  }

  const trusted = (theirs: number, mine: number) =>
    pairWith({ low: theirs, high: mine, theirs, mine, middle: 0, trusted: true });

  it.each([
    // Untrusted: threshold -3, start needs diff > -1.5, hold needs diff > -4.5.
    { pair: null, mateMuted: false, diff: -1.5, start: false, hold: true },
    { pair: null, mateMuted: false, diff: -1.4, start: true, hold: true },
    { pair: null, mateMuted: true, diff: -4.5, start: false, hold: false },
    { pair: null, mateMuted: true, diff: -4.4, start: false, hold: true },
    // Trusted, theirs -20 and mine +10: threshold -20 + 30 / 4 = -12.5.
    { pair: trusted(-20, 10), mateMuted: true, diff: -11, start: false, hold: true },
    { pair: trusted(-20, 10), mateMuted: true, diff: -10.9, start: true, hold: true },
    { pair: trusted(-20, 10), mateMuted: true, diff: -14, start: false, hold: false },
    { pair: trusted(-20, 10), mateMuted: true, diff: -13.9, start: false, hold: true },
    // Theirs -30 and mine +30: the margin is capped at 12, threshold -18.
    { pair: trusted(-30, 30), mateMuted: true, diff: -16.5, start: false, hold: true },
    { pair: trusted(-30, 30), mateMuted: true, diff: -16.4, start: true, hold: true },
    { pair: trusted(-30, 30), mateMuted: true, diff: -19.5, start: false, hold: false },
    { pair: trusted(-30, 30), mateMuted: true, diff: -19.4, start: false, hold: true },
  ])('diff $diff with $pair.theirs/$pair.mine: start $start, hold $hold', (row) => {
    const { pair, mateMuted, diff, start, hold } = row;
    expect(permissions(pair, diff, mateMuted)).toEqual({ start, hold });
  });

  it('a quiet mate withdraws nothing, however low the difference', () => {
    const gate = steadyGate(WITH_B);
    gate.peer('b', report({ level: 10, voice: false }), 0);
    gate.process(-20, 10);
    expect([gate.startSince, gate.lastBleedAt]).toEqual([10, -Infinity]);
  });
});

describe('trust', () => {
  // A muted mate with its voice flag set: no learning, so the pair's values stay as given. The
  // difference is -8 dB: above every trusted start band here (-12.5 + 1.5 at most), below the
  // untrusted one (-3 + 1.5), so the start permission shows which threshold this same call used.
  it.each([
    { theirs: -20, mine: 10, middle: 0.12, was: false, voice: true, now: true },
    { theirs: -20, mine: -6, middle: 0.12, was: false, voice: true, now: true },
    { theirs: -20, mine: 10, middle: 0.13, was: false, voice: true, now: false },
    { theirs: -20, mine: 10, middle: 0.5, was: true, voice: true, now: true },
    { theirs: -20, mine: -7, middle: 0, was: true, voice: true, now: false },
    { theirs: -20, mine: -7, middle: 0, was: true, voice: false, now: true },
    { theirs: -20, mine: 10, middle: 0, was: false, voice: false, now: false },
  ])('$theirs/$mine, middle $middle, was $was, mate voice $voice: trusted $now', (row) => {
    const { theirs, mine, middle, was, voice, now } = row;
    const gate = steadyGate(WITH_B);
    gate.pairs.set('b', pairWith({ low: theirs, high: mine, theirs, mine, middle, trusted: was }));
    gate.peer('b', report({ level: -12, voice, muted: true }), 0);
    gate.process(-20, 10);
    expect(gate.pairs.get('b')?.trusted).toBe(now);
    // A quiet mate withdraws nothing; otherwise only a trusted threshold lets -8 dB start.
    expect(gate.startSince !== null).toBe(!voice || now);
  });

  it.each([
    { rate: 48_000, calls: 1_591 },
    { rate: 44_100, calls: 1_461 },
  ])('is gained after 4.24 s of near-edge differences: call $calls ($rate Hz)', (row) => {
    const { rate, calls } = row;
    // The middle share falls as e^(-t / 2000) from 1 and must reach 0.12.
    expect(Math.ceil((2_000 * Math.log(1 / 0.12)) / quantumMs(rate))).toBe(calls);
    const gate = steadyGate(WITH_B, -20, -quantumMs(rate));
    const clock = new AudioClock(rate);
    let firstTrusted = -1;
    for (let i = 0; i < 2_000 && firstTrusted < 0; i++) {
      const now = clock.next();
      // Alternately only the local participant (+20 dB) and only the mate (-10 dB) talk.
      gate.peer('b', report({ level: i % 2 === 0 ? -40 : -10, voice: true }), now);
      gate.process(-20, now);
      if (gate.pairs.get('b')?.trusted) firstTrusted = i;
    }
    expect(firstTrusted).toBe(calls);
    const pair = gate.pairs.get('b')!;
    expect(pair.mine! - pair.theirs!).toBeGreaterThan(14);
  });
});

describe('learning', () => {
  const dt = 10;
  const outward = 1 - Math.exp(-dt / 300);
  const inward = 1 - Math.exp(-dt / 20_000);
  const learnRate = 1 - Math.exp(-dt / 1_500);
  const middleRate = 1 - Math.exp(-dt / 2_000);

  // Edges -10 and +10, midpoint 0; theirs and mine still unknown, middle share 0.5.
  it.each([
    { diff: -12, low: -10 - 2 * outward, high: 10, near: 'low' },
    { diff: -5, low: -10 + 5 * inward, high: 10, near: 'low' },
    { diff: 0, low: -10, high: 10 - 10 * inward, near: 'middle' },
    { diff: 5, low: -10, high: 10 - 5 * inward, near: 'high' },
    { diff: 12, low: -10, high: 10 + 2 * outward, near: 'high' },
  ])('a difference of $diff moves one edge and is near-$near', ({ diff, low, high, near }) => {
    const gate = steadyGate(WITH_B);
    gate.pairs.set('b', pairWith({ low: -10, high: 10, middle: 0.5 }));
    gate.peer('b', report({ level: -20 - diff, voice: true }), 0);
    gate.process(-20, dt);
    const pair = gate.pairs.get('b')!;
    expect(pair.low).toBeCloseTo(low, 12);
    expect(pair.high).toBeCloseTo(high, 12);
    const middle = near === 'middle' ? 0.5 + 0.5 * middleRate : 0.5 - 0.5 * middleRate;
    const theirs = near === 'low' ? low + (diff - low) * learnRate : null;
    const mine = near === 'high' ? high + (diff - high) * learnRate : null;
    expect(pair.middle).toBeCloseTo(middle, 12);
    expect(pair.theirs).toEqual(theirs === null ? null : expect.closeTo(theirs, 12));
    expect(pair.mine).toEqual(mine === null ? null : expect.closeTo(mine, 12));
  });

  it('puts both edges on the first difference; learns nothing while the span is under 14', () => {
    const gate = steadyGate(WITH_B);
    gate.peer('b', report({ level: -27, voice: true }), 0);
    gate.process(-20, dt);
    expect(gate.pairs.get('b')).toEqual(pairWith({ low: 7, high: 7 }));
    gate.pairs.set('b', pairWith({ low: 0, high: 13.9, middle: 0.5 }));
    gate.peer('b', report({ level: -20, voice: true }), dt);
    gate.process(-20, 2 * dt);
    expect(gate.pairs.get('b')).toMatchObject({ theirs: null, mine: null });
  });

  it.each([
    { own: -20, mateVoice: false, localMuted: false, mateMuted: false, learns: true },
    { own: -60, mateVoice: true, localMuted: false, mateMuted: false, learns: true },
    { own: -60, mateVoice: false, localMuted: false, mateMuted: false, learns: false },
    { own: -20, mateVoice: true, localMuted: true, mateMuted: false, learns: false },
    { own: -20, mateVoice: true, localMuted: false, mateMuted: true, learns: false },
  ])('own $own, mate voice $mateVoice, muted $localMuted/$mateMuted: learns $learns', (row) => {
    const { own, mateVoice, localMuted, mateMuted, learns } = row;
    const gate = steadyGate({ ...WITH_B, muted: localMuted }, own);
    gate.peer('b', report({ level: -30, voice: mateVoice, muted: mateMuted }), 0);
    gate.process(own, dt);
    expect(gate.pairs.get('b')?.low).toBe(learns ? own + 30 : null);
  });

  // A pair that has learnt the mate's bleed 15 dB down and an upper edge near 0 dB, as a room's
  // noise on both microphones gives. The own level stood at `before` for 100 ms (so the delayed
  // own level is that), and is `now` on this call; the mate's report is `mate`.
  it.each([
    // The mate starts talking: its bleed already gives voice here, while the delayed own level
    // and its (older) report still describe the room's noise. That is nobody's voice.
    { before: -70, now: -40, mate: report({ level: -70 }), learns: false },
    { before: -70, now: -40, mate: report({ level: -55, voice: true }), learns: true },
    // The own talk has just stopped: the delayed own level still carries it.
    { before: -40, now: -70, mate: report({ level: -70 }), learns: true },
    { before: -70, now: -70, mate: report({ level: -70 }), learns: false },
  ])('learns from the levels it compares: own $before then $now, mate $mate.level ($mate.voice): $learns', (row) => {
    const { before, now, mate, learns } = row;
    const gate = steadyGate(WITH_B, before);
    for (let t = dt; t <= 100; t += dt) gate.process(before, t);
    const learnt = pairWith({ low: -17, high: 1, theirs: -15, middle: 0.05 });
    gate.pairs.set('b', { ...learnt });
    gate.env = now;
    gate.slow = now;
    gate.peer('b', mate, 100);
    gate.process(now, 100 + dt);
    if (learns) expect(gate.pairs.get('b')).not.toEqual(learnt);
    else expect(gate.pairs.get('b')).toEqual(learnt);
  });
});

describe('priority', () => {
  // A steadily talking gate, one call 10 ms on; mates b and c, the report from `from`.
  it.each([
    { above: ['b'], from: 'b', peer: report({ talking: true, voice: true }), age: 0, open: false },
    { above: ['b'], from: 'b', peer: report({ talking: true }), age: 400, open: false },
    { above: ['b'], from: 'b', peer: report({ talking: true }), age: 401, open: true },
    { above: ['b'], from: 'c', peer: report({ talking: true, voice: true }), age: 0, open: true },
    { above: ['b'], from: 'b', peer: report({ talking: false, voice: true }), age: 0, open: true },
    { above: ['b'], from: 'b', peer: report({ talking: false, muted: true }), age: 0, open: true },
    { above: ['x'], from: 'x', peer: report({ talking: true }), age: 0, open: true },
  ])('above $above, report from $from ($age ms old): open $open', (row) => {
    const { above, from, peer, age, open } = row;
    const gate = steadyGate({ above, mates: ['b', 'c'], muted: false });
    gate.talking = true;
    gate.lastVoiceAt = 0;
    gate.peer(from, peer, 10 - age);
    const d = gate.process(-20, 10);
    expect([d.talking, d.open]).toEqual([true, open]);
  });
});

describe('mute', () => {
  it('closes at once, and talking resumes on the first unmuted call of sustained voice', () => {
    const gate = steadyGate(WITH_B);
    gate.talking = true;
    const clock = new AudioClock(48_000);
    clock.next();
    gate.configure({ ...WITH_B, muted: true });
    for (let i = 0; i < 50; i++) {
      const d = gate.process(-20, clock.next());
      expect([d.voice, d.talking, d.open]).toEqual([true, false, false]);
    }
    gate.configure(WITH_B);
    const d = gate.process(-20, clock.next());
    expect([d.talking, d.open]).toEqual([true, true]);
  });
});

describe('configure', () => {
  it('keeps what belongs to mates who stay and drops those who leave', () => {
    const gate = steadyGate({ above: ['a'], mates: ['a', 'b'], muted: false });
    gate.peer('a', report({ level: -30 }), 0);
    gate.peer('b', report({ level: -30 }), 0);
    gate.pairs.set('a', pairWith({ low: 1, high: 2 }));
    const kept = pairWith({ low: -30, high: 30, theirs: -30, mine: 30, middle: 0, trusted: true });
    gate.pairs.set('b', kept);
    gate.process(-20, 10);
    const fields = [
      ...['env', 'slow', 'floor', 'lastVoiceAt', 'lastBleedAt'] as const,
      ...['lastNow', 'talking', 'startSince'] as const,
    ];
    const before = fields.map((field) => gate[field]);
    const keptSnapshot = { ...kept };

    gate.configure({ above: ['c'], mates: ['c', 'b'], muted: true });
    expect([...gate.pairs.keys()]).toEqual(['b']);
    expect([...gate.peers.keys()]).toEqual(['b']);
    expect(gate.pairs.get('b')).toBe(kept);
    expect(kept).toEqual(keptSnapshot);
    expect(fields.map((field) => gate[field])).toEqual(before);
    expect(gate.history.length).toBe(1);
  });

  it('gives a mate who leaves and comes back an empty pair', () => {
    const gate = steadyGate(WITH_B);
    gate.pairs.set('b', pairWith({ low: -30, high: 30, theirs: -30, mine: 30, trusted: true }));
    gate.peer('b', report(), 0);
    gate.configure(ALONE);
    gate.configure(WITH_B);
    expect([gate.pairs.size, gate.peers.size]).toEqual([0, 0]);
  });

  it('drops a report from a participant who is not yet a mate', () => {
    const gate = steadyGate(ALONE);
    gate.peer('b', report({ talking: true }), 0);
    gate.configure({ above: ['b'], mates: ['b'], muted: false });
    expect(gate.peers.size).toBe(0);
  });

  it('without mates ends the talk at once; the next shared stretch needs a new sustain', () => {
    const gate = steadyGate(WITH_B);
    const clock = new AudioClock(48_000);
    clock.next();
    for (let i = 0; i < 60; i++) gate.process(-20, clock.next());
    expect(gate.talking).toBe(true);
    gate.configure(ALONE);
    expect([gate.talking, gate.startSince]).toEqual([false, null]);
    expect({ ...gate.process(-20, clock.next()) }).toMatchObject({ talking: false, open: true });
    gate.configure(WITH_B);
    const talking: boolean[] = [];
    for (let i = 0; i < 60; i++) talking.push(gate.process(-20, clock.next()).talking);
    expect(talking.indexOf(true)).toBe(38);
  });
});
