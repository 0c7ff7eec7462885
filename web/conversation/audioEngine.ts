// The audio graph around the voice gate: microphone -> "gate" worklet -> level -> one track to
// publish, and, in game mode, the same signal on a local output device. The engine knows nothing
// of the media room, the layout or the settings; its owner tells it what to do.
import type {
  GateConfig,
  GateConfigMessage,
  GateReport,
  PeerMessage,
  PeerReport,
} from '../gate/protocol.ts';
import { GATE_WORKLET_URL } from '../gate/workletUrl.ts';

/** The glide of the microphone level, in seconds: about 95 % of a step after 60 ms. */
const LEVEL_TIME_CONSTANT = 0.02;

/** The audio context's output-device selection, which the DOM typings do not describe yet. */
interface OutputSelection {
  setSinkId(sinkId: string): Promise<void>;
}

function stopTracks(stream: MediaStream): void {
  for (const track of stream.getTracks()) track.stop();
}

/** Why a `setInput` call gave up a capture it obtained. */
const CLOSED = 'The audio engine is closed.';
const OVERTAKEN = 'A later microphone request replaced this one.';

function abortError(message: string): DOMException {
  return new DOMException(message, 'AbortError');
}

/**
 * Owns one audio context and everything in it; made by `create`, ended by `close`, never reused.
 * All methods run on the page's script thread. Reports reach `onReport` there too, about 47 times
 * a second, from the moment `create` resolves until `close`.
 */
export class AudioEngine {
  private readonly ctx: AudioContext;
  private readonly node: AudioWorkletNode;
  private readonly gain: GainNode;
  private readonly dest: MediaStreamAudioDestinationNode;
  private source: MediaStreamAudioSourceNode | null = null;
  private stream: MediaStream | null = null;
  /** Receives every GateReport; read anew for each one. Does nothing until the owner sets it. */
  onReport: (report: GateReport) => void = () => {};

  /** The track to publish: it exists from the start and carries silence until an input is set. */
  readonly track: MediaStreamTrack;

  private closed = false;
  /** Counts `setInput` calls, so that a capture for a call overtaken by a later one is dropped. */
  private inputCalls = 0;
  /** Counts `setGameOutput` calls, so that a call overtaken by a later one never connects. */
  private gameOutputCalls = 0;

  /**
   * A new engine whose context is running, with no input and the game output off. Rejects with
   * the platform's error when the worklet cannot be loaded, the context cannot resume or the
   * gate node cannot be made; the context made for it is closed then.
   */
  static async create(): Promise<AudioEngine> {
    const ctx = new AudioContext({ latencyHint: 'interactive' });
    try {
      await ctx.audioWorklet.addModule(GATE_WORKLET_URL);
      await ctx.resume();
      return new AudioEngine(ctx);
    } catch (error) {
      // Nothing else refers to the context; its own outcome does not matter.
      ctx.close().catch(() => {});
      throw error;
    }
  }

  private constructor(ctx: AudioContext) {
    this.ctx = ctx;
    this.node = new AudioWorkletNode(ctx, 'gate', {
      numberOfInputs: 1,
      numberOfOutputs: 1,
      outputChannelCount: [1],
      channelCount: 1,
      channelCountMode: 'explicit',
    });
    this.gain = ctx.createGain();
    this.dest = ctx.createMediaStreamDestination();
    this.node.connect(this.gain);
    this.gain.connect(this.dest);
    const track = this.dest.stream.getAudioTracks()[0];
    if (!track) throw new Error('The audio destination has no track.');
    this.track = track;
    this.node.port.onmessage = (event: MessageEvent<GateReport>) => this.onReport(event.data);
  }

  /**
   * Captures the given microphone (the platform's default without an id, or with null or "")
   * and feeds it to the gate in place of the current one; `track` goes on without a break.
   * Resolves with the device id the new capture reports. Rejects with the platform's error
   * unchanged when capture fails, and then changes nothing: the earlier capture keeps running.
   * Of overlapping calls the latest wins: a capture obtained after `close`, or after a later call
   * was made, is stopped at once and kept nowhere, and its call rejects with an "AbortError"
   * DOMException.
   */
  async setInput(deviceId?: string | null): Promise<string | undefined> {
    if (this.closed) throw abortError(CLOSED);
    const call = ++this.inputCalls;
    const stream = await navigator.mediaDevices.getUserMedia({
      audio: {
        ...(deviceId ? { deviceId: { exact: deviceId } } : {}),
        channelCount: 1,
        echoCancellation: true,
        noiseSuppression: true,
        autoGainControl: false,
      },
    });
    if (this.closed || call !== this.inputCalls) {
      // The owner left, or asked for another microphone, while the capture was opening: release
      // this one at once, so that the microphone in use follows the latest request.
      stopTracks(stream);
      throw abortError(this.closed ? CLOSED : OVERTAKEN);
    }
    // The old capture goes down only now that the new one is in hand.
    this.source?.disconnect();
    if (this.stream) stopTracks(this.stream);
    this.stream = stream;
    this.source = this.ctx.createMediaStreamSource(stream);
    this.source.connect(this.node);
    return stream.getAudioTracks()[0]?.getSettings().deviceId;
  }

  /**
   * Plays the gated microphone on the given output device, or on none with null (the context
   * then keeps its device). Rejects when the device cannot be selected, leaving the output off.
   * Of overlapping calls only the latest may connect, so the output follows the latest request.
   */
  async setGameOutput(deviceId: string | null): Promise<void> {
    const call = ++this.gameOutputCalls;
    try {
      this.gain.disconnect(this.ctx.destination);
    } catch {
      // Not connected: the usual case, nothing to undo.
    }
    if (deviceId === null) return;
    await (this.ctx as AudioContext & OutputSelection).setSinkId(deviceId);
    if (call !== this.gameOutputCalls || this.closed) return;
    this.gain.connect(this.ctx.destination);
  }

  /** Glides the microphone level (a linear gain, 0 to 2) to `level`; it never jumps. */
  setLevel(level: number): void {
    this.gain.gain.setTargetAtTime(level, this.ctx.currentTime, LEVEL_TIME_CONSTANT);
  }

  /** Tells the gate the room-mates, the mates ranked above and the mute switch. */
  configure(config: GateConfig): void {
    const message: GateConfigMessage = {
      type: 'config',
      above: config.above,
      mates: config.mates,
      muted: config.muted,
    };
    this.node.port.postMessage(message);
  }

  /** Hands the gate a room-mate's latest level report. */
  peer(id: string, report: PeerReport): void {
    const message: PeerMessage = { type: 'peer', id, report };
    this.node.port.postMessage(message);
  }

  /** Stops reports and the microphone and closes the context. Final; reports nothing. */
  close(): void {
    this.closed = true;
    this.node.port.onmessage = null;
    this.source?.disconnect();
    if (this.stream) stopTracks(this.stream);
    this.source = null;
    this.stream = null;
    // The nodes end with the context; how the close turns out is of no use to anyone.
    this.ctx.close().catch(() => {});
  }
}
