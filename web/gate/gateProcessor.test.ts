import { describe, expect, it, vi } from 'vitest';
import { GateProcessor, type WorkletClock } from './gateProcessor.ts';
import type { GateConfig, GateReport, PeerReport } from './protocol.ts';

const FRAMES = 128;

/** A known signal that never repeats at the delay's length and is never 0. */
function signal(frame: number): number {
  return Math.fround((((frame * 7_919) % 997) + 1) / 1_000) * (frame % 3 === 0 ? -1 : 1);
}

/**
 * Drives a GateProcessor as the platform does: one quantum after another on a clock that moves
 * 128 frames each time, with the input and output of every frame kept for comparison.
 */
class Harness {
  readonly clock: WorkletClock & { currentTime: number };
  readonly posts: GateReport[] = [];
  readonly processor: GateProcessor;
  /** Every input sample so far (0 where there was no input), and every output sample. */
  readonly fed: number[] = [];
  readonly out: number[] = [];

  constructor(readonly rate = 48_000) {
    this.clock = { sampleRate: rate, currentTime: 0 };
    this.processor = new GateProcessor(this.clock, (report) => this.posts.push({ ...report }));
  }

  get frame(): number {
    return this.out.length;
  }

  /** Renders `quanta` quanta of the known signal, of a constant, or without input. */
  render(quanta = 1, input: 'signal' | 'none' | number = 'signal'): void {
    for (let q = 0; q < quanta; q++) {
      const channel = new Float32Array(FRAMES);
      for (let i = 0; i < FRAMES; i++) {
        channel[i] = input === 'signal' ? signal(this.frame + i) : input === 'none' ? 0 : input;
      }
      const output = new Float32Array(FRAMES);
      const inputs = input === 'none' ? [[]] : [[channel]];
      expect(this.processor.process(inputs, [[output]])).toBe(true);
      this.fed.push(...channel);
      this.out.push(...output);
      this.clock.currentTime += FRAMES / this.rate;
    }
  }

  send(message: unknown): void {
    this.processor.handleMessage(message);
  }

  /** Keeps the gate open at a gain of exactly 1, so that the output is the delay line's. */
  passOpen(): void {
    vi.spyOn(this.processor.gate, 'process').mockReturnValue({
      level: -20,
      voice: true,
      talking: true,
      open: true,
    });
    this.processor.gain = 1;
  }
}

const config = (mates: string[], fields: Partial<GateConfig> = {}) => ({
  type: 'config',
  above: [],
  mates,
  muted: false,
  ...fields,
});

const peerReport: PeerReport = { level: -30, voice: true, talking: false, muted: false };
const peerMessage = (report: unknown, id = 'b') => ({ type: 'peer', id, report });

describe('construction', () => {
  const rampRate = (seconds: number, rate: number) => 1 - Math.exp(-1 / (seconds * rate));
  it.each([
    { rate: 44_100, length: 7_056, attack: 0.00452488, release: 0.000755572 },
    { rate: 48_000, length: 7_680, attack: 0.004158, release: 0.000694203 },
    // 160 ms are 3,520.08 frames here: the line rounds up.
    {
      rate: 22_000.5,
      length: 3_521,
      attack: rampRate(0.005, 22_000.5),
      release: rampRate(0.03, 22_000.5),
    },
  ])('sizes the delay line and the ramp rates from $rate Hz', (row) => {
    const { rate, length, attack, release } = row;
    const { processor } = new Harness(rate);
    expect(processor.delay.length).toBe(length);
    expect(processor.attack).toBeCloseTo(attack, 8);
    expect(processor.release).toBeCloseTo(release, 9);
    expect([processor.shared, processor.gain, processor.writeAt, processor.blocks]).toEqual([
      false, 0, 0, 0,
    ]);
  });
});

