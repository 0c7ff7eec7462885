// One joined conversation on a LiveKit media room: the connection and its events, the people
// and layout the screen draws, the room-mates and the gate, the level and speaking messages, the
// microphone, mute and game mode. Knows nothing of React: screens read `state` through
// `subscribe`. Everything runs on the page's script thread.
import { RoomEvent, Track, type RemoteParticipant, type RemoteTrack } from 'livekit-client';
import type { DataPublishOptions, Participant, TrackPublishOptions } from 'livekit-client';
import { api } from '../api/api.ts';
import type { JoinInfo, Layout, LayoutAnswer, LayoutChange } from '../api/types.ts';
import type { GateReport } from '../gate/protocol.ts';
import { AudioEngine } from './audioEngine.ts';
import { AudioHost, type HostDocument } from './audioHost.ts';
import { listDevices, type Device, type DeviceKind } from './devices.ts';
import { GAME_OUTPUT_FAILED, pickGameOutput } from './gameOutput.ts';
import {
  createMediaRoom,
  type MediaMicTrack,
  type MediaPublication,
  type MediaRoom,
} from './mediaRoom.ts';
import {
  LEVEL_TOPIC,
  SPEAKING_TOPIC,
  decodeMessage,
  encodeLevel,
  encodeSpeaking,
} from './messages.ts';
import { MIC_START_FAILED, micFailure } from './micErrors.ts';
import { buildPeople, isFresh, type Person, type SpeakingReport } from './people.ts';
import { decodeLayoutAnswer, decodeRoomMetadata, roomMates } from './roomMates.ts';
import { loadSettings, saveSettings, type Settings } from './settings.ts';
import { SpeakingRule } from './speaking.ts';

export type { Person } from './people.ts';

export const CONNECT_FAILED = "Couldn't connect to the conversation. Try again.";
export const CONNECTION_LOST = 'The connection to the conversation was lost.';

export type ConversationStatus = 'connecting' | 'connected' | 'reconnecting' | 'ended';

/** What the conversation screen draws. Never changed in place: each change is a new record. */
export interface ConversationState {
  readonly code: string;
  readonly status: ConversationStatus;
  readonly error: string | null;
  readonly micError: string | null;
  readonly gameError: string | null;
  /** The own Person first, then the remote participants in the library's order. */
  readonly people: readonly Person[];
  readonly layout: Layout;
  /** The user's mute switch. */
  readonly muted: boolean;
  readonly mics: readonly Device[];
  readonly outputs: readonly Device[];
  readonly settings: Settings;
}

/** What the Conversation uses of its AudioEngine. */
export type Engine = Pick<
  AudioEngine,
  'track' | 'onReport' | 'setInput' | 'setGameOutput' | 'setLevel' | 'configure' | 'peer' | 'close'
>;

/** Everything the Conversation reaches outside itself; tests replace any of it. */
export interface ConversationDeps {
  createRoom(): MediaRoom;
  createEngine(): Promise<Engine>;
  /** The page's monotonic clock, in milliseconds. */
  now(): number;
  listDevices(kind: DeviceKind): Promise<Device[]>;
  loadSettings(): Settings;
  saveSettings(changes: Partial<Settings>): Settings;
  changeLayout(code: string, change: LayoutChange): Promise<LayoutAnswer>;
  /** The page whose body receives the audio host. */
  document: HostDocument;
}

function productionDeps(): ConversationDeps {
  return {
    createRoom: createMediaRoom,
    createEngine: () => AudioEngine.create(),
    now: () => performance.now(),
    listDevices,
    loadSettings,
    saveSettings,
    changeLayout: (code, change) => api.changeLayout(code, change),
    document: globalThis.document,
  };
}

const MIC_PUBLISH_OPTIONS: TrackPublishOptions = {
  source: Track.Source.Microphone,
  name: 'mic',
  dtx: true,
  red: true,
};

/**
 * Starts a best-effort step and drops its failure, on purpose: sending a data message, switching
 * or leaving the media room, (un)muting or unpublishing the microphone. Their next occasion
 * retries, or nothing depends on them.
 */
