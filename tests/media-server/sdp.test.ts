// The server's SDP handling: what it reads of the client's offers and how it mends werift's
// answers for Chromium.
import { describe, expect, it } from 'vitest';
import { fixAnswer, isLoopbackCandidate, offeredSections } from './sdp.ts';

const lines = (...l: string[]) => l.join('\r\n') + '\r\n';

const OFFER = lines(
  'v=0',
  'o=- 1 2 IN IP4 127.0.0.1',
  's=-',
  't=0 0',
  'a=group:BUNDLE 0 1 2 3',
  'm=audio 9 UDP/TLS/RTP/SAVPF 111',
  'a=mid:0',
  'a=recvonly',
  'm=video 0 UDP/TLS/RTP/SAVPF 96',
  'a=mid:1',
  'a=recvonly',
  'm=application 9 UDP/DTLS/SCTP webrtc-datachannel',
  'a=mid:2',
  'm=audio 9 UDP/TLS/RTP/SAVPF 111',
  'a=mid:3',
  'a=msid:stream-1 cid-1',
  'a=sendonly',
);

describe('offered sections', () => {
  it('reads each section with its mid, kind, direction and track id', () => {
    expect(offeredSections(OFFER)).toEqual([
      { mid: '0', kind: 'audio', direction: 'recvonly' },
      // Port 0 is a rejected section, whatever its direction line says.
      { mid: '1', kind: 'video', direction: 'inactive' },
      { mid: '2', kind: 'application', direction: 'sendrecv' },
      { mid: '3', kind: 'audio', direction: 'sendonly', trackId: 'cid-1' },
    ]);
  });

  it('reads an offer with LF line ends the same', () => {
    expect(offeredSections(OFFER.replace(/\r\n/g, '\n'))).toEqual(offeredSections(OFFER));
  });
});

const ANSWER = lines(
  'v=0',
  'o=- 5 0 IN IP4 0.0.0.0',
  's=-',
  't=0 0',
  'a=group:BUNDLE 2',
  'a=msid-semantic:WMS *',
  'm=audio 0 UDP/TLS/RTP/SAVPF 111',
  'a=candidate:1 1 udp 2116026367 127.0.0.1 40000 typ host generation 0',
  'a=candidate:2 1 udp 2116026367 192.0.2.7 40000 typ host generation 0',
  'a=inactive',
  'a=mid:0',
  'a=ssrc:1111 cname:werift',
  'm=audio 9 UDP/TLS/RTP/SAVPF 111',
  'a=sendonly',
  'a=mid:1',
  'a=msid:werift-stream werift-track',
  'a=rtpmap:111 opus/48000/2',
  'a=ssrc:2222 cname:werift',
  'm=application 9 UDP/DTLS/SCTP webrtc-datachannel',
  'a=mid:2',
);

describe('a mended answer', () => {
  const fixed = fixAnswer(ANSWER, { msids: new Map([['1', 'PA_x|TR_y TR_y']]) });
  const sections = fixed.split('m=').slice(1).map((s) => s.split('\r\n'));

  it('keeps every section in the bundle, listed after the timing line', () => {
    const session = fixed.split('\r\n').slice(0, 5);
    expect(session).toEqual(['v=0', 'o=- 5 0 IN IP4 0.0.0.0', 's=-', 't=0 0', 'a=group:BUNDLE 0 1 2']);
  });

  it('turns a rejected section into an inactive one on the discard port, naming no source', () => {
    expect(sections[0]![0]).toBe('audio 9 UDP/TLS/RTP/SAVPF 111');
    expect(sections[0]).toContain('a=inactive');
    expect(sections[0]!.filter((l) => l.startsWith('a=ssrc'))).toEqual([]);
    expect(sections[1]).toContain('a=ssrc:2222 cname:werift');
  });

  it('names the forwarded track in the msid of its section, and only there', () => {
    expect(sections[1]!.filter((l) => l.startsWith('a=msid:'))).toEqual(['a=msid:PA_x|TR_y TR_y']);
    expect(sections[1]).toContain('a=sendonly');
    expect(fixed).not.toContain('werift-track');
  });

  it('offers only loopback candidates', () => {
    expect(fixed).toContain('127.0.0.1 40000');
    expect(fixed).not.toContain('192.0.2.7');
  });

  it('ends every line with CRLF', () => {
    expect(fixed.endsWith('\r\n')).toBe(true);
    expect(fixed.replace(/\r\n/g, '')).not.toMatch(/[\r\n]/);
  });
});

describe('loopback candidates', () => {
  it.each([
    ['candidate:1 1 udp 2122260223 127.0.0.1 5000 typ host', true],
    ['a=candidate:1 1 udp 2122260223 127.0.0.1 5000 typ host', true],
    ['candidate:1 1 UDP 2122260223 127.0.0.1 5000 typ host', true],
    ['candidate:1 1 udp 2122260223 127.0.0.10 5000 typ host', false],
    ['candidate:1 1 udp 2122260223 192.0.2.2 5000 typ host', false],
    ['candidate:1 1 udp 2122260223 fd00::2 5000 typ host', false],
    ['candidate:1 1 udp 2122260223 abc.local 5000 typ host', false],
    ['', false],
  ])('%s → %s', (candidate, loopback) => {
    expect(isLoopbackCandidate(candidate)).toBe(loopback);
  });
});