describe('metering', () => {
  const sine = (i: number) => Math.sin((2 * Math.PI * i) / 32);
  it.each([
    { input: 'a constant 0.1', make: () => 0.1, level: -20 },
    { input: 'samples of +1 and -1', make: (i: number) => (i % 2 ? 1 : -1), level: 0 },
    { input: 'a full-scale sine', make: sine, level: 20 * Math.log10(Math.SQRT1_2) },
    { input: 'a constant 0.5', make: () => 0.5, level: 20 * Math.log10(0.5) },
    { input: 'a constant 1e-6', make: () => 1e-6, level: -100 },
    { input: 'digital silence', make: () => 0, level: -100 },
  ])('meters $input at $level dBFS', ({ make, level }) => {
    const { processor, clock } = new Harness();
    const decide = vi.spyOn(processor.gate, 'process');
    clock.currentTime = 0.25;
    const input = Float32Array.from({ length: FRAMES }, (_, i) => make(i));
    processor.process([[input]], [[new Float32Array(FRAMES)]]);
    expect(decide).toHaveBeenCalledWith(expect.closeTo(level, 5), 250);
  });

  it.each([
    { inputs: [[]], what: 'an input without channels' },
    { inputs: [], what: 'no input at all' },
  ])('meters $what at -100 dBFS and outputs silence', ({ inputs }) => {
    const { processor } = new Harness();
    const decide = vi.spyOn(processor.gate, 'process');
    const output = new Float32Array(FRAMES).fill(0.5);
    expect(processor.process(inputs, [[output]])).toBe(true);
    expect(decide).toHaveBeenCalledWith(-100, 0);
    expect(output.every((x) => x === 0)).toBe(true);
  });
});

describe('gain', () => {
  // Before any config the gate is open: the gain rises as 1 - e^(-n / (0.005 x rate)).
  it.each([
    { rate: 48_000, first: 0.41, eighth: 0.99 },
    { rate: 44_100, first: 0.44, eighth: 0.99 },
  ])('fades the input in from silence ($rate Hz)', ({ rate, first, eighth }) => {
    const h = new Harness(rate);
    const tau = 0.005 * rate;
    h.render(1, 0.5);
    expect(h.processor.gain).toBeCloseTo(first, 2);
    expect(h.processor.gain).toBeCloseTo(1 - Math.exp(-FRAMES / tau), 9);
    h.out.forEach((y, i) => expect(y).toBeCloseTo(0.5 * (1 - Math.exp(-(i + 1) / tau)), 6));
    h.render(7, 0.5);
    expect(h.processor.gain).toBeCloseTo(eighth, 1);
    expect(h.processor.gain).toBeCloseTo(1 - Math.exp(-(8 * FRAMES) / tau), 9);
  });

  it('falls to 0.1 within 69 ms once a config with the same mates mutes it', () => {
    const h = new Harness(48_000);
    h.send(config(['b']));
    h.render(150, 0.5); // voice long enough to talk and open fully
    expect(h.processor.gain).toBeGreaterThan(0.9999);
    const line = Float32Array.from(h.processor.delay);
    h.send(config(['b'], { muted: true }));
    expect(h.processor.delay).toEqual(line);
    // e^(-n / 1440) reaches 0.1 after 3,316 frames: between 25 and 26 quanta.
    h.render(25, 0.5);
    expect(h.processor.gain).toBeGreaterThan(0.1);
    h.render(1, 0.5);
    expect(h.processor.gain).toBeLessThanOrEqual(0.1);
  });
});

describe('reports', () => {
  it('posts one report per 8 quanta, from the decision of the 8th, with `shared`', () => {
    const h = new Harness(48_000);
    for (let n = 1; n <= 24; n++) {
      h.render(1, 0.1);
      expect(h.posts.length).toBe(Math.floor(n / 8));
    }
    // The 8th quantum's smoothed level, unrounded: a step to -20 dBFS seen 7 quanta later.
    const q = (FRAMES / 48_000) * 1_000;
    expect(h.posts[0]!.level).toBeCloseTo(-20 - 80 * Math.exp(-(7 * q) / 120), 6);
    expect(h.posts.map((r) => [r.talking, r.open, r.shared])).toEqual([
      [false, true, false],
      [false, true, false],
      [false, true, false],
    ]);

    h.render(3, 0.1);
    h.send(config(['b']));
    h.render(4, 'none');
    expect(h.posts.length).toBe(3);
    h.render(1, 'none');
    expect(h.posts.length).toBe(4);
    expect(h.posts[3]).toMatchObject({ shared: true, talking: false, open: false });
  });
});