function bestEffort(step: () => Promise<unknown>): void {
  try {
    step().catch(() => {});
  } catch {
    // A step that throws before it returns its promise is dropped the same way.
  }
}

export class Conversation {
  private readonly deps: ConversationDeps;
  private readonly join: JoinInfo;
  private current: ConversationState;
  private readonly listeners = new Set<() => void>();
  private readonly meterListeners = new Set<(report: GateReport) => void>();
  private readonly room: MediaRoom;
  private readonly audioHost: AudioHost;
  private engine: Engine | null = null;
  private publication: MediaPublication | null = null;
  /**
   * The published microphone track, which the mute switch acts on: after a full reconnect the
   * library publishes it again under a new publication, which the first one no longer reaches.
   */
  private micTrack: MediaMicTrack | null = null;
  /** The version of the layout in `state`; only grows. */
  private layoutVersion: number;
  /** The media server's active speakers. */
  private speaking = new Set<string>();
  /** The present room-mates, in the own room's order. */
  private mateIds: string[] = [];
  /** The last speaking message of each remote participant. */
  private readonly reported = new Map<string, SpeakingReport>();
  private readonly rule = new SpeakingRule();
  /** The running or finished microphone start; a pick made meanwhile waits for it. */
  private micStart: Promise<void> | null = null;
  /** A publication of the microphone is on its way; no second one may start. */
  private publishing = false;
  /** Counts microphone openings, so that one overtaken by a later one writes nothing. */
  private micCalls = 0;
  /** Counts game-output changes, so that only the latest one sets `gameError`. */
  private gameCalls = 0;

  /** Makes the media room and the audio host; touches no network and calls no listener. */
  constructor(join: JoinInfo, deps: Partial<ConversationDeps> = {}) {
    this.deps = { ...productionDeps(), ...deps };
    this.join = join;
    this.room = this.deps.createRoom();
    this.current = {
      code: join.code,
      status: 'connecting',
      error: null,
      micError: null,
      gameError: null,
      people: [],
      layout: join.layout,
      muted: false,
      mics: [],
      outputs: [],
      settings: this.deps.loadSettings(),
    };
    this.layoutVersion = join.version;
    this.audioHost = new AudioHost(this.deps.document);
  }

  get state(): ConversationState {
    return this.current;
  }

