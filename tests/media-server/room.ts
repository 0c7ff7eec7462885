// A media room: who is in it, what they publish and who gets it, its metadata, its active
// speakers and the routing of data packets. Every participant receives every other
// participant's audio; data goes where its sender addressed it.
import {
  DataPacket,
  DisconnectReason,
  JoinResponse,
  LeaveRequest_Action,
  Room as RoomInfo,
  ServerInfo,
  ServerInfo_Edition,
  SessionDescription,
  SpeakerInfo,
  TrackInfo,
} from '@livekit/protocol';
import {
  destinationsOf,
  recipientsOf,
  stampSender,
  type FaultyDelivery,
  type RoutedPacket,
} from './dataRouting.ts';
import type { ChannelLabel } from './peer.ts';
import { newSid, type ParticipantSession, type SessionRoom } from './session.ts';
import { SpeakerDetector } from './speakers.ts';

/** From this protocol on, the client's data channels are negotiated with fixed ids. */
export const SERVER_PROTOCOL = 18;
const SERVER_VERSION = '1.9.0-tolvany-test';
const SPEAKER_TICK_MS = 300;

/** What a room needs of its server. */
export interface RoomHost {
  readonly delivery: FaultyDelivery;
  readonly dataLog: RoutedPacket[];
  readonly pingIntervalS: number;
  readonly pingTimeoutS: number;
  /** How long a participant whose socket dropped stays in the room, waiting to come back. */
  readonly resumeWindowMs: number;
}

export class Room implements SessionRoom {
  readonly sid = newSid('RM_');
  readonly creationTimeMs = Date.now();
  metadata = '';
  /** The participants in the room, by identity, in order of joining. */
  readonly participants = new Map<string, ParticipantSession>();
  private readonly speakers = new SpeakerDetector();
  private speakerTimer: NodeJS.Timeout | undefined;
  private readonly detachTimers = new Map<ParticipantSession, NodeJS.Timeout>();

  constructor(
    readonly name: string,
    private readonly host: RoomHost,
  ) {}

  info(): RoomInfo {
    const participants = [...this.participants.values()];
    return new RoomInfo({
      sid: this.sid,
      name: this.name,
      metadata: this.metadata,
      creationTime: BigInt(Math.floor(this.creationTimeMs / 1000)),
      creationTimeMs: BigInt(this.creationTimeMs),
      emptyTimeout: 300,
      departureTimeout: 20,
      numParticipants: participants.length,
      numPublishers: participants.filter((p) => p.tracks.size > 0).length,
    });
  }

  /**
   * Takes a participant in: replaces an earlier session of the same identity, sends the join
   * answer, announces the newcomer, and answers the offer that came with the join. With
   * `closeAfterJoin` the socket is cut right after the join answer (a fault).
   */
  async admit(session: ParticipantSession, offer: SessionDescription | undefined, closeAfterJoin = false): Promise<void> {
    const earlier = this.participants.get(session.identity);
    if (earlier) {
      earlier.sendLeave(LeaveRequest_Action.DISCONNECT, DisconnectReason.DUPLICATE_IDENTITY);
      await this.remove(earlier, DisconnectReason.DUPLICATE_IDENTITY);
    }
    const others = [...this.participants.values()];
    this.participants.set(session.identity, session);
    session.send({
      case: 'join',
      value: new JoinResponse({
        room: this.info(),
        participant: session.info(),
        otherParticipants: others.map((other) => other.info()),
        serverVersion: SERVER_VERSION,
        serverInfo: new ServerInfo({
          edition: ServerInfo_Edition.Standard,
          version: SERVER_VERSION,
          protocol: SERVER_PROTOCOL,
          nodeId: 'test-node',
        }),
        pingInterval: this.host.pingIntervalS,
        pingTimeout: this.host.pingTimeoutS,
      }),
    });
    if (closeAfterJoin) {
      // Nobody was told of it yet, so nobody is told of it going.
      this.participants.delete(session.identity);
      await session.close('cut');
      return;
    }
    this.broadcast(session, session);
    if (session.grant.canSubscribe) {
      for (const other of others) {
        for (const track of other.tracks.values()) session.peer.want(track.sid, streamIdOf(other, track));
      }
    }
    this.startSpeakers();
    if (offer) await session.answerOffer(offer);
  }

  /**
   * Takes a participant out and tells the others; `how` says what happens to its own socket:
   * closed cleanly (after a leave sent by the caller) or cut.
   */
  async remove(session: ParticipantSession, reason: DisconnectReason, how: 'clean' | 'cut' = 'clean'): Promise<void> {
    const timer = this.detachTimers.get(session);
    if (timer) clearTimeout(timer);
    this.detachTimers.delete(session);
    if (this.participants.get(session.identity) === session) {
      this.participants.delete(session.identity);
      session.disconnectReason = reason;
      await session.close(how);
      session.bump();
      this.broadcast(session);
      for (const other of this.participants.values()) {
        for (const sid of session.tracks.keys()) other.peer.unwant(sid);
      }
      this.speakers.forget(session.sid);
      if (this.participants.size === 0) this.stopSpeakers();
    } else {
      await session.close(how);
    }
  }

