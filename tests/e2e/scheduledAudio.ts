// Audio of the test's own in a participant's page, for measurements end to end: a microphone
// that plays clips at an agreed wall-clock time, so that several browsers speak in step, and a
// meter of the audio the page receives from each other participant. Installed by an init
// script; the app's own code runs unchanged.
import type { Page } from 'playwright-core';
import type { Signal } from './speech.ts';

export interface ScheduledAudioOptions {
  /** Meter the received audio (costs an audio context and a worklet node per received track). */
  meter: boolean;
  /** White noise under the clips, as a room and a microphone have it (dBFS), or none. */
  noiseDb: number | null;
  /** Seed of that noise, so that each microphone has its own and every run the same. */
  noiseSeed: number;
}

/** What `play` did. */
export interface PlayResult {
  /** Set when the clip could not start at the time asked: it was not played. */
  error?: string;
}

/**
 * How far the page's audio clock strayed from the wall clock while the last clip played: each
 * sample is the wall time at which the clock's time 0 reached the output, by the context's own
 * output timestamp, minus the same taken when the clip was scheduled (ms). The context's
 * output latency comes along: a clip reaches the gate that much before the output.
 */
export interface ClockStray {
  min: number;
  max: number;
  samples: number;
  outputLatencyMs: number;
}

/** The audio received on one track since the meter started. */
export interface MeterReading {
  /** Sum of the squared samples (mixed down to one channel). */
  sum: number;
  /** Frames metered, whether or not the track carried audio. */
  frames: number;
  rate: number;
}

interface TestAudio {
  load(id: string, base64: string, rate: number): void;
  hasInput(): boolean;
  play(id: string, atWallMs: number): PlayResult;
  stray(): ClockStray;
  meters(): Record<string, MeterReading>;
}

/**
 * The init script: runs in the page before its own scripts (after the media recorders of the
 * stack). getUserMedia answers with an empty stream of its own, and the audio context that
 * takes that stream as a source gets a node of the test's instead, into which `play` schedules
 * clips on that context's own clock: the gate hears them exactly when the clock says.
 * Self-contained, since it is sent to the page as source text.
 */