describe('look-ahead delay', () => {
  const L = 7_680;

  /** out[n] for n in [from, to) is the input of n - lag (or, before the input began, 0). */
  function expectDelayed(h: Harness, from: number, to: number, lag: number, since = 0): void {
    const expected = [];
    for (let n = from; n < to; n++) expected.push(n - lag >= since ? h.fed[n - lag]! : 0);
    expect(h.out.slice(from, to)).toEqual(expected);
  }

  it.each([
    { rate: 48_000, length: 7_680 },
    { rate: 44_100, length: 7_056 },
  ])('is silent for $length frames, then delays by exactly as many ($rate Hz)', (row) => {
    const { rate, length } = row;
    const h = new Harness(rate);
    h.passOpen();
    h.render(10);
    expectDelayed(h, 0, h.frame, 0);
    const start = h.frame;
    h.send(config(['b']));
    h.render(100);
    expectDelayed(h, start, h.frame, length, start);
  });

  it.each([
    { second: config(['b', 'c']), change: 'another mate' },
    { second: config(['b'], { muted: true }), change: 'the mute switch' },
    { second: config(['b'], { above: ['b'] }), change: 'a mate ranked above' },
    { second: config(['b']), change: 'nothing' },
  ])('keeps the line when a config changes $change', ({ second }) => {
    const h = new Harness();
    h.passOpen();
    h.send(config(['b']));
    h.render(70);
    h.send(second);
    h.render(70);
    expectDelayed(h, 0, h.frame, L);
  });

  it('stays undelayed when a config without mates only mutes it', () => {
    const h = new Harness();
    h.render(10);
    h.send(config([], { muted: true }));
    h.render(10);
    expect(h.processor.shared).toBe(false);
    expect(h.processor.delay.every((x) => x === 0)).toBe(true);
    // The gain only falls: every output sample is its own input, scaled down.
    const ratios = h.out.slice(1_280).map((y, i) => y / h.fed[1_280 + i]!);
    expect(ratios.every((r, i) => r > 0 && r < (ratios[i - 1] ?? 1))).toBe(true);
  });

  it('clears the line when the last mate goes: the current input follows at once', () => {
    const h = new Harness();
    h.passOpen();
    h.send(config(['b']));
    h.render(70);
    h.send(config([]));
    expect(h.processor.delay.every((x) => x === 0)).toBe(true);
    const alone = h.frame;
    h.render(10);
    expectDelayed(h, alone, h.frame, 0);
  });

  it('clears the line when mates come back: nothing of the earlier stretch is heard', () => {
    const h = new Harness();
    h.passOpen();
    h.send(config(['b']));
    h.render(70);
    h.send(config([]));
    h.render(20);
    const again = h.frame;
    h.send(config(['c']));
    h.render(70);
    expectDelayed(h, again, h.frame, L, again);
  });

  it('without input plays out the last delay length of input, then zeros', () => {
    const h = new Harness();
    h.passOpen();
    h.send(config(['b']));
    h.render(80);
    const cut = h.frame;
    h.render(70, 'none');
    expectDelayed(h, cut, cut + L, L);
    expect(h.out.slice(cut + L).every((y) => y === 0)).toBe(true);
    expect(h.posts.length).toBe(Math.floor(150 / 8));
  });
});

describe('messages', () => {
  it('stamps a peer report with the audio clock at handling', () => {
    const h = new Harness();
    h.send(config(['b']));
    h.clock.currentTime = 1.25;
    h.send(peerMessage(peerReport));
    h.send(peerMessage(peerReport, 'x'));
    expect([...h.processor.gate.peers]).toEqual([['b', { ...peerReport, at: 1_250 }]]);
  });

  it.each([
    { what: 'an unknown type', message: { type: 'hello', mates: [] } },
    { what: 'a NaN level', message: peerMessage({ ...peerReport, level: NaN }) },
    { what: 'a flag as 0/1', message: peerMessage({ ...peerReport, voice: 1 }) },
    { what: 'a config without a list', message: { ...config([]), mates: 'c' } },
    { what: 'no record at all', message: 'config' },
  ])('ignores $what', ({ message }) => {
    const h = new Harness();
    h.send(config(['b']));
    h.send(peerMessage(peerReport));
    const configure = vi.spyOn(h.processor.gate, 'configure');
    const peer = vi.spyOn(h.processor.gate, 'peer');
    h.send(message);
    expect(configure).not.toHaveBeenCalled();
    expect(peer).not.toHaveBeenCalled();
    expect(h.processor.shared).toBe(true);
    expect(h.processor.gate.peers.get('b')).toEqual({ ...peerReport, at: 0 });
  });
});
