// One participant's peer connection on the server side, in the client's single-connection mode:
// the client always offers, the server answers. The client's send-only sections carry what it
// publishes; its receive-only sections are where the server forwards the others' tracks. Every
// section gets a transceiver of its own, made before werift reads the offer, so that werift
// never pairs a section with another section's transceiver.
import {
  RTCPeerConnection,
  RTP_EXTENSION_URI,
  useAudioLevelIndication,
  useOPUS,
  useSdesMid,
  useVP8,
  type RTCDataChannel,
  type RTCRtpTransceiver,
  type RtpPacket,
} from 'werift';
import { NegotiatedDataChannelID } from '@livekit/protocol';
import { fixAnswer, isLoopbackCandidate, offeredSections, type OfferedSection } from './sdp.ts';

export type ChannelLabel = '_reliable' | '_lossy' | '_data_track';

const CHANNELS: readonly { label: ChannelLabel; id: number; reliable: boolean }[] = [
  { label: '_reliable', id: NegotiatedDataChannelID.NDCI_RELIABLE, reliable: true },
  { label: '_lossy', id: NegotiatedDataChannelID.NDCI_LOSSY, reliable: false },
  { label: '_data_track', id: NegotiatedDataChannelID.NDCI_DATA_TRACK, reliable: false },
];

/** What a section of the client's offer is used for. */
type SectionUse =
  | { use: 'publish'; trackId: string }
  /** A receive-only section not yet given a track; usable for one. */
  | { use: 'free' }
  | { use: 'forward'; trackSid: string; msid: string; answered: boolean }
  /** Used for a track that is gone, or not usable (video, data): answered inactive for good. */
  | { use: 'retired' };

interface Section {
  mid: string;
  kind: string;
  transceiver: RTCRtpTransceiver;
  state: SectionUse;
}

export interface PeerEvents {
  /** A trickled candidate of the server, as RTCIceCandidateInit JSON. */
  candidate(init: string): void;
  /** RTP of a published track, with its audio level (-dBov) when the packet has one. */
  rtp(trackId: string, packet: RtpPacket, level: number | undefined): void;
  data(label: ChannelLabel, bytes: Buffer): void;
}

export interface Answer {
  sdp: string;
  /** mid → track sid of each section that forwards a track. */
  midToTrackId: Record<string, string>;
  /** Send-only sections of the offer: the client's published tracks by their track id (cid). */
  published: { mid: string; trackId: string }[];
  /** Track ids (cids) whose sections the client no longer sends on. */
  unpublished: string[];
}

export class Peer {
  private readonly pc: RTCPeerConnection;
  private readonly sections = new Map<string, Section>();
  private readonly channels = new Map<ChannelLabel, RTCDataChannel>();
  /** Tracks to forward to this participant (track sid → "participant sid|track sid"). */
  private readonly wanted = new Map<string, string>();
  private closed = false;

  constructor(private readonly events: PeerEvents) {
    this.pc = new RTCPeerConnection({
      // ICE lite on loopback only: the server never sends checks of its own and never asks a
      // STUN server for an outside address.
      iceLite: true,
      iceServers: [],
      iceUseIpv6: false,
      iceInterfaceAddresses: { udp4: '127.0.0.1' },
      iceAdditionalHostAddresses: ['127.0.0.1'],
      bundlePolicy: 'max-bundle',
      codecs: { audio: [useOPUS()], video: [useVP8()] },
      headerExtensions: { audio: [useSdesMid(), useAudioLevelIndication()], video: [] },
    });
    this.pc.onIceCandidate.subscribe((candidate) => {
      if (!candidate || !isLoopbackCandidate(candidate.candidate)) return;
      events.candidate(JSON.stringify(candidate.toJSON()));
    });
  }

  /** Asks for a track to be forwarded; it is placed in a section by the next answer. */
  want(trackSid: string, streamId: string): void {
    this.wanted.set(trackSid, streamId);
  }

  /** Stops forwarding a track; its section is answered inactive from the next answer on. */
  unwant(trackSid: string): void {
    this.wanted.delete(trackSid);
    for (const section of this.sections.values()) {
      if (section.state.use === 'forward' && section.state.trackSid === trackSid) {
        section.state = { use: 'retired' };
        section.transceiver.setDirection('inactive');
      }
    }
  }

  /** Tracks wanted that have no section yet. */
  get unplaced(): number {
    return [...this.wanted.keys()].filter((sid) => !this.forwardingSection(sid)).length;
  }

  /** Receive-only sections not yet given a track. */
  get freeSections(): number {
    return [...this.sections.values()].filter((s) => s.state.use === 'free').length;
  }

  private forwardingSection(trackSid: string): Section | undefined {
    for (const section of this.sections.values()) {
      if (section.state.use === 'forward' && section.state.trackSid === trackSid) return section;
    }
    return undefined;
  }

