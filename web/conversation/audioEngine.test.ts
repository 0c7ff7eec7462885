// The engine's ordering rules against a small fake of the web-audio and capture objects, where
// every asynchronous step is a promise the test settles by hand. The real graph is exercised in
// the browser tests.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { GateReport } from '../gate/protocol.ts';
import type { AudioEngine as Engine } from './audioEngine.ts';
import { deferred, type Deferred } from './testing/fakes.ts';

vi.mock('../gate/workletUrl.ts', () => ({ GATE_WORKLET_URL: '/assets/gate.worklet-test.js' }));
const { AudioEngine } = await import('./audioEngine.ts');

/** Every step the fakes see, in order, for the tests that care about sequence. */
let log: string[];

class FakeNode {
  /** Kept as a list, so that a second connection of the same pair shows up. */
  readonly outputs: FakeNode[] = [];
  constructor(readonly name: string) {}
  connect(to: FakeNode): FakeNode {
    this.outputs.push(to);
    log.push(`connect ${this.name} -> ${to.name}`);
    return to;
  }
  disconnect(to?: FakeNode): void {
    if (to === undefined) {
      this.outputs.length = 0;
      log.push(`disconnect ${this.name}`);
      return;
    }
    const at = this.outputs.indexOf(to);
    if (at < 0) throw new DOMException('not connected', 'InvalidAccessError');
    this.outputs.splice(at, 1);
    log.push(`disconnect ${this.name} -> ${to.name}`);
  }
}

class FakeTrack {
  stopped = false;
  constructor(readonly deviceId: string) {}
  stop(): void {
    this.stopped = true;
    log.push(`stop ${this.deviceId}`);
  }
  getSettings(): MediaTrackSettings {
    return { deviceId: this.deviceId };
  }
}

class FakeStream {
  readonly tracks: FakeTrack[];
  constructor(deviceId: string) {
    this.tracks = [new FakeTrack(deviceId)];
  }
  getTracks(): FakeTrack[] {
    return this.tracks;
  }
  getAudioTracks(): FakeTrack[] {
    return this.tracks;
  }
  get stopped(): boolean {
    return this.tracks.every((track) => track.stopped);
  }
}

class FakePort {
  onmessage: ((event: { data: unknown }) => void) | null = null;
  readonly posted: unknown[] = [];
  postMessage(message: unknown): void {
    this.posted.push(message);
  }
}

class FakeWorkletNode extends FakeNode {
  readonly port = new FakePort();
  constructor(
    readonly context: FakeContext,
    readonly processor: string,
    readonly options: AudioWorkletNodeOptions,
  ) {
    super('node');
    log.push(`new ${processor} node`);
    if (failAt === 'node') throw new DOMException('no such processor', 'InvalidStateError');
    context.node = this;
  }
}

class FakeSource extends FakeNode {
  constructor(readonly stream: FakeStream) {
    super(`source ${stream.tracks[0]!.deviceId}`);
  }
}

/** Where `create` fails, if anywhere. */
let failAt: 'addModule' | 'resume' | 'node' | null;
const failure = new DOMException('it failed', 'AbortError');

class FakeContext {
  static made: FakeContext[] = [];
  readonly destination = new FakeNode('destination');
  readonly currentTime = 12.5;
  node: FakeWorkletNode | null = null;
  gain: (FakeNode & { gain: { setTargetAtTime: ReturnType<typeof vi.fn> } }) | null = null;
  dest: (FakeNode & { stream: FakeStream }) | null = null;
  sources: FakeSource[] = [];
  closed = false;
  /** The pending output switches, in call order. */
  readonly switches: { id: string; done: Deferred<void> }[] = [];
  readonly audioWorklet = {
    addModule: async (url: string) => {
      log.push(`addModule ${url}`);
      if (failAt === 'addModule') throw failure;
    },
  };
  constructor(readonly options: AudioContextOptions) {
    FakeContext.made.push(this);
  }
  async resume(): Promise<void> {
    log.push('resume');
    if (failAt === 'resume') throw failure;
  }
  async close(): Promise<void> {
    log.push('close');
    this.closed = true;
  }
  createGain() {
    this.gain = Object.assign(new FakeNode('gain'), { gain: { setTargetAtTime: vi.fn() } });
    return this.gain;
  }
  createMediaStreamDestination() {
    this.dest = Object.assign(new FakeNode('dest'), { stream: new FakeStream('dest') });
    return this.dest;
  }
  createMediaStreamSource(stream: FakeStream): FakeSource {
    const source = new FakeSource(stream);
    this.sources.push(source);
    return source;
  }
  setSinkId(id: string): Promise<void> {
    log.push(`setSinkId ${id}`);
    const done = deferred<void>();
    this.switches.push({ id, done });
    return done.promise;
  }
}