  setMetadata(metadata: string): void {
    this.metadata = metadata;
    const room = this.info();
    for (const participant of this.participants.values()) {
      participant.send({ case: 'roomUpdate', value: { room } });
    }
  }

  /** Sends a participant's info to everyone in the room but `except`. */
  private broadcast(subject: ParticipantSession, except?: ParticipantSession): void {
    const info = subject.info();
    for (const participant of this.participants.values()) {
      if (participant === except) continue;
      participant.send({ case: 'update', value: { participants: [info] } });
    }
  }

  trackPublished(session: ParticipantSession, track: TrackInfo): void {
    session.bump();
    this.broadcast(session);
    for (const other of this.participants.values()) {
      if (other === session || !other.grant.canSubscribe) continue;
      other.peer.want(track.sid, streamIdOf(session, track));
      other.requestSections();
    }
  }

  trackUnpublished(session: ParticipantSession, trackSid: string): void {
    session.tracks.delete(trackSid);
    session.bump();
    this.broadcast(session);
    for (const other of this.participants.values()) other.peer.unwant(trackSid);
  }

  infoChanged(session: ParticipantSession): void {
    session.bump();
    this.broadcast(session);
  }

  rtp(session: ParticipantSession, trackSid: string, packet: Buffer, level: number | undefined): void {
    for (const other of this.participants.values()) {
      if (other !== session) other.peer.forward(trackSid, packet);
    }
    if (level !== undefined) this.speakers.add(session.sid, level);
  }

  data(session: ParticipantSession, label: ChannelLabel, bytes: Buffer): void {
    // The data-track channel carries no data packets; nothing the client uses goes there.
    if (label === '_data_track' || this.participants.get(session.identity) !== session) return;
    let packet: DataPacket;
    try {
      packet = DataPacket.fromBinary(new Uint8Array(bytes));
    } catch {
      return;
    }
    const reliable = label === '_reliable';
    const destinations = destinationsOf(packet);
    const to = recipientsOf(session.identity, destinations, [...this.participants.keys()]);
    const user = packet.value.case === 'user' ? packet.value.value : undefined;
    const topic = user?.topic;
    const id = this.host.dataLog.length;
    this.host.dataLog.push({
      id,
      from: session.identity,
      to,
      destinations,
      topic,
      reliable,
      payload: user?.payload ?? new Uint8Array(),
      at: Date.now(),
    });
    const out = stampSender(packet, session.identity, session.sid, reliable).toBinary();
    for (const identity of to) {
      this.host.delivery.deliver({
        id,
        from: session.identity,
        to: identity,
        topic,
        reliable,
        // Looked up when it goes out: a delayed packet reaches whoever has the identity then.
        send: () => this.participants.get(identity)?.peer.send(label, out),
      });
    }
  }

  left(session: ParticipantSession): void {
    void this.remove(session, DisconnectReason.CLIENT_INITIATED);
  }

  detached(session: ParticipantSession): void {
    if (this.participants.get(session.identity) !== session) return;
    // The participant stays while it may come back; a new session of its identity replaces it.
    this.detachTimers.set(
      session,
      setTimeout(() => void this.remove(session, DisconnectReason.UNKNOWN_REASON), this.host.resumeWindowMs),
    );
  }

  private startSpeakers(): void {
    if (this.speakerTimer) return;
    this.speakerTimer = setInterval(() => {
      const changes = this.speakers.tick();
      if (changes.length === 0) return;
      const speakers = changes.map((change) => new SpeakerInfo(change));
      for (const participant of this.participants.values()) {
        participant.send({ case: 'speakersChanged', value: { speakers } });
      }
    }, SPEAKER_TICK_MS);
  }

  private stopSpeakers(): void {
    clearInterval(this.speakerTimer);
    this.speakerTimer = undefined;
  }

  /** Ends every session and timer of the room. */
  async close(): Promise<void> {
    this.stopSpeakers();
    for (const timer of this.detachTimers.values()) clearTimeout(timer);
    this.detachTimers.clear();
    const sessions = [...this.participants.values()];
    this.participants.clear();
    await Promise.all(sessions.map((session) => session.close('cut')));
  }
}

/** The stream id of a forwarded track, which tells the client whose track it is. */
function streamIdOf(owner: ParticipantSession, track: TrackInfo): string {
  return `${owner.sid}|${track.sid}`;
}