  /** Adds a state listener; returns its removal. Usable as a bare function. */
  readonly subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => {
      this.listeners.delete(listener);
    };
  };

  /** Adds a listener for every GateReport; returns its removal. Usable as a bare function. */
  readonly onMeter = (listener: (report: GateReport) => void): (() => void) => {
    this.meterListeners.add(listener);
    return () => {
      this.meterListeners.delete(listener);
    };
  };

  private set(changes: Partial<ConversationState>): void {
    this.current = { ...this.current, ...changes };
    for (const listener of [...this.listeners]) listener();
  }

  private get ended(): boolean {
    return this.current.status === 'ended';
  }

  private saveSetting(changes: Partial<Settings>): void {
    this.set({ settings: this.deps.saveSettings(changes) });
  }

  // ---- Lifecycle -------------------------------------------------------------------------

  /** Connects, then starts the microphone and the devices; never rejects (failures: `state`). */
  async start(): Promise<void> {
    this.attachHandlers();
    try {
      await this.room.connect(this.join.livekitUrl, this.join.token);
      await this.room.startAudio();
    } catch {
      this.set({ status: 'ended', error: CONNECT_FAILED });
      bestEffort(() => this.room.disconnect());
      this.cleanup();
      return;
    }
    if (this.ended) {
      // Left, or lost, while the connection came up: the room must not stay connected.
      bestEffort(() => this.room.disconnect());
      this.cleanup();
      return;
    }
    const metadata = this.room.metadata;
    if (metadata) this.onMetadata(metadata);
    this.set({ status: 'connected' });
    this.refresh();
    this.micStart = this.startMic();
    await this.micStart;
    if (this.ended) return;
    const outId = this.current.settings.outId;
    if (outId) {
      try {
        await this.room.switchActiveDevice('audiooutput', outId);
      } catch {
        // The remote audio keeps playing on the system's default output.
      }
      if (this.ended) return;
    }
    await this.refreshDevices();
  }

  private attachHandlers(): void {
    const room = this.room;
    const refresh = () => this.refresh();
    room.on(RoomEvent.ParticipantConnected, refresh);
    room.on(RoomEvent.ParticipantDisconnected, (participant: RemoteParticipant) => {
      this.reported.delete(participant.identity);
      this.refresh();
    });
    room.on(RoomEvent.ParticipantMetadataChanged, refresh);
    room.on(RoomEvent.ParticipantNameChanged, refresh);
    room.on(RoomEvent.TrackMuted, refresh);
    room.on(RoomEvent.TrackUnmuted, refresh);
    room.on(RoomEvent.TrackPublished, refresh);
    room.on(RoomEvent.TrackSubscribed, (track: RemoteTrack) => {
      if (track.kind === Track.Kind.Audio) this.audioHost.add(track);
      this.refresh();
    });
    room.on(RoomEvent.TrackUnsubscribed, (track: RemoteTrack) => this.audioHost.delete(track));
    room.on(RoomEvent.ActiveSpeakersChanged, (speakers: Participant[]) => {
      this.speaking = new Set(speakers.map((speaker) => speaker.identity));
      this.refreshPeople();
    });
    room.on(RoomEvent.RoomMetadataChanged, (metadata: string) => this.onMetadata(metadata));
    room.on(RoomEvent.DataReceived, (payload, participant, _kind, topic) =>
      this.onData(payload, participant, topic),
    );
    room.on(RoomEvent.Reconnecting, () => {
      if (!this.ended) this.set({ status: 'reconnecting' });
    });
    room.on(RoomEvent.Reconnected, () => {
      if (this.ended) return;
      this.set({ status: 'connected' });
      this.refresh();
    });
    room.on(RoomEvent.Disconnected, () => {
      if (!this.ended) this.set({ status: 'ended', error: CONNECTION_LOST });
      this.cleanup();
    });
    room.on(RoomEvent.MediaDevicesChanged, () => void this.refreshDevices());
  }

  private refresh(): void {
    this.refreshPeople();
    this.refreshGate();
    this.refreshVolumes();
  }

  private async refreshDevices(): Promise<void> {
    // A list that cannot be made counts as empty.
    const list = (kind: DeviceKind) => this.deps.listDevices(kind).catch(() => [] as Device[]);
    const [mics, outputs] = await Promise.all([list('audioinput'), list('audiooutput')]);
    this.set({ mics, outputs });
  }

  /** Ends the conversation without an error; final. */
  leave(): void {
    this.set({ status: 'ended', error: null });
    bestEffort(() => this.room.disconnect());
    this.cleanup();
  }

  /** Closes the AudioEngine and takes the audio host out of the page. Safe to repeat. */
  private cleanup(): void {
    const engine = this.engine;
    this.engine = null;
    engine?.close();
    this.audioHost.remove();
  }

  // ---- Layout, room-mates and volumes ------------------------------------------------------

  /** Applies the layout of a RoomMetadata text; a text that does not parse or fit is ignored. */
  private onMetadata(text: string): void {
    const metadata = decodeRoomMetadata(text);
    if (metadata) this.applyLayout(metadata.layout, metadata.version);
  }

  /** Takes the layout only when its version is greater than the one held. */
  private applyLayout(layout: Layout, version: number): void {
    if (!(version > this.layoutVersion)) return;
    this.layoutVersion = version;
    this.set({ layout });
    this.refresh();
  }

  /** Sends one layout edit; rejects with the request's ApiError, unchanged. */
  async changeLayout(change: LayoutChange): Promise<void> {
    const answer = decodeLayoutAnswer(await this.deps.changeLayout(this.current.code, change));
    if (answer) this.applyLayout(answer.layout, answer.version);
  }

  private refreshGate(): void {
    const me = this.room.localParticipant.identity;
    const present = this.room.remoteParticipants;
    const { mates, above } = roomMates(this.current.layout, me, (id) => present.has(id));
    this.mateIds = mates;
    this.engine?.configure({ above, mates, muted: this.current.muted });
  }

  /** Room-mates play at 0, since they are heard directly; everybody else at the playback level. */
  private refreshVolumes(): void {
    const level = this.current.settings.outLevel;
    for (const participant of this.room.remoteParticipants.values()) {
      participant.setVolume(this.mateIds.includes(participant.identity) ? 0 : level);
    }
  }

  // ---- Reports, messages and people ------------------------------------------------------

  /** Every GateReport of the own gate, about 47 a second: meter, speaking and level messages. */
  private onReport(report: GateReport): void {
    for (const listener of this.meterListeners) listener(report);
    this.reportSpeaking(report);
    if (this.mateIds.length === 0 || this.current.status !== 'connected') return;
    this.send(encodeLevel(report, this.current.muted), {
      reliable: false,
      topic: LEVEL_TOPIC,
      destinationIdentities: this.mateIds,
    });
  }

  private reportSpeaking(report: GateReport): void {
    const now = this.deps.now();
    const changed = this.rule.hear(report, this.current.muted, now);
    if (changed) this.refreshPeople();
    if (this.current.status !== 'connected' || !this.rule.takeSend(changed, now)) return;
    this.send(encodeSpeaking(this.rule.selfSpeaking, this.current.muted), {
      reliable: true,
      topic: SPEAKING_TOPIC,
    });
  }

  private send(bytes: Uint8Array<ArrayBuffer>, options: DataPublishOptions): void {
    bestEffort(() => this.room.localParticipant.publishData(bytes, options));
  }

  private onData(payload: Uint8Array, sender: RemoteParticipant | undefined, topic?: string): void {
    // Messages from anyone who is not a remote participant of the room are not read.
    if (!sender) return;
    if (topic === LEVEL_TOPIC && !this.engine) return;
    // A message that does not fit is dropped here without a trace.
    const message = decodeMessage(topic, payload);
    if (!message) return;
    if (message.topic === LEVEL_TOPIC) {
      this.engine?.peer(sender.identity, message.report);
      return;
    }
    const now = this.deps.now();
    const previous = this.reported.get(sender.identity);
    const { speaking, muted } = message;
    this.reported.set(sender.identity, { speaking, muted, at: now });
    // A report that only confirms what is shown renews its time and redraws nothing. A stale
    // previous report is no longer shown, so the fresh one redraws even with the same flags.
    const shown = isFresh(previous, now);
    if (!shown || previous.speaking !== speaking || previous.muted !== muted) {
      this.refreshPeople();
    }
  }

  private refreshPeople(): void {
    const people = buildPeople(this.room.localParticipant, this.room.remoteParticipants.values(), {
      muted: this.current.muted,
      selfSpeaking: this.rule.selfSpeaking,
      reported: this.reported,
      speaking: this.speaking,
      now: this.deps.now(),
    });
    this.set({ people });
  }

  // ---- Microphone, mute and game mode ------------------------------------------------------

  /**
   * Creates the AudioEngine, opens the saved microphone and publishes it. Never rejects. When the
   * conversation ends meanwhile, whatever this made is closed or unpublished again.
   */
  private async startMic(): Promise<void> {
    try {
      const engine = await this.deps.createEngine();
      if (this.ended) {
        engine.close();
        return;
      }
      this.engine = engine;
      engine.onReport = (report) => this.onReport(report);
      engine.setLevel(this.current.settings.micLevel);
      // Overtaken by a pick, the start leaves publishing to the pick.
      if (!(await this.openMic(this.current.settings.micId || null))) return;
      await this.publishMic(engine);
    } catch (error) {
      if (!this.ended) this.micFailed(error);
    }
  }

  /** Publishes the engine's track once, then applies game mode and refreshes. */
  private async publishMic(engine: Engine): Promise<void> {
    if (this.publication || this.publishing) return;
    this.publishing = true;
    let publication: MediaPublication;
    try {
      const local = this.room.localParticipant;
      publication = await local.publishTrack(engine.track, MIC_PUBLISH_OPTIONS);
    } finally {
      this.publishing = false;
    }
    if (this.ended) {
      // Published after the end: it must not outlive the conversation.
      bestEffort(() => this.room.localParticipant.unpublishTrack(engine.track));
      return;
    }
    this.publication = publication;
    this.micTrack = publication.track ?? null;
    await this.applyGameMode();
    if (!this.ended) this.refresh();
  }

  private micFailed(error: unknown): void {
    console.error(error);
    if (this.current.micError === null) this.set({ micError: MIC_START_FAILED });
  }

  /**
   * Opens a microphone (the system default without an id). A saved device that is gone or does
   * not fit falls back to the default. Rejects with the failure, after setting `micError`.
   * Resolves true once the microphone is open; false, having written nothing, when there is no
   * engine, the conversation ended or a later opening overtook this one.
   */
  private async openMic(deviceId: string | null): Promise<boolean> {
    const engine = this.engine;
    if (!engine) return false;
    const call = ++this.micCalls;
    const current = () => this.engine === engine && call === this.micCalls;
    let opened: string | undefined;
    try {
      opened = await engine.setInput(deviceId);
    } catch (error) {
      // Ended or overtaken meanwhile (the engine's AbortError among them): the latest opening,
      // if any, speaks for the microphone, and this one has nothing left to show.
      if (!current()) return false;
      const failure = micFailure(error, Boolean(deviceId));
      if (failure.fallBack) {
        this.saveSetting({ micId: null });
        return this.openMic(null);
      }
      this.set({ micError: failure.message });
      throw error;
    }
    if (!current()) return false;
    this.set({ micError: null });
    if (deviceId && opened) this.saveSetting({ micId: opened });
    return true;
  }

  setMuted(muted: boolean): void {
    this.set({ muted });
    this.rule.speakingReportDue = true;
    this.syncPublishing();
    this.refresh();
  }

  /** The published microphone is muted exactly while the mute switch or game mode is on. */
  private syncPublishing(): void {
    const track = this.micTrack;
    if (!track) return;
    const off = this.current.muted || this.current.settings.gameMode;
    bestEffort(() => (off ? track.mute() : track.unmute()));
  }

  setMic(deviceId: string): void {
    void this.pickMic(deviceId);
  }

  private async pickMic(deviceId: string): Promise<void> {
    const engine = this.engine;
    if (!engine) return;
    try {
      // Overtaken by a later pick, this one leaves publishing to it.
      if (!(await this.openMic(deviceId))) return;
    } catch {
      return; // Its sentence is in `micError` already.
    }
    // A pick while the start runs waits for it: the start publishes, or fails before publishing.
    await this.micStart;
    if (this.engine !== engine) return;
    try {
      await this.publishMic(engine);
    } catch (error) {
      if (!this.ended) this.micFailed(error);
    }
  }

  setOutput(deviceId: string): void {
    this.saveSetting({ outId: deviceId });
    bestEffort(() => this.room.switchActiveDevice('audiooutput', deviceId));
  }

  setMicLevel(level: number): void {
    this.saveSetting({ micLevel: level });
    this.engine?.setLevel(level);
  }

  setOutLevel(level: number): void {
    this.saveSetting({ outLevel: level });
    this.refreshVolumes();
  }

  setGameMode(on: boolean): void {
    const saved = this.current.settings.gameOutId;
    const gameOutId = on ? pickGameOutput(this.current.outputs, saved) : saved;
    this.saveSetting({ gameMode: on, gameOutId });
    void this.applyGameMode();
  }

  setGameOutput(deviceId: string): void {
    this.saveSetting({ gameOutId: deviceId });
    void this.applyGameMode();
  }

  /** Follows the game-mode settings: publication muted, gated microphone on the game output. */
  private async applyGameMode(): Promise<void> {
    this.syncPublishing();
    const engine = this.engine;
    if (!engine) return;
    const call = ++this.gameCalls;
    const { gameMode, gameOutId } = this.current.settings;
    let failed = false;
    try {
      await engine.setGameOutput(gameMode ? gameOutId : null);
    } catch (error) {
      failed = true;
      // A failure that the end of the conversation caused is not worth logging.
      if (this.engine === engine) console.error(error);
    }
    // Only the latest change speaks for the output in use, and nothing after the end.
    if (call !== this.gameCalls || this.engine !== engine) return;
    this.set({ gameError: failed ? GAME_OUTPUT_FAILED : null });
  }
}