/** The pending capture requests, in call order, with the constraints each one asked for. */
let captures: { constraints: MediaStreamConstraints; result: Deferred<FakeStream> }[];

beforeEach(() => {
  log = [];
  failAt = null;
  captures = [];
  FakeContext.made = [];
  vi.stubGlobal('AudioContext', FakeContext);
  vi.stubGlobal('AudioWorkletNode', FakeWorkletNode);
  vi.stubGlobal('navigator', {
    mediaDevices: {
      getUserMedia(constraints: MediaStreamConstraints) {
        const result = deferred<FakeStream>();
        captures.push({ constraints, result });
        return result.promise;
      },
    },
  });
});
afterEach(() => {
  vi.unstubAllGlobals();
});

/** Lets every promise continuation that is ready run. */
const settle = () => new Promise<void>((resolve) => setTimeout(resolve, 0));

async function made() {
  const engine = await AudioEngine.create();
  const ctx = FakeContext.made[0]!;
  log = [];
  return { engine, ctx, node: ctx.node!, gain: ctx.gain!, dest: ctx.dest! };
}

/** Starts a `setInput` and answers its capture with a stream of `deviceId`. */
async function capture(engine: Engine, deviceId: string) {
  const call = engine.setInput(deviceId);
  await settle();
  const stream = new FakeStream(deviceId);
  captures.at(-1)!.result.resolve(stream);
  await expect(call).resolves.toBe(deviceId);
  return stream;
}

describe('create', () => {
  it('loads the worklet, resumes, then builds the graph with the gate node', async () => {
    const { engine, ctx, node, gain, dest } = await made();
    expect(ctx.options).toStrictEqual({ latencyHint: 'interactive' });
    expect(node.processor).toBe('gate');
    expect(node.options).toStrictEqual({
      numberOfInputs: 1,
      numberOfOutputs: 1,
      outputChannelCount: [1],
      channelCount: 1,
      channelCountMode: 'explicit',
    });
    expect(node.outputs).toEqual([gain]);
    expect(gain.outputs).toEqual([dest]);
    expect(ctx.destination.outputs).toEqual([]);
    expect(engine.track).toBe(dest.stream.tracks[0]);
    expect(captures).toEqual([]);
  });

  it('makes the node only once the worklet has loaded and the context has resumed', async () => {
    await AudioEngine.create();
    expect(log).toEqual([
      'addModule /assets/gate.worklet-test.js',
      'resume',
      'new gate node',
      'connect node -> gain',
      'connect gain -> dest',
    ]);
  });

  it.each(['addModule', 'resume', 'node'] as const)(
    'closes its context and rejects with the platform error when %s fails',
    async (step) => {
      failAt = step;
      const error = await AudioEngine.create().catch((e: unknown) => e);
      expect(error).toBeInstanceOf(DOMException);
      if (step !== 'node') expect(error).toBe(failure);
      expect(FakeContext.made).toHaveLength(1);
      expect(FakeContext.made[0]!.closed).toBe(true);
    },
  );
});

describe('reports', () => {
  const report: GateReport = { level: -42.5, voice: true, talking: false, open: true, shared: false };

  it('hands each report to the callback set at that moment, and none after close', async () => {
    const { engine, node } = await made();
    node.port.onmessage!({ data: report }); // before any callback: goes nowhere
    const first = vi.fn();
    const second = vi.fn();
    engine.onReport = first;
    node.port.onmessage!({ data: report });
    engine.onReport = second;
    node.port.onmessage!({ data: { ...report, open: false } });
    expect(first.mock.calls).toEqual([[report]]);
    expect(second.mock.calls).toEqual([[{ ...report, open: false }]]);
    engine.close();
    expect(node.port.onmessage).toBeNull();
  });
});

