// One participant in a room: its signalling socket, its peer connection and what it publishes.
// Requests are taken in the order they arrive; offers are answered one at a time.
import {
  AddTrackRequest,
  DisconnectReason,
  LeaveRequest,
  LeaveRequest_Action,
  ParticipantInfo,
  ParticipantInfo_State,
  ParticipantPermission,
  Pong,
  SessionDescription,
  SignalRequest,
  SignalResponse,
  SignalTarget,
  TrackInfo,
  TrackSource,
  TrackType,
} from '@livekit/protocol';
import type { WebSocket } from 'ws';
import { Peer, type ChannelLabel } from './peer.ts';
import { SPEAKING_THRESHOLD_DBOV } from './speakers.ts';

/** A server message, as its fields (the protobuf classes are made from them). */
export type SignalMessage = NonNullable<ConstructorParameters<typeof SignalResponse>[0]>['message'];

/** The RTP packets of a track that reached the server, and those whose level is speech. */
export interface ReceivedAudio {
  packets: number;
  /** Packets whose audio level is above the speaking threshold. */
  voiced: number;
}

/** Who the access token says the participant is, and what it may do. */
export interface Grant {
  identity: string;
  name: string;
  metadata: string;
  room: string;
  canPublish: boolean;
  canSubscribe: boolean;
  canPublishData: boolean;
}

/** What a session needs of its room. */
export interface SessionRoom {
  /** A track of this session went live (its section arrived in an offer). */
  trackPublished(session: ParticipantSession, track: TrackInfo): void;
  trackUnpublished(session: ParticipantSession, trackSid: string): void;
  /** The session's own info changed (a mute): tell everyone. */
  infoChanged(session: ParticipantSession): void;
  rtp(session: ParticipantSession, trackSid: string, packet: Buffer, level: number | undefined): void;
  data(session: ParticipantSession, label: ChannelLabel, bytes: Buffer): void;
  /** The participant left on its own (a leave request). */
  left(session: ParticipantSession): void;
  /** The signalling socket closed without a leave. */
  detached(session: ParticipantSession): void;
}

let counter = 0;
/** A unique id with the given prefix ("PA_", "TR_", "RM_"), as the server's sids look. */
export function newSid(prefix: string): string {
  counter += 1;
  return `${prefix}${counter.toString(36).padStart(8, '0')}`;
}

export class ParticipantSession {
  readonly sid = newSid('PA_');
  readonly joinedAtMs = Date.now();
  state = ParticipantInfo_State.ACTIVE;
  disconnectReason = DisconnectReason.UNKNOWN_REASON;
  /** Grows with every change others are told of. */
  private version = 1;
  /** Live published tracks, by track sid. */
  readonly tracks = new Map<string, TrackInfo>();
  /** What arrived of each published track, by track sid: for tests to read. */
  readonly received = new Map<string, ReceivedAudio>();
  /** Tracks announced with addTrack whose section has not arrived yet, by cid. */
  private readonly announced = new Map<string, TrackInfo>();
  /** The cid of each live track's section, by track sid. */
  private readonly cids = new Map<string, string>();
  readonly peer: Peer;
  private negotiation: Promise<void> = Promise.resolve();
  /** A request for more sections is out and no offer has come since. */
  private sectionsRequested = false;
  private socketOpen: boolean;

  constructor(
    readonly grant: Grant,
    readonly clientProtocol: number,
    private socket: WebSocket,
    private readonly room: SessionRoom,
    /** Cut the socket when the client first announces a track (a fault). */
    private cutAtPublish = false,
  ) {
    this.socketOpen = true;
    this.peer = new Peer({
      candidate: (candidateInit) =>
        this.send({ case: 'trickle', value: { candidateInit, target: SignalTarget.PUBLISHER } }),
      rtp: (cid, packet, level) => {
        const sid = this.trackSidOf(cid);
        if (!sid) return;
        const received = this.received.get(sid) ?? { packets: 0, voiced: 0 };
        received.packets += 1;
        if (level !== undefined && -level > SPEAKING_THRESHOLD_DBOV) received.voiced += 1;
        this.received.set(sid, received);
        room.rtp(this, sid, packet.serialize(), level);
      },
      data: (label, bytes) => room.data(this, label, bytes),
    });
    socket.on('message', (data: Buffer, isBinary: boolean) => {
      if (!isBinary) return;
      let request: SignalRequest;
      try {
        request = SignalRequest.fromBinary(new Uint8Array(data));
      } catch {
        return;
      }
      this.handle(request);
    });
    socket.on('close', () => {
      const wasOpen = this.socketOpen;
      this.socketOpen = false;
      if (wasOpen && this.state === ParticipantInfo_State.ACTIVE) room.detached(this);
    });
  }

  get identity(): string {
    return this.grant.identity;
  }

  get active(): boolean {
    return this.state === ParticipantInfo_State.ACTIVE;
  }

  info(): ParticipantInfo {
    return new ParticipantInfo({
      sid: this.sid,
      identity: this.grant.identity,
      name: this.grant.name,
      metadata: this.grant.metadata,
      state: this.state,
      tracks: [...this.tracks.values()].map((t) => t.clone()),
      joinedAt: BigInt(Math.floor(this.joinedAtMs / 1000)),
      joinedAtMs: BigInt(this.joinedAtMs),
      version: this.version,
      permission: new ParticipantPermission({
        canPublish: this.grant.canPublish,
        canSubscribe: this.grant.canSubscribe,
        canPublishData: this.grant.canPublishData,
      }),
      isPublisher: this.tracks.size > 0,
      clientProtocol: this.clientProtocol,
      disconnectReason: this.disconnectReason,
    });
  }

