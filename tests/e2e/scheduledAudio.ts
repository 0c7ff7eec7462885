// Audio of the test's own in a participant's page, for measurements end to end: a microphone
// that plays clips at an agreed wall-clock time, so that several browsers speak in step whatever
// their audio clocks do, and a meter of the audio the page receives from each other participant.
// Installed by an init script; the app's own code runs unchanged.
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
 * How the last clip reached the gate, in wall-clock terms. Each render quantum of the clip
 * carries the clip's audio for the wall time it stands for on the page's audio timeline; a
 * quantum that the render thread reached more than MAX_LATE_MS after that time carries nothing
 * (a drop-out, like the stall that made it late).
 */
export interface ClipDelivery {
  /**
   * The least and the most by which quanta with audio of the clip were processed after the wall
   * time their audio is of (ms, by Date.now() on the render thread).
   */
  lateMin: number;
  lateMax: number;
  /**
   * Share of the clip's energy that reached the gate (0 to 1): what the drop-outs (the stalls
   * and the quanta left silent) took away is missing.
   */
  delivered: number;
  /** Quanta of the clip left silent because they were processed too late. */
  dropped: number;
}

/**
 * What the page's audio clock did while the last clip played, by the context's own output
 * timestamp: the wall time at which the clock's time 0 reached the output moves later by the
 * time the clock fell behind the wall clock.
 */
export interface ClockSlip {
  /** How much the clock fell behind, from the clip's scheduling to its end (ms). */
  slipMs: number;
  /** In how many steps (rises of 5 ms or more, consecutive readings' rises counted as one). */
  steps: number;
  /** Readings taken. */
  samples: number;
}

/** The last clip's delivery (null until it has played out) and the clock's slip meanwhile. */
export interface ClipReport {
  delivery: ClipDelivery | null;
  clock: ClockSlip;
}

/** The audio received on one track since the meter started. */
export interface MeterReading {
  /** Sum of the squared samples (mixed down to one channel). */
  sum: number;
  /** Frames metered, whether or not the track carried audio. */
  frames: number;
  rate: number;
  /** Wall time up to which the page's audio timeline has metered (ms, Date.now() scale). */
  untilMs: number;
}

interface TestAudio {
  load(id: string, base64: string, rate: number): void;
  hasInput(): boolean;
  play(id: string, atWallMs: number): PlayResult;
  report(): ClipReport;
  meters(): Record<string, MeterReading>;
}

/** A quantum processed later than this after the wall time it stands for carries no clip. */
export const MAX_LATE_MS = 15;

/**
 * The init script: runs in the page before its own scripts (after the media recorders of the
 * stack). getUserMedia answers with an empty stream of its own, and the audio context that
 * takes that stream as a source gets a node of the test's instead, fed by a worklet node that
 * plays clips by the wall clock: it reads Date.now() on the render thread, so a page whose
 * audio clock falls behind skips that much of the clip instead of playing the rest late.
 * Self-contained, since it is sent to the page as source text.
 */