  /** Answers one offer of the client. */
  async answer(offerSdp: string): Promise<Answer> {
    const offered = offeredSections(offerSdp);
    const unpublished: string[] = [];
    for (const section of offered) {
      const known = this.sections.get(section.mid);
      if (!known) this.addSection(section);
      else if (known.state.use === 'publish' && section.direction === 'inactive') {
        unpublished.push(known.state.trackId);
        known.state = { use: 'retired' };
      }
    }
    this.placeWanted();

    await this.pc.setRemoteDescription({ type: 'offer', sdp: offerSdp });
    if (this.channels.size === 0 && offered.some((s) => s.kind === 'application')) this.openChannels();
    const answer = await this.pc.createAnswer();
    await this.pc.setLocalDescription(answer);

    const msids = new Map<string, string>();
    const midToTrackId: Record<string, string> = {};
    const published: { mid: string; trackId: string }[] = [];
    for (const section of this.sections.values()) {
      if (section.state.use === 'forward') {
        section.state.answered = true;
        msids.set(section.mid, section.state.msid);
        midToTrackId[section.mid] = section.state.trackSid;
      } else if (section.state.use === 'publish') {
        published.push({ mid: section.mid, trackId: section.state.trackId });
      }
    }
    const sdp = fixAnswer(this.pc.localDescription!.sdp, { msids });
    return { sdp, midToTrackId, published, unpublished };
  }

  private addSection(offered: OfferedSection): void {
    if (offered.kind !== 'audio' && offered.kind !== 'video') return;
    const publishing = offered.direction === 'sendonly' || offered.direction === 'sendrecv';
    let state: SectionUse;
    if (publishing && offered.kind === 'audio' && offered.trackId) {
      state = { use: 'publish', trackId: offered.trackId };
    } else if (offered.kind === 'audio' && offered.direction === 'recvonly') {
      state = { use: 'free' };
    } else {
      state = { use: 'retired' };
    }
    const direction = state.use === 'publish' ? 'recvonly' : 'inactive';
    // werift would hand a new transceiver the place (and the mid) of one answered inactive;
    // marking them all as used keeps every section on its own transceiver.
    for (const existing of this.pc.getTransceivers()) existing.usedForSender = true;
    const transceiver = this.pc.addTransceiver(offered.kind, { direction });
    transceiver.mid = offered.mid;
    const section: Section = { mid: offered.mid, kind: offered.kind, transceiver, state };
    this.sections.set(offered.mid, section);
    if (state.use === 'publish') {
      const trackId = state.trackId;
      // werift raises a track again on every renegotiation: only the first one is followed.
      let following = false;
      transceiver.onTrack.subscribe((track) => {
        if (following) return;
        following = true;
        track.onReceiveRtp.subscribe((packet, extensions) => {
          const level = extensions?.[RTP_EXTENSION_URI.audioLevelIndication] as
            | { level: number }
            | undefined;
          this.events.rtp(trackId, packet, level?.level);
        });
      });
    }
  }

  /** Gives each wanted track without a section a free receive-only section, in offer order. */
  private placeWanted(): void {
    for (const [trackSid, streamId] of this.wanted) {
      if (this.forwardingSection(trackSid)) continue;
      const free = [...this.sections.values()].find((s) => s.state.use === 'free');
      if (!free) return;
      free.state = { use: 'forward', trackSid, msid: `${streamId} ${trackSid}`, answered: false };
      free.transceiver.setDirection('sendonly');
    }
  }

  private openChannels(): void {
    for (const { label, id, reliable } of CHANNELS) {
      const channel = this.pc.createDataChannel(label, {
        negotiated: true,
        id,
        ordered: reliable,
        ...(reliable ? {} : { maxRetransmits: 0 }),
      });
      channel.onMessage.subscribe((data) => {
        this.events.data(label, typeof data === 'string' ? Buffer.from(data) : Buffer.from(data));
      });
      this.channels.set(label, channel);
    }
  }

  async addCandidate(init: string): Promise<void> {
    let candidate: { candidate?: string; sdpMid?: string; sdpMLineIndex?: number };
    try {
      candidate = JSON.parse(init);
    } catch {
      return;
    }
    // Only loopback: the server must never reach for another address.
    if (!candidate.candidate || !isLoopbackCandidate(candidate.candidate)) return;
    await this.pc.addIceCandidate(candidate).catch(() => {});
  }

  /** Forwards one RTP packet of a track, if this participant has it in an answered section. */
  forward(trackSid: string, packet: Buffer): void {
    const section = this.forwardingSection(trackSid);
    if (!section || section.state.use !== 'forward' || !section.state.answered) return;
    // werift rewrites the packet it sends, so each recipient gets its own copy of the bytes.
    void section.transceiver.sender.sendRtp(packet).catch(() => {});
  }

  /** Sends on the channel with this label; false when it is not open. */
  send(label: ChannelLabel, bytes: Uint8Array): boolean {
    const channel = this.channels.get(label);
    if (!channel || channel.readyState !== 'open') return false;
    try {
      channel.send(Buffer.from(bytes));
      return true;
    } catch {
      return false;
    }
  }

  async close(): Promise<void> {
    if (this.closed) return;
    this.closed = true;
    await this.pc.close().catch(() => {});
  }
}
