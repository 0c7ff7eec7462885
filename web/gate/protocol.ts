// The gate's message protocol: what the page posts to the "gate" worklet and what the worklet
// posts back. Messages are plain records copied across the node's message port; none is answered.
// Levels are dBFS (0 dBFS: a signal whose root mean square is 1.0; -100 stands for silence).

/** What the gate needs to know of the layout and the mute switch. */
export interface GateConfig {
  /** Present room-mates ranked above the local participant, highest first; a part of `mates`. */
  readonly above: readonly string[];
  /** Every present room-mate, in the room's member order; never the local participant. */
  readonly mates: readonly string[];
  /** The local mute switch. */
  readonly muted: boolean;
}

/** One mate's latest report, as the page relays it from that mate's own GateReport. */
export interface PeerReport {
  /** The mate's smoothed level in dBFS, rounded to 0.1 dB by the mate's client. */
  readonly level: number;
  readonly voice: boolean;
  readonly talking: boolean;
  /** The mate's mute switch when it sent the report. */
  readonly muted: boolean;
}

/** The gate's periodic output, posted every 8 render quanta; a record without `type`. */
export interface GateReport {
  /** The smoothed level in dBFS, not rounded. */
  level: number;
  voice: boolean;
  talking: boolean;
  /** Whether the gate passes the audio: the target of its gain. */
  open: boolean;
  /** Whether the gate has room-mates, so its look-ahead delay is in use. */
  shared: boolean;
}

/** Page to worklet: the GateConfig, sent each time the room-mates are worked out again. */
export interface GateConfigMessage extends GateConfig {
  readonly type: 'config';
}

/** Page to worklet: one mate's report; the worklet stamps it with its own clock on arrival. */
export interface PeerMessage {
  readonly type: 'peer';
  readonly id: string;
  readonly report: PeerReport;
}

/** Everything the worklet acts on. */
export type GateMessage = GateConfigMessage | PeerMessage;

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null;
}

function isIdList(value: unknown): value is string[] {
  return Array.isArray(value) && value.every((id) => typeof id === 'string');
}

function decodeReport(value: unknown): PeerReport | null {
  if (!isRecord(value)) return null;
  const { level, voice, talking, muted } = value;
  // A NaN or infinite level would poison the mate's learnt state for good.
  if (typeof level !== 'number' || !Number.isFinite(level)) return null;
  if (typeof voice !== 'boolean' || typeof talking !== 'boolean' || typeof muted !== 'boolean') {
    return null;
  }
  return { level, voice, talking, muted };
}

/**
 * Reads one message that arrived at the worklet. Returns null for anything that is not a
 * well-formed "config" or "peer" message: other types are ignored by design, and a malformed
 * message is dropped here, in this one place, rather than reaching the gate.
 */
export function decodeGateMessage(data: unknown): GateMessage | null {
  if (!isRecord(data)) return null;
  switch (data.type) {
    case 'config': {
      const { above, mates, muted } = data;
      if (!isIdList(above) || !isIdList(mates) || typeof muted !== 'boolean') return null;
      return { type: 'config', above, mates, muted };
    }
    case 'peer': {
      if (typeof data.id !== 'string') return null;
      const report = decodeReport(data.report);
      return report ? { type: 'peer', id: data.id, report } : null;
    }
    default:
      return null;
  }
}