function installScheduledAudio(options: ScheduledAudioOptions, maxLateMs: number): void {
  // The wall time each render quantum stands for on the page's audio timeline. The render
  // thread runs quanta in bursts ahead of the output (a few at each of the output's callbacks)
  // and sometimes late, so Date.now() - currentTime jitters upwards by a burst or more; its
  // lowest value over the last 20 ms is the timeline. When the clock falls behind (the output
  // missed callbacks), the whole window has moved up 20 ms later: no slip accumulates, and the
  // quanta in between, processed late, carry nothing.
  const wallClockSource = `class WallClock {
    constructor() {
      this.offsets = new Float64Array(Math.ceil((0.02 * sampleRate) / 128)).fill(Infinity);
      this.next = 0;
      this.now = 0;
      this.at = 0;
    }
    tick() {
      this.now = Date.now();
      this.offsets[this.next] = this.now - currentTime * 1000;
      this.next = (this.next + 1) % this.offsets.length;
      let base = Infinity;
      for (const offset of this.offsets) if (offset < base) base = offset;
      this.at = base + currentTime * 1000;
    }
  }`;
  const microphoneSource = `${wallClockSource}
  registerProcessor('test-microphone', class extends AudioWorkletProcessor {
    constructor() {
      super();
      this.clock = new WallClock();
      this.clip = null;
      this.port.onmessage = ({ data }) => {
        const clip = { ...data, endMs: data.atWallMs + (1000 * data.samples.length) / data.rate,
          dropped: 0, lateMin: Infinity, lateMax: -Infinity, energy: 0, whole: 0 };
        // The energy of the whole clip as this node plays it, to tell what share reached the gate.
        for (let t = 0; t < clip.endMs - clip.atWallMs; t += 1000 / sampleRate) clip.whole += this.sample(clip, t) ** 2;
        this.clip = clip;
      };
    }
    /** The clip's audio at a time from its start (ms), between its samples by a straight line. */
    sample(clip, ms) {
      const x = (ms / 1000) * clip.rate;
      const j = Math.floor(x);
      const samples = clip.samples;
      if (j < 0 || j >= samples.length) return 0;
      const next = j + 1 < samples.length ? samples[j + 1] : 0;
      return samples[j] + (next - samples[j]) * (x - j);
    }
    process(inputs, outputs) {
      this.clock.tick();
      const clip = this.clip;
      const out = outputs[0][0];
      if (!clip) return true;
      const msPerFrame = 1000 / sampleRate;
      const from = this.clock.at;
      if (from + out.length * msPerFrame <= clip.atWallMs) return true;
      if (from >= clip.endMs) {
        this.port.postMessage({ lateMin: clip.lateMin, lateMax: clip.lateMax,
          delivered: clip.whole > 0 ? clip.energy / clip.whole : 0, dropped: clip.dropped });
        this.clip = null;
        return true;
      }
      const late = this.clock.now - from;
      if (late > ${maxLateMs}) {
        clip.dropped++;
        return true;
      }
      clip.lateMin = Math.min(clip.lateMin, late);
      clip.lateMax = Math.max(clip.lateMax, late);
      for (let i = 0; i < out.length; i++) {
        out[i] = this.sample(clip, from + i * msPerFrame - clip.atWallMs);
        clip.energy += out[i] * out[i];
      }
      return true;
    }
  });`;
  const moduleUrl = (source: string) => URL.createObjectURL(new Blob([source], { type: 'text/javascript' }));

  const clips = new Map<string, { rate: number; samples: Float32Array<ArrayBuffer> }>();
  const fakeStreams = new WeakSet<MediaStream>();
  const microphoneModules = new WeakMap<AudioContext, Promise<void>>();
  let input: { ctx: AudioContext; microphone: AudioWorkletNode | null } | null = null;
  let delivery: ClipDelivery | null = null;
  let origin = 0;
  const clock = { slipMs: 0, steps: 0, samples: 0, last: 0, rising: false };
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
    const ctx = this;
    const node = ctx.createGain();
    const entry: NonNullable<typeof input> = { ctx, microphone: null };
    input = entry;
    let loaded = microphoneModules.get(ctx);
    if (!loaded) microphoneModules.set(ctx, (loaded = ctx.audioWorklet.addModule(moduleUrl(microphoneSource))));
    void loaded.then(() => {
      const microphone = new AudioWorkletNode(ctx, 'test-microphone', {
        numberOfInputs: 0,
        numberOfOutputs: 1,
        outputChannelCount: [1],
      });
      microphone.port.onmessage = (event: MessageEvent<ClipDelivery>) => {
        delivery = event.data;
      };
      microphone.connect(node);
      entry.microphone = microphone;
    });
    if (options.noiseDb !== null) {
      // Two seconds of noise in a loop, from a small linear congruential generator.
      const noise = ctx.createBuffer(1, 2 * ctx.sampleRate, ctx.sampleRate);
      const samples = noise.getChannelData(0);
      // Uniform noise from -a to a has the power a^2 / 3.
      const amplitude = Math.sqrt(3) * 10 ** (options.noiseDb / 20);
      let state = options.noiseSeed >>> 0;
      for (let i = 0; i < samples.length; i++) {
        state = (Math.imul(state, 1664525) + 1013904223) >>> 0;
        samples[i] = amplitude * (state / 2 ** 31 - 1);
      }
      const hiss = ctx.createBufferSource();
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
  const sampleClock = () => {
    if (!input) return;
    const value = zeroAt(input.ctx);
    const rise = value - clock.last;
    if (rise >= 5 && !clock.rising) clock.steps++;
    clock.rising = rise >= 5;
    clock.last = value;
    clock.slipMs = value - origin;
    clock.samples++;
  };

  const meters = new Map<string, MeterReading>();
  if (options.meter) {
    const source = `${wallClockSource}
    registerProcessor('test-energy', class extends AudioWorkletProcessor {
      constructor() { super(); this.clock = new WallClock(); this.sum = 0; this.frames = 0; this.quanta = 0; }
      process(inputs) {
        this.clock.tick();
        const channel = inputs[0] && inputs[0][0];
        if (channel) for (let i = 0; i < channel.length; i++) this.sum += channel[i] * channel[i];
        this.frames += 128;
        if (++this.quanta % 16 === 0) {
          this.port.postMessage({ sum: this.sum, frames: this.frames, untilMs: this.clock.at + (128 * 1000) / sampleRate });
        }
        return true;
      }
    });`;
    let meterContext: Promise<AudioContext> | undefined;
    const contextForMeters = () =>
      (meterContext ??= (async () => {
        const ctx = new PageAudioContext();
        await ctx.audioWorklet.addModule(moduleUrl(source));
        await ctx.resume();
        return ctx;
      })());
    const meterTrack = async (track: MediaStreamTrack, stream: string) => {
      const ctx = await contextForMeters();
      const reading: MeterReading = { sum: 0, frames: 0, rate: ctx.sampleRate, untilMs: 0 };
      meters.set(stream, reading);
      const from = new MediaStreamAudioSourceNode(ctx, { mediaStream: new MediaStream([track]) });
      const node = new AudioWorkletNode(ctx, 'test-energy', {
        numberOfInputs: 1,
        numberOfOutputs: 1,
        channelCount: 1,
        channelCountMode: 'explicit',
      });
      node.port.onmessage = (event: MessageEvent<Omit<MeterReading, 'rate'>>) => {
        Object.assign(reading, event.data);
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
    hasInput: () => input?.microphone != null,
    play(id, atWallMs) {
      const clip = clips.get(id);
      if (!clip) return { error: `no clip "${id}"` };
      if (!input?.microphone) return { error: 'no microphone open' };
      if (!input.ctx.getOutputTimestamp().performanceTime) return { error: 'the audio context has no output yet' };
      if (atWallMs < Date.now() + 50) return { error: `scheduled ${Math.round(Date.now() - atWallMs)} ms late` };
      input.microphone.port.postMessage({ atWallMs, rate: clip.rate, samples: clip.samples });
      delivery = null;
      origin = zeroAt(input.ctx);
      Object.assign(clock, { slipMs: 0, steps: 0, samples: 1, last: origin, rising: false });
      // Reads the clock against the wall until the clip has played out.
      clearInterval(sampler);
      const until = atWallMs + (1000 * clip.samples.length) / clip.rate + 100;
      sampler = setInterval(() => {
        sampleClock();
        if (Date.now() > until) clearInterval(sampler);
      }, 20);
      return {};
    },
    report: () => ({
      delivery: delivery && { ...delivery },
      clock: { slipMs: clock.slipMs, steps: clock.steps, samples: clock.samples },
    }),
    meters: () => Object.fromEntries([...meters].map(([stream, reading]) => [stream, { ...reading }])),
  };
  (window as unknown as { __testAudio: TestAudio }).__testAudio = api;
}

/** The init script's source, for Participant.launch. */
export function scheduledAudioScript(options: ScheduledAudioOptions): string {
  return `(${installScheduledAudio.toString()})(${JSON.stringify(options)}, ${MAX_LATE_MS});`;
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

/** How the last clip reached the gate, and what the page's audio clock did meanwhile. */
export function clipReport(page: Page): Promise<ClipReport> {
  return page.evaluate(() => (window as unknown as { __testAudio: TestAudio }).__testAudio.report());
}

/** The received audio so far, by the stream id of each track ("participant sid|track sid"). */
export function meterReadings(page: Page): Promise<Record<string, MeterReading>> {
  return page.evaluate(() => (window as unknown as { __testAudio: TestAudio }).__testAudio.meters());
}
