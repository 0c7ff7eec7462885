// What the browser itself says about a page's media, for the end-to-end tests: an init script
// that records every microphone capture, audio context and peer connection the page makes, and
// readers for what is left of them, for the playing audio elements and for the received audio.
import type { Page } from 'playwright-core';

/** The record the init script keeps in the page. */
interface MediaRecord {
  captures: MediaStreamTrack[];
  contexts: AudioContext[];
  connections: RTCPeerConnection[];
  /** Received track id → the id of the stream it came in (the server's "participant|track"). */
  streamOfTrack: Map<string, string>;
}

/**
 * Runs in the page before any of its scripts (Playwright's init script): wraps getUserMedia,
 * AudioContext and RTCPeerConnection so that each capture, context and connection is recorded.
 * Self-contained, since Playwright sends it to the page as source text.
 */
export function recordPageMedia(): void {
  const record: MediaRecord = {
    captures: [],
    contexts: [],
    connections: [],
    streamOfTrack: new Map(),
  };
  (window as unknown as { __media: MediaRecord }).__media = record;
  const devices = navigator.mediaDevices;
  if (devices) {
    const getUserMedia = devices.getUserMedia.bind(devices);
    devices.getUserMedia = async (constraints) => {
      const stream = await getUserMedia(constraints);
      record.captures.push(...stream.getTracks());
      return stream;
    };
  }
  const PlatformAudioContext = window.AudioContext;
  window.AudioContext = class extends PlatformAudioContext {
    constructor(options?: AudioContextOptions) {
      super(options);
      record.contexts.push(this);
    }
  };
  const PlatformPeerConnection = window.RTCPeerConnection;
  window.RTCPeerConnection = class extends PlatformPeerConnection {
    constructor(configuration?: RTCConfiguration) {
      super(configuration);
      record.connections.push(this);
      this.addEventListener('track', (event) => {
        const stream = event.streams[0];
        if (stream) record.streamOfTrack.set(event.track.id, stream.id);
      });
    }
  };
}

/** What of the page's media is still alive. */
export interface MediaLeft {
  /** Microphone captures whose track is still live. */
  liveCaptures: number;
  /** Audio contexts not closed. */
  openContexts: number;
  /**
   * Peer connections not closed that got as far as connecting. (After a failed join the client
   * library leaves the connection it prepared for the join open but never used: not counted.)
   */
  openConnections: number;
  /** Senders of open connections that still carry a live track: a publication. */
  liveSenders: number;
}

export function mediaLeft(page: Page): Promise<MediaLeft> {
  return page.evaluate(() => {
    const record = (window as unknown as { __media: MediaRecord }).__media;
    const open = record.connections.filter((pc) => pc.signalingState !== 'closed');
    const used = open.filter((pc) => pc.connectionState !== 'new');
    return {
      liveCaptures: record.captures.filter((track) => track.readyState === 'live').length,
      openContexts: record.contexts.filter((ctx) => ctx.state !== 'closed').length,
      openConnections: used.length,
      liveSenders: open
        .flatMap((pc) => pc.getSenders())
        .filter((sender) => sender.track?.readyState === 'live').length,
    };
  });
}

/** How many microphone captures the page made so far. */
export function captureCount(page: Page): Promise<number> {
  return page.evaluate(() => (window as unknown as { __media: MediaRecord }).__media.captures.length);
}

/** One audio element of the page that plays a received track. */
export interface PlayingElement {
  /** The server's "participant sid|track sid" of the track it plays. */
  stream: string | undefined;
  volume: number;
  paused: boolean;
}

export function playingElements(page: Page): Promise<PlayingElement[]> {
  return page.evaluate(() => {
    const record = (window as unknown as { __media: MediaRecord }).__media;
    return [...document.querySelectorAll('audio')].map((element) => {
      const source = element.srcObject;
      const track = source instanceof MediaStream ? source.getAudioTracks()[0] : undefined;
      return {
        stream: track ? record.streamOfTrack.get(track.id) : undefined,
        volume: element.volume,
        paused: element.paused,
      };
    });
  });
}

/** The audio received on one track so far (the inbound RTP statistics). */
export interface InboundAudio {
  stream: string | undefined;
  /** The energy of the decoded audio, as the browser sums it (seconds × amplitude²). */
  totalAudioEnergy: number;
  totalSamplesDuration: number;
  packetsReceived: number;
}

export function inboundAudio(page: Page): Promise<InboundAudio[]> {
  return page.evaluate(async () => {
    const record = (window as unknown as { __media: MediaRecord }).__media;
    const found: InboundAudio[] = [];
    for (const pc of record.connections) {
      if (pc.signalingState === 'closed') continue;
      const stats = await pc.getStats();
      stats.forEach((entry: Record<string, unknown>) => {
        if (entry.type !== 'inbound-rtp' || entry.kind !== 'audio') return;
        found.push({
          stream: record.streamOfTrack.get(String(entry.trackIdentifier)),
          totalAudioEnergy: Number(entry.totalAudioEnergy ?? 0),
          totalSamplesDuration: Number(entry.totalSamplesDuration ?? 0),
          packetsReceived: Number(entry.packetsReceived ?? 0),
        });
      });
    }
    return found;
  });
}
