// Reading the client's offers and mending werift's answers, as SDP text. werift gets the transport
// right but not what Chromium needs of a media server's answer in one bundle, so the answer is
// rewritten here: every section stays in the bundle on the discard port, each forwarded track
// names its participant and track, and only loopback candidates are offered.

export type Direction = 'sendrecv' | 'sendonly' | 'recvonly' | 'inactive';

/** One m= section of an offer, as the server needs to know it. */
export interface OfferedSection {
  mid: string;
  kind: string;
  /** The direction as the client (the offerer) states it. */
  direction: Direction;
  /** The track id of the section's first a=msid line (the client's track cid), if any. */
  trackId?: string;
}

const DIRECTIONS: readonly Direction[] = ['sendrecv', 'sendonly', 'recvonly', 'inactive'];

/** The session part (before the first m= line) and the sections, each as its lines. */
function split(sdp: string): { session: string[]; sections: string[][] } {
  const lines = sdp.split(/\r?\n/).filter((line) => line !== '');
  const session: string[] = [];
  const sections: string[][] = [];
  for (const line of lines) {
    if (line.startsWith('m=')) sections.push([line]);
    else if (sections.length > 0) sections.at(-1)!.push(line);
    else session.push(line);
  }
  return { session, sections };
}

function join(session: string[], sections: string[][]): string {
  return [...session, ...sections.flat()].join('\r\n') + '\r\n';
}

function attribute(section: string[], name: string): string | undefined {
  const prefix = `a=${name}:`;
  return section.find((line) => line.startsWith(prefix))?.slice(prefix.length);
}

function directionOf(section: string[]): Direction {
  for (const line of section) {
    const value = line.slice(2) as Direction;
    if (line.startsWith('a=') && DIRECTIONS.includes(value)) return value;
  }
  return 'sendrecv';
}

/** The offer's sections in order; a section with port 0 counts as inactive. */
export function offeredSections(sdp: string): OfferedSection[] {
  return split(sdp).sections.map((section) => {
    const [kind = '', port = ''] = section[0]!.slice(2).split(' ');
    const msid = attribute(section, 'msid');
    const trackId = msid?.split(' ')[1];
    return {
      mid: attribute(section, 'mid') ?? '',
      kind,
      direction: port === '0' ? 'inactive' : directionOf(section),
      ...(trackId ? { trackId } : {}),
    };
  });
}

export interface AnswerFixes {
  /** mid → the msid value ("<stream id> <track id>") of a section that forwards a track. */
  msids: ReadonlyMap<string, string>;
}

const LOOPBACK_CANDIDATE = /^a=candidate:\S+ \d+ \S+ \d+ 127\.0\.0\.1 /i;

/** True for an ICE candidate line (or the candidate text of a trickle) on 127.0.0.1. */
export function isLoopbackCandidate(candidate: string): boolean {
  const line = candidate.startsWith('a=') ? candidate : `a=${candidate}`;
  return LOOPBACK_CANDIDATE.test(line);
}

/**
 * Rewrites an answer so that Chromium takes it in one bundle: a rejected section (port 0) becomes
 * an inactive one on the discard port, every section is listed in the BUNDLE group, a forwarding
 * section carries the given msid, and candidates other than loopback ones are dropped.
 */
export function fixAnswer(sdp: string, fixes: AnswerFixes): string {
  const { session, sections } = split(sdp);
  const mids: string[] = [];
  const fixed = sections.map((section) => {
    const mid = attribute(section, 'mid');
    if (mid !== undefined) mids.push(mid);
    const [media, port, ...rest] = section[0]!.split(' ');
    const msid = mid === undefined ? undefined : fixes.msids.get(mid);
    let lines = section.slice(1).filter((line) => {
      if (line.startsWith('a=candidate:')) return isLoopbackCandidate(line);
      // The msid of a forwarding section is set below; werift's own one names nothing we know.
      if (line.startsWith('a=msid:')) return false;
      return true;
    });
    if (port === '0') {
      // A section that sends nothing names no source: Chromium refuses an answer whose section,
      // turned inactive, still names the source it carried ("Failed to set up audio demuxing").
      lines = lines
        .filter((line) => !line.startsWith('a=ssrc:') && !line.startsWith('a=ssrc-group:'))
        .map((line) => (line.startsWith('a=') && DIRECTIONS.includes(line.slice(2) as Direction) ? 'a=inactive' : line));
    }
    if (msid !== undefined) {
      const at = lines.findIndex((line) => line.startsWith('a=mid:'));
      lines.splice(at + 1, 0, `a=msid:${msid}`);
    }
    return [[media, port === '0' ? '9' : port, ...rest].join(' '), ...lines];
  });
  const otherSession = session.filter((line) => !line.startsWith('a=group:BUNDLE'));
  const bundle = mids.length > 0 ? [`a=group:BUNDLE ${mids.join(' ')}`] : [];
  // The group belongs among the session attributes, after the timing line.
  const timing = otherSession.findIndex((line) => line.startsWith('t='));
  otherSession.splice(timing + 1, 0, ...bundle);
  return join(otherSession, fixed);
}