function installScheduledAudio(options: ScheduledAudioOptions): void {
  const clips = new Map<string, { rate: number; samples: Float32Array<ArrayBuffer> }>();
  const fakeStreams = new WeakSet<MediaStream>();
  let input: { ctx: AudioContext; node: GainNode } | null = null;
  let origin = 0;
  const stray = { min: 0, max: 0, samples: 0, outputLatencyMs: 0 };
  let sampler: ReturnType<typeof setInterval> | undefined;

  const devices = navigator.mediaDevices;
  devices.getUserMedia = async (constraints) => {
    if (!constraints?.audio) throw new DOMException('Only a microphone here.', 'NotSupportedError');
    const stream = new MediaStream();
    fakeStreams.add(stream);
    return stream;
  };
  const PageAudioContext = window.AudioContext;
  const createSource = PageAudioContext.prototype.createMediaStreamSource;
  PageAudioContext.prototype.createMediaStreamSource = function (this: AudioContext, stream: MediaStream) {
    if (!fakeStreams.has(stream)) return createSource.call(this, stream);
    const node = this.createGain();
    input = { ctx: this, node };
    if (options.noiseDb !== null) {
      // Two seconds of noise in a loop, from a small linear congruential generator.
      const noise = this.createBuffer(1, 2 * this.sampleRate, this.sampleRate);
      const samples = noise.getChannelData(0);
      // Uniform noise from -a to a has the power a^2 / 3.
      const amplitude = Math.sqrt(3) * 10 ** (options.noiseDb / 20);
      let state = options.noiseSeed >>> 0;
      for (let i = 0; i < samples.length; i++) {
        state = (Math.imul(state, 1664525) + 1013904223) >>> 0;
        samples[i] = amplitude * (state / 2 ** 31 - 1);
      }
      const hiss = this.createBufferSource();
      hiss.buffer = noise;
      hiss.loop = true;
      hiss.connect(node);
      hiss.start();
    }
    // The app connects it and disconnects it like a source; it never reads more of it.
    return node as unknown as MediaStreamAudioSourceNode;
  };

  // The wall time (Date.now() scale) at which the context's time 0 reached the output, by the
  // context's own timestamp of its output: steadier than reading currentTime, which moves in
  // steps of the platform's audio callbacks (about 10 ms).
  const zeroAt = (ctx: AudioContext) => {
    const stamp = ctx.getOutputTimestamp();
    return performance.timeOrigin + (stamp.performanceTime ?? 0) - (stamp.contextTime ?? 0) * 1000;
  };
  const sampleStray = () => {
    if (!input) return;
    const value = zeroAt(input.ctx) - origin;
    stray.min = Math.min(stray.min, value);
    stray.max = Math.max(stray.max, value);
    stray.samples++;
  };

  const meters = new Map<string, MeterReading>();
  if (options.meter) {
    const source = `registerProcessor('test-energy', class extends AudioWorkletProcessor {
      constructor() { super(); this.sum = 0; this.frames = 0; this.quanta = 0; }
      process(inputs) {
        const channel = inputs[0] && inputs[0][0];
        if (channel) for (let i = 0; i < channel.length; i++) this.sum += channel[i] * channel[i];
        this.frames += 128;
        if (++this.quanta % 16 === 0) this.port.postMessage({ sum: this.sum, frames: this.frames });
        return true;
      }
    });`;
    let meterContext: Promise<AudioContext> | undefined;
    const contextForMeters = () =>
      (meterContext ??= (async () => {
        const ctx = new PageAudioContext();
        await ctx.audioWorklet.addModule(URL.createObjectURL(new Blob([source], { type: 'text/javascript' })));
        await ctx.resume();
        return ctx;
      })());
    const meterTrack = async (track: MediaStreamTrack, stream: string) => {
      const ctx = await contextForMeters();
      const reading: MeterReading = { sum: 0, frames: 0, rate: ctx.sampleRate };
      meters.set(stream, reading);
      const from = new MediaStreamAudioSourceNode(ctx, { mediaStream: new MediaStream([track]) });
      const node = new AudioWorkletNode(ctx, 'test-energy', {
        numberOfInputs: 1,
        numberOfOutputs: 1,
        channelCount: 1,
        channelCountMode: 'explicit',
      });
      node.port.onmessage = (event: MessageEvent<{ sum: number; frames: number }>) => {
        reading.sum = event.data.sum;
        reading.frames = event.data.frames;
      };
      // Pulled by the destination through a silent gain, so that it renders.
      const mute = new GainNode(ctx, { gain: 0 });
      from.connect(node).connect(mute).connect(ctx.destination);
    };
    const PagePeerConnection = window.RTCPeerConnection;
    window.RTCPeerConnection = class extends PagePeerConnection {
      constructor(configuration?: RTCConfiguration) {
        super(configuration);
        this.addEventListener('track', (event) => {
          const stream = event.streams[0];
          if (event.track.kind === 'audio' && stream) void meterTrack(event.track, stream.id);
        });
      }
    };
  }

  const api: TestAudio = {
    load(id, base64, rate) {
      const bytes = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
      clips.set(id, { rate, samples: new Float32Array(bytes.buffer) });
    },
    hasInput: () => input !== null,
    play(id, atWallMs) {
      const clip = clips.get(id);
      if (!clip) return { error: `no clip "${id}"` };
      if (!input) return { error: 'no microphone open' };
      const { ctx, node } = input;
      const buffer = ctx.createBuffer(1, clip.samples.length, clip.rate);
      buffer.copyToChannel(clip.samples, 0);
      if (!ctx.getOutputTimestamp().performanceTime) return { error: 'the audio context has no output yet' };
      origin = zeroAt(ctx);
      const when = (atWallMs - origin) / 1000;
      if (when < ctx.currentTime + 0.05) return { error: `scheduled ${Math.round(Date.now() - atWallMs)} ms late` };
      const player = ctx.createBufferSource();
      player.buffer = buffer;
      player.connect(node);
      player.start(when);
      Object.assign(stray, { min: 0, max: 0, samples: 1, outputLatencyMs: ctx.outputLatency * 1000 });
      // Reads the clock against the wall until the clip has played out.
      clearInterval(sampler);
      const until = atWallMs + buffer.duration * 1000 + 500;
      sampler = setInterval(() => {
        sampleStray();
        if (Date.now() > until) clearInterval(sampler);
      }, 20);
      return {};
    },
    stray: () => ({ ...stray }),
    meters: () => Object.fromEntries([...meters].map(([stream, reading]) => [stream, { ...reading }])),
  };
  (window as unknown as { __testAudio: TestAudio }).__testAudio = api;
}

/** The init script's source, for Participant.launch. */
export function scheduledAudioScript(options: ScheduledAudioOptions): string {
  return `(${installScheduledAudio.toString()})(${JSON.stringify(options)});`;
}

/** Hands the page a clip under `id`. (Again after every navigation: the page forgets.) */
export function loadClip(page: Page, id: string, signal: Signal): Promise<void> {
  const { samples } = signal;
  const base64 = Buffer.from(samples.buffer, samples.byteOffset, samples.byteLength).toString('base64');
  return page.evaluate(
    ([id, base64, rate]) => (window as unknown as { __testAudio: TestAudio }).__testAudio.load(id, base64, rate),
    [id, base64, signal.rate] as const,
  );
}

/** Whether the app has opened its microphone (the test's) in this page. */
export function hasMicrophone(page: Page): Promise<boolean> {
  return page.evaluate(() => (window as unknown as { __testAudio: TestAudio }).__testAudio.hasInput());
}

/** Schedules a loaded clip on the page's microphone, to start at `atWallMs` (Date.now() time). */
export function playClip(page: Page, id: string, atWallMs: number): Promise<PlayResult> {
  return page.evaluate(
    ([id, at]) => (window as unknown as { __testAudio: TestAudio }).__testAudio.play(id, at),
    [id, atWallMs] as const,
  );
}

export function clockStray(page: Page): Promise<ClockStray> {
  return page.evaluate(() => (window as unknown as { __testAudio: TestAudio }).__testAudio.stray());
}

/** The received audio so far, by the stream id of each track ("participant sid|track sid"). */
export function meterReadings(page: Page): Promise<Record<string, MeterReading>> {
  return page.evaluate(() => (window as unknown as { __testAudio: TestAudio }).__testAudio.meters());
}
