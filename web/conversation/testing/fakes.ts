// Stand-ins for the media room, the AudioEngine and the page, for the Conversation's unit tests.
// The fake room speaks the library's event names and behaves as the Conversation relies on:
// a failed connect raises Disconnected before it rejects, and disconnect aborts a connect in
// progress, raises Disconnected once and forgets the remote participants and publications.
import {
  RoomEvent,
  type DataPublishOptions,
  type RoomEventCallbacks,
  type TrackPublishOptions,
} from 'livekit-client';
import type { GateConfig, GateReport, PeerReport } from '../../gate/protocol.ts';
import type { HostDocument } from '../audioHost.ts';
import type { Engine } from '../conversation.ts';
import type {
  MediaLocalParticipant,
  MediaMicTrack,
  MediaPublication,
  MediaRemoteParticipant,
  MediaRoom,
} from '../mediaRoom.ts';

export interface Deferred<T> {
  readonly promise: Promise<T>;
  resolve(value: T): void;
  reject(error: unknown): void;
}

export function deferred<T = void>(): Deferred<T> {
  let resolve!: (value: T) => void;
  let reject!: (error: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

/** Lets every pending promise reaction and queued event run. */
export async function settle(): Promise<void> {
  for (let i = 0; i < 3; i++) await new Promise<void>((done) => setImmediate(done));
}

// ---- Page ---------------------------------------------------------------------------------

export class FakeElement {
  hidden = false;
  parent: FakeElement | null = null;
  readonly children: FakeElement[] = [];
  constructor(readonly tag: string) {}

  appendChild(child: FakeElement): FakeElement {
    child.remove();
    child.parent = this;
    this.children.push(child);
    return child;
  }

  remove(): void {
    if (!this.parent) return;
    this.parent.children.splice(this.parent.children.indexOf(this), 1);
    this.parent = null;
  }
}

export class FakeDocument {
  readonly body = new FakeElement('body');
  createElement(tag: string): FakeElement {
    return new FakeElement(tag);
  }
  asHost(): HostDocument {
    return this as unknown as HostDocument;
  }
  /** The audio host, while it is in the page. */
  get audioHost(): FakeElement | undefined {
    return this.body.children.find((child) => child.tag === 'div');
  }
}

/** A subscribed remote track of the given kind; `attach` makes a new media element. */
export function remoteTrack(kind: 'audio' | 'video' = 'audio') {
  return { kind, attach: () => new FakeElement(kind) };
}

// ---- Media room -----------------------------------------------------------------------------

export class FakeRemote implements MediaRemoteParticipant {
  volume: number | undefined;
  constructor(
    readonly identity: string,
    public name = '',
    public metadata: string | undefined = undefined,
    public isMicrophoneEnabled = true,
  ) {}
  setVolume(volume: number): void {
    this.volume = volume;
  }
}

/** A published local track: it keeps its mute state, as the library's local track does. */
export class FakeMicTrack implements MediaMicTrack {
  muted: boolean | undefined;
  mute(): Promise<void> {
    this.muted = true;
    return Promise.resolve();
  }
  unmute(): Promise<void> {
    this.muted = false;
    return Promise.resolve();
  }
}

export class FakePublication implements MediaPublication {
  constructor(public track: FakeMicTrack | undefined) {}
  /** The mute state of the track it carries. */
  get muted(): boolean | undefined {
    return this.track?.muted;
  }
}

export interface SentData {
  readonly text: string;
  readonly topic: string | undefined;
  readonly reliable: boolean | undefined;
  readonly to: readonly string[] | undefined;
}

export class FakeLocal implements MediaLocalParticipant {
  name: string | undefined = 'Me';
  metadata: string | undefined = undefined;
  isMicrophoneEnabled = false;
  readonly sent: SentData[] = [];
  /** Every publishTrack call. */
  readonly publishCalls: { track: MediaStreamTrack; options: TrackPublishOptions }[] = [];
  /** Publications that the media room currently carries. */
  readonly live = new Set<FakePublication>();
  readonly unpublished: MediaStreamTrack[] = [];
  /** How the next publishTrack call ends; by default it succeeds at once. */
  publishStep: (() => Promise<void>) | null = null;
  dataFails = false;
  constructor(readonly identity: string) {}

  publishData(data: Uint8Array<ArrayBuffer>, options: DataPublishOptions): Promise<void> {
    if (this.dataFails) return Promise.reject(new Error('data channel closed'));
    this.sent.push({
      text: new TextDecoder().decode(data),
      topic: options.topic,
      reliable: options.reliable,
      to: options.destinationIdentities,
    });
    return Promise.resolve();
  }

  async publishTrack(
    track: MediaStreamTrack,
    options: TrackPublishOptions,
  ): Promise<MediaPublication> {
    this.publishCalls.push({ track, options });
    const step = this.publishStep;
    this.publishStep = null;
    if (step) await step();
    const publication = new FakePublication(new FakeMicTrack());
    this.live.add(publication);
    return publication;
  }

  /**
   * What the library does after a full reconnect: each live publication gives up its track,
   * which is published again, with its mute state, under a new publication.
   */
  republish(): void {
    for (const old of [...this.live]) {
      this.live.delete(old);
      this.live.add(new FakePublication(old.track));
      old.track = undefined;
    }
  }

  unpublishTrack(track: MediaStreamTrack): Promise<void> {
    this.unpublished.push(track);
    this.live.clear();
    return Promise.resolve();
  }

  /** Speaking and level messages sent, decoded. */
  messages(topic: string): unknown[] {
    return this.sent.filter((m) => m.topic === topic).map((m) => JSON.parse(m.text));
  }
}

type Listener = (...args: never[]) => void;

export class FakeRoom implements MediaRoom {
  readonly localParticipant: FakeLocal;
  readonly remoteParticipants = new Map<string, FakeRemote>();
  metadata: string | undefined = undefined;
  phase: 'new' | 'connecting' | 'connected' | 'disconnected' = 'new';
  /** How connect and startAudio end; null: at once, successfully. */
  connectStep: Deferred<void> | null = null;
  audioStep: Deferred<void> | null = null;
  /** Whether disconnect aborts a connect in progress (the library's behaviour). */
  abortsConnect = true;
  disconnects = 0;
  readonly outputSwitches: string[] = [];
  switchFails = false;
  private pendingConnect: Deferred<void> | null = null;
  private readonly handlers = new Map<string, Listener[]>();

  constructor(identity: string) {
    this.localParticipant = new FakeLocal(identity);
  }

  on<E extends keyof RoomEventCallbacks>(event: E, listener: RoomEventCallbacks[E]): this {
    const list = this.handlers.get(event) ?? [];
    list.push(listener as Listener);
    this.handlers.set(event, list);
    return this;
  }

  /** Raises a room event with loosely typed arguments, as the library would. */
  emit(event: RoomEvent, ...args: unknown[]): void {
    for (const listener of this.handlers.get(event) ?? []) {
      (listener as (...a: unknown[]) => void)(...args);
    }
  }

  listenerCount(): number {
    let count = 0;
    for (const list of this.handlers.values()) count += list.length;
    return count;
  }

  async connect(): Promise<void> {
    this.phase = 'connecting';
    const attempt = deferred<void>();
    this.pendingConnect = attempt;
    const step = this.connectStep;
    if (step) step.promise.then(attempt.resolve, attempt.reject);
    else attempt.resolve();
    try {
      await attempt.promise;
    } catch (error) {
      // The library raises Disconnected before the failed connect rejects.
      if (this.phase === 'connecting') {
        this.phase = 'disconnected';
        this.emit(RoomEvent.Disconnected);
      }
      throw error;
    } finally {
      this.pendingConnect = null;
    }
    if (this.phase === 'connecting') this.phase = 'connected';
  }

  async startAudio(): Promise<void> {
    if (this.audioStep) await this.audioStep.promise;
  }

  async disconnect(): Promise<void> {
    this.disconnects++;
    const wasLive = this.phase === 'connecting' || this.phase === 'connected';
    if (!wasLive) return;
    this.phase = 'disconnected';
    this.remoteParticipants.clear();
    this.localParticipant.live.clear();
    await Promise.resolve();
    this.emit(RoomEvent.Disconnected);
    if (this.abortsConnect) this.pendingConnect?.reject(new Error('aborted'));
  }

  /** The library gives up on the connection: the room is gone without our asking. */
  lose(): void {
    this.phase = 'disconnected';
    this.remoteParticipants.clear();
    this.localParticipant.live.clear();
    this.emit(RoomEvent.Disconnected);
    this.pendingConnect?.reject(new Error('connection lost'));
  }

  async switchActiveDevice(_kind: MediaDeviceKind, deviceId: string): Promise<boolean> {
    this.outputSwitches.push(deviceId);
    if (this.switchFails) throw new Error('no such output');
    return true;
  }

  /** A remote participant joins. */
  add(participant: FakeRemote): FakeRemote {
    this.remoteParticipants.set(participant.identity, participant);
    this.emit(RoomEvent.ParticipantConnected, participant);
    return participant;
  }

  /** A remote participant leaves. */
  drop(identity: string): void {
    const participant = this.remoteParticipants.get(identity);
    this.remoteParticipants.delete(identity);
    this.emit(RoomEvent.ParticipantDisconnected, participant);
  }

  /** A data message arrives from `from` (undefined: not a remote participant of the room). */
  receive(topic: string | undefined, payload: string | Uint8Array, from?: FakeRemote): void {
    const bytes = typeof payload === 'string' ? new TextEncoder().encode(payload) : payload;
    this.emit(RoomEvent.DataReceived, bytes, from, undefined, topic);
  }
}

// ---- Audio engine ---------------------------------------------------------------------------

/** What every fake engine of one test does when asked to open a microphone or game output. */
export interface EnginePlan {
  /** Resolves with the id of the device opened; default: the id asked for, or "default". */
  openInput(deviceId: string | null | undefined): Promise<string | undefined>;
  gameOutput(deviceId: string | null): Promise<void>;
}

export const defaultPlan = (): EnginePlan => ({
  openInput: (deviceId) => Promise.resolve(deviceId || 'default'),
  gameOutput: () => Promise.resolve(),
});

export class FakeEngine implements Engine {
  readonly track = { kind: 'audio', id: 'gated' } as unknown as MediaStreamTrack;
  onReport: (report: GateReport) => void = () => {};
  closed = false;
  /** The device whose capture is open, or null. */
  capturing: string | null = null;
  readonly levels: number[] = [];
  readonly inputs: (string | null | undefined)[] = [];
  readonly configs: GateConfig[] = [];
  readonly peers: { id: string; report: PeerReport }[] = [];
  readonly gameOutputs: (string | null)[] = [];

  constructor(private readonly plan: EnginePlan) {}

  async setInput(deviceId?: string | null): Promise<string | undefined> {
    this.inputs.push(deviceId);
    const call = this.inputs.length;
    const opened = await this.plan.openInput(deviceId);
    // As the real engine: a capture that completes after close, or after a later call was made,
    // is released at once.
    if (this.closed || call !== this.inputs.length) {
      throw new DOMException('The capture was given up.', 'AbortError');
    }
    this.capturing = opened ?? 'unknown';
    return opened;
  }
  setGameOutput(deviceId: string | null): Promise<void> {
    this.gameOutputs.push(deviceId);
    return this.plan.gameOutput(deviceId);
  }
  setLevel(level: number): void {
    this.levels.push(level);
  }
  configure(config: GateConfig): void {
    this.configs.push(config);
  }
  peer(id: string, report: PeerReport): void {
    this.peers.push({ id, report });
  }
  close(): void {
    this.closed = true;
    this.capturing = null;
  }

  /** The gate posts a report. */
  report(fields: Partial<GateReport> = {}): void {
    const silence = { level: -60, voice: false, talking: false, open: false, shared: false };
    this.onReport({ ...silence, ...fields });
  }

  lastConfig(): GateConfig | undefined {
    return this.configs.at(-1);
  }
}