describe('setInput', () => {
  const preferences = {
    channelCount: 1,
    echoCancellation: true,
    noiseSuppression: true,
    autoGainControl: false,
  };

  it.each([
    ['no id', undefined, preferences],
    ['null', null, preferences],
    ['the empty string', '', preferences],
    ['an id', 'usb', { deviceId: { exact: 'usb' }, ...preferences }],
  ])('asks for an audio-only capture with %s', async (_, id, audio) => {
    const { engine } = await made();
    void engine.setInput(id);
    expect(captures.map((c) => c.constraints)).toStrictEqual([{ audio }]);
  });

  it('stops the old capture only once the new one is obtained, keeping the track', async () => {
    const { engine, ctx, node } = await made();
    const track = engine.track;
    const first = await capture(engine, 'a');
    expect(node.outputs).toHaveLength(1);
    expect(ctx.sources.map((s) => s.outputs)).toEqual([[node]]);

    const call = engine.setInput('b');
    await settle();
    expect(first.stopped).toBe(false);
    log = [];
    const second = new FakeStream('b-reported');
    captures[1]!.result.resolve(second);
    await expect(call).resolves.toBe('b-reported');
    expect(log).toEqual(['disconnect source a', 'stop a', 'connect source b-reported -> node']);
    expect(first.stopped).toBe(true);
    expect(second.stopped).toBe(false);
    expect(engine.track).toBe(track);
  });

  it('keeps the earlier capture running and connected when a capture fails', async () => {
    const { engine, ctx, node } = await made();
    const first = await capture(engine, 'a');
    const refused = new DOMException('no', 'NotAllowedError');
    const call = engine.setInput('b');
    await settle();
    captures[1]!.result.reject(refused);
    await expect(call).rejects.toBe(refused);
    expect(first.stopped).toBe(false);
    expect(ctx.sources[0]!.outputs).toEqual([node]);
  });

  it.each([
    ['completes before the later one opens', [0, 1], 'opens'],
    ['completes after the later one opened', [1, 0], 'opens'],
    ['completes after the later one failed', [1, 0], 'fails'],
  ] as const)(
    'stops the capture of a call overtaken by a later one that %s',
    async (_, order, later) => {
      const { engine, ctx } = await made();
      const before = await capture(engine, 'x');
      const first = engine.setInput('a').catch((error: unknown) => error);
      const second = engine.setInput('b').catch((error: unknown) => error);
      await settle();
      const overtaken = new FakeStream('a');
      const refused = new DOMException('busy', 'NotReadableError');
      for (const index of order) {
        if (index === 0) captures[1]!.result.resolve(overtaken);
        else if (later === 'opens') captures[2]!.result.resolve(new FakeStream('b'));
        else captures[2]!.result.reject(refused);
        await settle();
      }
      expect(await first).toBeInstanceOf(DOMException);
      expect(await first).toMatchObject({ name: 'AbortError' });
      expect(await second).toBe(later === 'opens' ? 'b' : refused);
      expect(overtaken.stopped).toBe(true);
      // The latest call decides: its capture, or the one before it when it failed.
      const connected = ctx.sources.filter((source) => source.outputs.length > 0);
      expect(connected.map((source) => source.name)).toEqual([
        later === 'opens' ? 'source b' : 'source x',
      ]);
      expect(before.stopped).toBe(later === 'opens');
    },
  );

  it('stops a capture that completes after close and keeps it nowhere', async () => {
    const { engine, ctx } = await made();
    const call = engine.setInput('a');
    await settle();
    engine.close();
    const late = new FakeStream('a');
    captures[0]!.result.resolve(late);
    await expect(call).rejects.toMatchObject({ name: 'AbortError' });
    expect(late.stopped).toBe(true);
    expect(ctx.sources).toEqual([]);
  });

  it('opens no capture once closed', async () => {
    const { engine } = await made();
    engine.close();
    await expect(engine.setInput()).rejects.toMatchObject({ name: 'AbortError' });
    expect(captures).toEqual([]);
  });
});

