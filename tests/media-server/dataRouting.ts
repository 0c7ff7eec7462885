// How the server routes a data packet: who receives it, what it carries of its sender, and the
// faults a test can put on the way (delay, duplicate, reorder). Plain logic with timers, no
// sockets, so its rules are tested on their own.
import { DataPacket, DataPacket_Kind } from '@livekit/protocol';

/** Which packets a fault applies to; an absent field matches every packet. */
export interface DataMatch {
  topic?: string;
  /** Sender identity. */
  from?: string;
  /** Recipient identity. */
  to?: string;
  reliable?: boolean;
}

/**
 * A fault on the way from the server to one recipient. Each packet takes the first fault whose
 * `match` fits it.
 */
export interface DataFault {
  match?: DataMatch;
  /** Hold each matching packet this long before it goes out. */
  delayMs?: number;
  /** Send each matching packet twice. */
  duplicate?: boolean;
  /** Send matching packets not at all. */
  drop?: boolean;
  /**
   * Swap matching packets in pairs on each link: one is held until the next one has gone out. A
   * held packet with no successor goes out after `reorderWaitMs` (default 1 s), so nothing is lost.
   */
  reorder?: boolean;
  reorderWaitMs?: number;
}

/** One packet as the server forwarded it: the record tests read. */
export interface RoutedPacket {
  /** Its place in the server's data log. */
  id: number;
  from: string;
  /** The identities it went to. */
  to: string[];
  /** The destinations the sender named; empty for everybody. */
  destinations: string[];
  topic: string | undefined;
  reliable: boolean;
  /** The user payload (empty for packets that carry something else). */
  payload: Uint8Array;
  /** Date.now() when the server received it. */
  at: number;
}

/**
 * The recipients of a packet: the named destinations that are in the room, or every participant
 * when none is named; never the sender itself.
 */
export function recipientsOf(sender: string, destinations: readonly string[], present: readonly string[]): string[] {
  const wanted = destinations.length > 0 ? new Set(destinations) : undefined;
  return present.filter((identity) => identity !== sender && (!wanted || wanted.has(identity)));
}

/** The packet's destinations, from the packet or, for older clients, from its user packet. */
export function destinationsOf(packet: DataPacket): string[] {
  if (packet.destinationIdentities.length > 0) return [...packet.destinationIdentities];
  if (packet.value.case === 'user') return [...packet.value.value.destinationIdentities];
  return [];
}

/** The packet as a recipient gets it: stamped with its sender, as the real server does. */
export function stampSender(packet: DataPacket, identity: string, sid: string, reliable: boolean): DataPacket {
  const stamped = packet.clone();
  stamped.participantIdentity = identity;
  stamped.participantSid = sid;
  stamped.kind = reliable ? DataPacket_Kind.RELIABLE : DataPacket_Kind.LOSSY;
  if (stamped.value.case === 'user') {
    stamped.value.value.participantIdentity = identity;
    stamped.value.value.participantSid = sid;
  }
  return stamped;
}

export function matches(match: DataMatch | undefined, packet: { from: string; to: string; topic: string | undefined; reliable: boolean }): boolean {
  if (!match) return true;
  return (
    (match.topic === undefined || match.topic === packet.topic) &&
    (match.from === undefined || match.from === packet.from) &&
    (match.to === undefined || match.to === packet.to) &&
    (match.reliable === undefined || match.reliable === packet.reliable)
  );
}

export interface Delivery {
  /** The routed packet's id. */
  id: number;
  from: string;
  to: string;
  topic: string | undefined;
  reliable: boolean;
  send(): void;
}

/** One packet as it went out to one recipient. */
export interface SentPacket {
  /** The routed packet's id. */
  id: number;
  from: string;
  to: string;
  topic: string | undefined;
  reliable: boolean;
  /** Date.now() when it went out. */
  at: number;
}

/**
 * Puts the configured faults between the router and the recipients. Without a fault a packet
 * goes out at once; packets with equal delays keep their order.
 */
export class FaultyDelivery {
  faults: DataFault[] = [];
  /** Every packet sent so far, in the order it went out. */
  readonly sent: SentPacket[] = [];
  private readonly held = new Map<string, { delivery: Delivery; fault: DataFault; timer: NodeJS.Timeout }>();
  private readonly timers = new Set<NodeJS.Timeout>();

  deliver(delivery: Delivery): void {
    const fault = this.faults.find((f) => matches(f.match, delivery));
    if (!fault) {
      this.send(delivery);
      return;
    }
    if (fault.drop) return;
    if (!fault.reorder) {
      this.release(delivery, fault);
      return;
    }
    const link = `${delivery.from}\n${delivery.to}`;
    const waiting = this.held.get(link);
    if (waiting) {
      this.held.delete(link);
      clearTimeout(waiting.timer);
      this.release(delivery, fault);
      this.release(waiting.delivery, waiting.fault);
      return;
    }
    const timer = setTimeout(() => {
      this.held.delete(link);
      this.release(delivery, fault);
    }, fault.reorderWaitMs ?? 1000);
    this.held.set(link, { delivery, fault, timer });
  }

  private release(delivery: Delivery, fault: DataFault): void {
    const times = fault.duplicate ? 2 : 1;
    const delay = fault.delayMs ?? 0;
    for (let i = 0; i < times; i++) {
      if (delay <= 0) {
        this.send(delivery);
        continue;
      }
      const timer = setTimeout(() => {
        this.timers.delete(timer);
        this.send(delivery);
      }, delay);
      this.timers.add(timer);
    }
  }

  private send(delivery: Delivery): void {
    const { id, from, to, topic, reliable } = delivery;
    this.sent.push({ id, from, to, topic, reliable, at: Date.now() });
    delivery.send();
  }

  /** Drops every packet still held or delayed. */
  close(): void {
    for (const { timer } of this.held.values()) clearTimeout(timer);
    this.held.clear();
    for (const timer of this.timers) clearTimeout(timer);
    this.timers.clear();
  }
}
