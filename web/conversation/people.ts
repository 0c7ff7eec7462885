// The people list as the conversation screen shows it, and what is read for it from the
// participants' metadata and from their speaking messages.
import type { MediaParticipant } from './mediaRoom.ts';

/** One participant as the conversation screen shows it. */
export interface Person {
  /** The participant's identity: the user id of layout `members`. */
  readonly id: string;
  readonly name: string;
  readonly avatarUrl: string | null;
  readonly isMe: boolean;
  readonly muted: boolean;
  readonly speaking: boolean;
}

/** The last speaking message of a participant, stamped on arrival with the page clock. */
export interface SpeakingReport {
  readonly speaking: boolean;
  readonly muted: boolean;
  readonly at: number;
}

/** A speaking report overrides the media server's view of its sender for this long. */
export const REPORT_FRESH_MS = 5_000;

export function isFresh(report: SpeakingReport | undefined, now: number): report is SpeakingReport {
  return report !== undefined && now - report.at < REPORT_FRESH_MS;
}

export function displayName(name: string | undefined): string {
  return name || 'Someone';
}

/**
 * The picture address in ParticipantMetadata (a JSON object with `avatarUrl`); null when it is
 * missing or not a string, and when the text does not parse. An empty text counts as "{}".
 */
export function avatarFromMetadata(metadata: string | undefined): string | null {
  try {
    const value: unknown = JSON.parse(metadata || '{}');
    if (typeof value !== 'object' || value === null) return null;
    const url = (value as Record<string, unknown>).avatarUrl;
    return typeof url === 'string' ? url : null;
  } catch {
    // A picture that cannot be read is simply not shown.
    return null;
  }
}

/** What the people list is built from besides the participants themselves. */
export interface PeopleSources {
  /** The own mute switch and speaking flag. */
  readonly muted: boolean;
  readonly selfSpeaking: boolean;
  /** The last speaking message of each remote participant. */
  readonly reported: ReadonlyMap<string, SpeakingReport>;
  /** The media server's active speakers. */
  readonly speaking: ReadonlySet<string>;
  readonly now: number;
}

/** A fresh speaking message of the participant decides; else the media server's active speakers. */
export function isHeard(id: string, sources: PeopleSources): boolean {
  const report = sources.reported.get(id);
  return isFresh(report, sources.now) ? report.speaking : sources.speaking.has(id);
}

/** A fresh speaking message decides; else the microphone state (none counts as muted). */
export function isMuted(participant: MediaParticipant, sources: PeopleSources): boolean {
  const report = sources.reported.get(participant.identity);
  return isFresh(report, sources.now) ? report.muted : !participant.isMicrophoneEnabled;
}

/** The own Person first, then one for each remote participant in the given order. */
export function buildPeople(
  local: MediaParticipant,
  remotes: Iterable<MediaParticipant>,
  sources: PeopleSources,
): Person[] {
  const people: Person[] = [
    {
      id: local.identity,
      name: displayName(local.name),
      avatarUrl: avatarFromMetadata(local.metadata),
      isMe: true,
      muted: sources.muted,
      speaking: sources.selfSpeaking,
    },
  ];
  for (const participant of remotes) {
    people.push({
      id: participant.identity,
      name: displayName(participant.name),
      avatarUrl: avatarFromMetadata(participant.metadata),
      isMe: false,
      muted: isMuted(participant, sources),
      speaking: isHeard(participant.identity, sources),
    });
  }
  return people;
}