describe('setGameOutput', () => {
  const connections = (ctx: FakeContext) => ctx.gain!.outputs.filter((n) => n === ctx.destination);

  it('turning off while never on resolves and switches nothing', async () => {
    const { engine, ctx } = await made();
    await engine.setGameOutput(null);
    expect(ctx.switches).toEqual([]);
    expect(connections(ctx)).toEqual([]);
  });

  it('switches the device before connecting, and connects once for the same id twice', async () => {
    const { engine, ctx } = await made();
    for (let round = 0; round < 2; round++) {
      const call = engine.setGameOutput('cable');
      expect(connections(ctx)).toEqual([]);
      ctx.switches[round]!.done.resolve();
      await call;
    }
    expect(log).toEqual([
      'setSinkId cable',
      'connect gain -> destination',
      'disconnect gain -> destination',
      'setSinkId cable',
      'connect gain -> destination',
    ]);
    expect(connections(ctx)).toHaveLength(1);
    expect(ctx.gain!.outputs).toContain(ctx.dest);
  });

  it('turns off without touching the device, and a failed switch leaves it off', async () => {
    const { engine, ctx } = await made();
    const on = engine.setGameOutput('cable');
    ctx.switches[0]!.done.resolve();
    await on;
    await engine.setGameOutput(null);
    expect(connections(ctx)).toEqual([]);
    expect(ctx.switches).toHaveLength(1);

    const on2 = engine.setGameOutput('cable');
    ctx.switches[1]!.done.resolve();
    await on2;
    const broken = new DOMException('no such device', 'NotFoundError');
    const bad = engine.setGameOutput('gone');
    ctx.switches[2]!.done.reject(broken);
    await expect(bad).rejects.toBe(broken);
    expect(connections(ctx)).toEqual([]);
  });

  it.each([
    ['a later null', null, [0]],
    ['a later id, whose switch ends first', 'speakers', [1, 0]],
    ['a later id, whose switch ends last', 'speakers', [0, 1]],
  ] as const)('a call overtaken by %s never connects', async (_, later, order) => {
    const { engine, ctx } = await made();
    const first = engine.setGameOutput('cable');
    const second = engine.setGameOutput(later);
    for (const index of order) {
      ctx.switches[index]!.done.resolve();
      await settle();
    }
    await Promise.all([first, second]);
    expect(connections(ctx)).toHaveLength(later === null ? 0 : 1);
    expect(log.filter((line) => line.startsWith('connect'))).toHaveLength(later === null ? 0 : 1);
  });

  it('does not connect when the switch completes after close', async () => {
    const { engine, ctx } = await made();
    const call = engine.setGameOutput('cable');
    engine.close();
    ctx.switches[0]!.done.resolve();
    await call;
    expect(connections(ctx)).toEqual([]);
  });

  it('rejects, unconnected, where the context offers no output-device selection', async () => {
    const { engine, ctx } = await made();
    Object.defineProperty(ctx, 'setSinkId', { value: undefined });
    await expect(engine.setGameOutput('cable')).rejects.toBeInstanceOf(TypeError);
    expect(connections(ctx)).toEqual([]);
  });
});

describe('messages and level', () => {
  it('posts the config with exactly its three fields and the peer report as given', async () => {
    const { engine, node } = await made();
    const config = { above: ['a'], mates: ['a', 'b'], muted: true, extra: 1 };
    engine.configure(config);
    const report = { level: -30.1, voice: true, talking: true, muted: false };
    engine.peer('b', report);
    expect(node.port.posted).toStrictEqual([
      { type: 'config', above: ['a'], mates: ['a', 'b'], muted: true },
      { type: 'peer', id: 'b', report },
    ]);
  });

  it('glides the gain toward the level from the current time with 0.02 s', async () => {
    const { engine, gain } = await made();
    engine.setLevel(1.75);
    expect(gain.gain.setTargetAtTime.mock.calls).toEqual([[1.75, 12.5, 0.02]]);
  });
});

describe('close', () => {
  it('before any input stops nothing and still closes the context', async () => {
    const { engine, ctx } = await made();
    engine.close();
    expect(log).toEqual(['close']);
    expect(ctx.closed).toBe(true);
  });

  it('disconnects and stops the capture, then closes the context', async () => {
    const { engine, ctx } = await made();
    const stream = await capture(engine, 'a');
    log = [];
    engine.close();
    expect(log).toEqual(['disconnect source a', 'stop a', 'close']);
    expect(stream.stopped).toBe(true);
    expect(ctx.closed).toBe(true);
  });
});
