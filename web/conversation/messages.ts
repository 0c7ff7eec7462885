// The two data messages that participants exchange over the media room: level reports between
// room-mates ("lvl") and speaking reports to everybody ("spk"). Both travel as the UTF-8 bytes
// of compact JSON with one-letter keys in a fixed order and flags as the numbers 0 and 1.
import type { GateReport, PeerReport } from '../gate/protocol.ts';

export const LEVEL_TOPIC = 'lvl';
export const SPEAKING_TOPIC = 'spk';

type Flag = 0 | 1;

/** A gate report for the sender's room-mates; sent unreliably, only to them. */
export interface LevelMessage {
  /** Level in dBFS, rounded to 0.1 dB. */
  l: number;
  v: Flag;
  t: Flag;
  /** The sender's mute switch. */
  m: Flag;
}

/** Whether the sender's voice goes out now, and its mute switch; sent reliably to everybody. */
export interface SpeakingMessage {
  s: Flag;
  m: Flag;
}

/** A received message that fits its topic. */
export type DataMessage =
  | { readonly topic: typeof LEVEL_TOPIC; readonly report: PeerReport }
  | { readonly topic: typeof SPEAKING_TOPIC; readonly speaking: boolean; readonly muted: boolean };

const encoder = new TextEncoder();
// fatal: bytes that are not UTF-8 are refused rather than read with replacement characters.
const decoder = new TextDecoder('utf-8', { fatal: true });

function flag(value: boolean): Flag {
  return value ? 1 : 0;
}

/** Level × 10 to the nearest integer, a half upward (toward +∞), divided by 10. */
export function roundLevel(level: number): number {
  return Math.round(level * 10) / 10;
}

export function encodeLevel(report: GateReport, muted: boolean): Uint8Array<ArrayBuffer> {
  const message: LevelMessage = {
    l: roundLevel(report.level),
    v: flag(report.voice),
    t: flag(report.talking),
    m: flag(muted),
  };
  return encoder.encode(JSON.stringify(message));
}

export function encodeSpeaking(speaking: boolean, muted: boolean): Uint8Array<ArrayBuffer> {
  const message: SpeakingMessage = { s: flag(speaking), m: flag(muted) };
  return encoder.encode(JSON.stringify(message));
}

/**
 * Reads one received data message. Returns null for everything that does not fit: another
 * topic, bytes that are not UTF-8 JSON, a value that is not a JSON object, and a level message
 * without a numeric level (which would otherwise reach the gate's learning). A flag counts as
 * true only as the number 1.
 */
export function decodeMessage(
  topic: string | undefined,
  payload: Uint8Array,
): DataMessage | null {
  if (topic !== LEVEL_TOPIC && topic !== SPEAKING_TOPIC) return null;
  let value: unknown;
  try {
    value = JSON.parse(decoder.decode(payload));
  } catch {
    return null;
  }
  if (typeof value !== 'object' || value === null || Array.isArray(value)) return null;
  const fields = value as Record<string, unknown>;
  if (topic === SPEAKING_TOPIC) {
    return { topic, speaking: fields.s === 1, muted: fields.m === 1 };
  }
  if (typeof fields.l !== 'number') return null;
  const { l: level, v, t, m } = fields;
  return { topic, report: { level, voice: v === 1, talking: t === 1, muted: m === 1 } };
}
