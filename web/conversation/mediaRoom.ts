// The part of LiveKit's Room that a Conversation uses, and the factory that makes the real one.
// The Conversation depends on this narrow shape, so tests hand it a fake room; the compiler
// checks below that the library's Room has the shape.
import {
  Room,
  type DataPublishOptions,
  type RoomEventCallbacks,
  type TrackPublishOptions,
} from 'livekit-client';

/** What the Conversation reads of any participant, local or remote. */
export interface MediaParticipant {
  /** The user id that layout `members` use. */
  readonly identity: string;
  readonly name?: string | undefined;
  /** ParticipantMetadata: a JSON object with `avatarUrl`, written by the service. */
  readonly metadata?: string | undefined;
  /** True while the participant has a microphone publication that is not muted. */
  readonly isMicrophoneEnabled: boolean;
}

export interface MediaRemoteParticipant extends MediaParticipant {
  /** Playback volume of the participant's microphone, 0 to 1; kept for tracks subscribed later. */
  setVolume(volume: number): void;
}

/** The own published microphone track: muting it sends silence and tells the server. */
export interface MediaMicTrack {
  mute(): Promise<unknown>;
  unmute(): Promise<unknown>;
}

/**
 * The publication of the own microphone. After a full reconnect the library publishes the same
 * track again under a new publication and takes it from this one (`track` becomes undefined).
 */
export interface MediaPublication {
  readonly track?: MediaMicTrack | undefined;
}

export interface MediaLocalParticipant extends MediaParticipant {
  publishData(data: Uint8Array<ArrayBuffer>, options: DataPublishOptions): Promise<void>;
  publishTrack(track: MediaStreamTrack, options: TrackPublishOptions): Promise<MediaPublication>;
  unpublishTrack(track: MediaStreamTrack): Promise<unknown>;
}

export interface MediaRoom {
  readonly localParticipant: MediaLocalParticipant;
  /** Identity to participant, in the order in which the participants became known. */
  readonly remoteParticipants: ReadonlyMap<string, MediaRemoteParticipant>;
  /** RoomMetadata as the server holds it; empty or absent when there is none. */
  readonly metadata: string | undefined;
  on<E extends keyof RoomEventCallbacks>(event: E, listener: RoomEventCallbacks[E]): unknown;
  connect(url: string, token: string): Promise<void>;
  disconnect(): Promise<void>;
  startAudio(): Promise<void>;
  switchActiveDevice(kind: MediaDeviceKind, deviceId: string): Promise<unknown>;
}

/** The production room: the library's defaults except adaptive stream and dynacast, both off. */
export function createMediaRoom(): MediaRoom {
  return new Room({ adaptiveStream: false, dynacast: false });
}
