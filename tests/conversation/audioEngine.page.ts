// Browser side of the audio-engine and device-list tests: the modules under test, plus taps on
// the platform that let a test see what they did (contexts made, captures opened, connections
// to the output device) without reaching into their private state.
import { Room } from 'livekit-client';
import { AudioEngine } from '../../web/conversation/audioEngine.ts';
import { listDevices } from '../../web/conversation/devices.ts';
import type { GateReport } from '../../web/gate/protocol.ts';

export interface Harness {
  AudioEngine: typeof AudioEngine;
  listDevices: typeof listDevices;
  /** The media-room library's class, for its own device listing. */
  Room: typeof Room;
  /** The engine under test and every report it handed on, once `start` has run. */
  engine: AudioEngine | null;
  reports: GateReport[];
  /** Makes `engine` and collects its reports. */
  start(): Promise<void>;
  /** Every audio context the page made, except the monitor's. */
  contexts: AudioContext[];
  /** Every capture request, and every stream a request gave, in order. */
  captureRequests: MediaStreamConstraints[];
  captures: MediaStream[];
  /** Each successful connection to or disconnection from a context's output device. */
  destinationLinks: ('connect' | 'disconnect')[];
  /** Starts listening to `track` outside the engine's context. */
  listen(track: MediaStreamTrack): void;
  /** The level in dBFS of the last 2,048 frames heard from the track given to `listen`. */
  heard(): number;
}

const contexts: AudioContext[] = [];
const NativeAudioContext = window.AudioContext;
window.AudioContext = class extends NativeAudioContext {
  constructor(options?: AudioContextOptions) {
    super(options);
    contexts.push(this);
  }
};

const captureRequests: MediaStreamConstraints[] = [];
const captures: MediaStream[] = [];
const nativeGetUserMedia = navigator.mediaDevices.getUserMedia.bind(navigator.mediaDevices);
navigator.mediaDevices.getUserMedia = async (constraints?: MediaStreamConstraints) => {
  captureRequests.push(constraints ?? {});
  const stream = await nativeGetUserMedia(constraints);
  captures.push(stream);
  return stream;
};

const destinationLinks: ('connect' | 'disconnect')[] = [];
type Connect = (this: AudioNode, ...args: unknown[]) => unknown;
const nativeConnect = AudioNode.prototype.connect as unknown as Connect;
const nativeDisconnect = AudioNode.prototype.disconnect as unknown as Connect;
AudioNode.prototype.connect = function (this: AudioNode, ...args: unknown[]) {
  const result = nativeConnect.apply(this, args);
  if (args[0] instanceof AudioDestinationNode) destinationLinks.push('connect');
  return result;
} as unknown as typeof AudioNode.prototype.connect;
AudioNode.prototype.disconnect = function (this: AudioNode, ...args: unknown[]) {
  const result = nativeDisconnect.apply(this, args);
  if (args[0] instanceof AudioDestinationNode) destinationLinks.push('disconnect');
  return result;
} as unknown as typeof AudioNode.prototype.disconnect;

let analyser: AnalyserNode | null = null;

function listen(track: MediaStreamTrack): void {
  const monitor = new NativeAudioContext();
  analyser = monitor.createAnalyser();
  analyser.fftSize = 2048;
  monitor.createMediaStreamSource(new MediaStream([track])).connect(analyser);
}

function heard(): number {
  if (!analyser) return -100;
  const samples = new Float32Array(analyser.fftSize);
  analyser.getFloatTimeDomainData(samples);
  let sum = 0;
  for (const sample of samples) sum += sample * sample;
  return Math.max(-100, 10 * Math.log10(sum / samples.length));
}

const harness: Harness = {
  AudioEngine,
  listDevices,
  Room,
  engine: null,
  reports: [],
  async start() {
    const engine = await AudioEngine.create();
    engine.onReport = (report) => harness.reports.push(report);
    harness.engine = engine;
  },
  contexts,
  captureRequests,
  captures,
  destinationLinks,
  listen,
  heard,
};
(window as unknown as { harness: Harness }).harness = harness;