  /** Marks a change others must be told of. */
  bump(): void {
    this.version += 1;
  }

  send(message: SignalMessage): void {
    if (!this.socketOpen) return;
    this.socket.send(new SignalResponse({ message }).toBinary());
  }

  /** Answers an offer in turn; later offers wait for earlier ones. */
  answerOffer(offer: SessionDescription): Promise<void> {
    this.negotiation = this.negotiation.then(() => this.answer(offer)).catch((error: unknown) => {
      console.error(`media server: answering ${this.identity} failed:`, error);
    });
    return this.negotiation;
  }

  private async answer(offer: SessionDescription): Promise<void> {
    if (!this.active) return;
    this.sectionsRequested = false;
    const answer = await this.peer.answer(offer.sdp);
    for (const cid of answer.unpublished) {
      const sid = this.trackSidOf(cid);
      if (sid) this.room.trackUnpublished(this, sid);
    }
    const fresh: TrackInfo[] = [];
    for (const { mid, trackId } of answer.published) {
      const track = this.announced.get(trackId);
      if (!track) continue;
      this.announced.delete(trackId);
      track.mid = mid;
      this.tracks.set(track.sid, track);
      this.cids.set(track.sid, trackId);
      fresh.push(track);
    }
    if (!this.active) return;
    this.send({
      case: 'answer',
      value: new SessionDescription({
        type: 'answer',
        sdp: answer.sdp,
        id: offer.id,
        midToTrackId: answer.midToTrackId,
      }),
    });
    for (const track of fresh) this.room.trackPublished(this, track);
    this.requestSections();
  }

  /**
   * Asks the client for the sections its wanted tracks still lack. The client then adds them and
   * offers again; it offers even when none is missing, which places tracks in free sections.
   */
  requestSections(): void {
    const missing = this.peer.unplaced;
    if (missing === 0 || this.sectionsRequested || !this.active) return;
    this.sectionsRequested = true;
    this.send({
      case: 'mediaSectionsRequirement',
      value: { numAudios: Math.max(0, missing - this.peer.freeSections), numVideos: 0 },
    });
  }

  private trackSidOf(cid: string): string | undefined {
    for (const [sid, trackCid] of this.cids) if (trackCid === cid) return sid;
    return undefined;
  }

  private handle(request: SignalRequest): void {
    const message = request.message;
    switch (message.case) {
      case 'offer':
        void this.answerOffer(message.value);
        break;
      case 'trickle':
        void this.peer.addCandidate(message.value.candidateInit);
        break;
      case 'addTrack':
        this.addTrack(message.value);
        break;
      case 'mute':
        this.mute(message.value.sid, message.value.muted);
        break;
      case 'ping':
        this.send({ case: 'pong', value: BigInt(Date.now()) });
        break;
      case 'pingReq':
        this.send({
          case: 'pongResp',
          value: new Pong({ lastPingTimestamp: message.value.timestamp, timestamp: BigInt(Date.now()) }),
        });
        break;
      case 'leave':
        this.room.left(this);
        break;
      default:
        // Subscriptions, track settings and the rest: the server keeps its own simple policy.
        break;
    }
  }

  private addTrack(request: AddTrackRequest): void {
    if (this.cutAtPublish) {
      this.cutAtPublish = false;
      // The socket just goes; the room then treats it as any dropped connection.
      this.socket.terminate();
      return;
    }
    if (!this.grant.canPublish || request.type !== TrackType.AUDIO) {
      // Video is not forwarded by this server; the client only publishes its microphone.
      return;
    }
    const track = new TrackInfo({
      sid: newSid('TR_'),
      type: TrackType.AUDIO,
      name: request.name,
      source: request.source === TrackSource.UNKNOWN ? TrackSource.MICROPHONE : request.source,
      muted: request.muted,
      mimeType: 'audio/opus',
      disableDtx: request.disableDtx,
      stereo: request.stereo,
      disableRed: true,
      stream: request.stream,
    });
    this.announced.set(request.cid, track);
    this.send({ case: 'trackPublished', value: { cid: request.cid, track } });
  }

  private mute(trackSid: string, muted: boolean): void {
    const track = this.tracks.get(trackSid) ?? [...this.announced.values()].find((t) => t.sid === trackSid);
    if (!track || track.muted === muted) return;
    track.muted = muted;
    if (this.tracks.has(trackSid)) this.room.infoChanged(this);
  }

  /** Tells the client to leave (or to join again) and closes the socket. */
  sendLeave(action: LeaveRequest_Action, reason: DisconnectReason): void {
    this.send({
      case: 'leave',
      value: new LeaveRequest({ action, reason, canReconnect: action !== LeaveRequest_Action.DISCONNECT }),
    });
  }

  /** Ends the session: the socket (closed cleanly, or cut) and the peer connection. */
  async close(how: 'clean' | 'cut' = 'clean'): Promise<void> {
    this.state = ParticipantInfo_State.DISCONNECTED;
    if (this.socketOpen) {
      this.socketOpen = false;
      if (how === 'cut') this.socket.terminate();
      else this.socket.close(1000);
    }
    await this.peer.close();
  }
}
