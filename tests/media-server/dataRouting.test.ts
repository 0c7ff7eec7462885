// The server's rules for data packets: who receives one, what it says of its sender, and the
// faults tests put on the way.
import { DataPacket, DataPacket_Kind, UserPacket } from '@livekit/protocol';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  destinationsOf,
  FaultyDelivery,
  recipientsOf,
  stampSender,
  type DataFault,
  type Delivery,
} from './dataRouting.ts';

describe('recipients', () => {
  const present = ['ada', 'bob', 'cyd', 'dee'];
  it.each([
    ['no destination: everybody but the sender', [], ['bob', 'cyd', 'dee']],
    ['the named ones, in room order', ['dee', 'bob'], ['bob', 'dee']],
    ['never the sender, even when named', ['ada', 'cyd'], ['cyd']],
    ['nobody for names not in the room', ['zed'], []],
  ])('%s', (_, destinations, expected) => {
    expect(recipientsOf('ada', destinations, present)).toEqual(expected);
  });
});

const userPacket = (fields: Partial<UserPacket> = {}, packet: Partial<DataPacket> = {}) =>
  new DataPacket({
    ...packet,
    value: { case: 'user', value: new UserPacket({ payload: new Uint8Array([1, 2]), topic: 'lvl', ...fields }) },
  });

describe('destinations', () => {
  it.each([
    ['of the packet', userPacket({}, { destinationIdentities: ['bob'] }), ['bob']],
    ['of an older client\'s user packet', userPacket({ destinationIdentities: ['cyd'] }), ['cyd']],
    ['none', userPacket(), []],
  ])('%s', (_, packet, expected) => {
    expect(destinationsOf(packet)).toEqual(expected);
  });
});

describe('stamping the sender', () => {
  it.each([
    [true, DataPacket_Kind.RELIABLE],
    [false, DataPacket_Kind.LOSSY],
  ])('puts identity, sid and kind (reliable %s) on a copy; topic and payload stay', (reliable, kind) => {
    // A client cannot pass itself off as somebody else.
    const original = userPacket({ participantIdentity: 'mallory' }, { participantIdentity: 'mallory', sequence: 7 });
    const stamped = stampSender(original, 'ada', 'PA_1', reliable);
    expect(stamped).toMatchObject({ participantIdentity: 'ada', participantSid: 'PA_1', kind, sequence: 7 });
    expect(stamped.value.value).toMatchObject({ participantIdentity: 'ada', participantSid: 'PA_1', topic: 'lvl' });
    expect((stamped.value.value as UserPacket).payload).toEqual(new Uint8Array([1, 2]));
    expect(original.participantIdentity).toBe('mallory');
  });
});

describe('delivery with faults', () => {
  let delivery: FaultyDelivery;
  let sent: string[];
  beforeEach(() => {
    vi.useFakeTimers();
    delivery = new FaultyDelivery();
    sent = [];
  });
  afterEach(() => {
    delivery.close();
    vi.useRealTimers();
  });

  const packet = (name: string, fields: Partial<Delivery> = {}): Delivery => ({
    id: 0,
    from: 'ada',
    to: 'bob',
    topic: 'lvl',
    reliable: false,
    send: () => sent.push(name),
    ...fields,
  });

  it('sends at once without a fault', () => {
    delivery.faults = [{ match: { topic: 'spk' }, delayMs: 100 }];
    delivery.deliver(packet('a'));
    expect(sent).toEqual(['a']);
  });

  it('holds a delayed packet for exactly the delay and keeps the order', () => {
    delivery.faults = [{ delayMs: 60 }];
    delivery.deliver(packet('a'));
    vi.advanceTimersByTime(30);
    delivery.deliver(packet('b'));
    vi.advanceTimersByTime(29);
    expect(sent).toEqual([]);
    vi.advanceTimersByTime(1);
    expect(sent).toEqual(['a']);
    vi.advanceTimersByTime(30);
    expect(sent).toEqual(['a', 'b']);
  });

  it('sends a duplicated packet twice, and records each copy as it goes out', () => {
    delivery.faults = [{ duplicate: true }];
    delivery.deliver(packet('a', { id: 4 }));
    expect(sent).toEqual(['a', 'a']);
    expect(delivery.sent.map((s) => [s.id, s.to])).toEqual([
      [4, 'bob'],
      [4, 'bob'],
    ]);
  });

  it('drops a packet on demand, and records nothing sent', () => {
    delivery.faults = [{ drop: true }];
    delivery.deliver(packet('a'));
    vi.advanceTimersByTime(5000);
    expect(sent).toEqual([]);
    expect(delivery.sent).toEqual([]);
  });

  it('swaps reordered packets in pairs, per link', () => {
    delivery.faults = [{ reorder: true }];
    delivery.deliver(packet('a1'));
    delivery.deliver(packet('c1', { to: 'cyd' }));
    delivery.deliver(packet('a2'));
    delivery.deliver(packet('a3'));
    delivery.deliver(packet('c2', { to: 'cyd' }));
    expect(sent).toEqual(['a2', 'a1', 'c2', 'c1']);
  });

  it('lets a reordered packet with no successor go after the wait, so nothing is lost', () => {
    delivery.faults = [{ reorder: true, reorderWaitMs: 200 }];
    delivery.deliver(packet('a'));
    vi.advanceTimersByTime(199);
    expect(sent).toEqual([]);
    vi.advanceTimersByTime(1);
    expect(sent).toEqual(['a']);
  });

  it.each<[string, DataFault['match'], Partial<Delivery>, boolean]>([
    ['topic', { topic: 'spk' }, { topic: 'spk' }, true],
    ['another topic', { topic: 'spk' }, { topic: 'lvl' }, false],
    ['sender', { from: 'ada' }, {}, true],
    ['recipient', { to: 'cyd' }, {}, false],
    ['reliability', { reliable: true }, { reliable: true }, true],
  ])('applies a fault by %s only to the packets it matches', (_, match, fields, applies) => {
    delivery.faults = [{ match, duplicate: true }];
    delivery.deliver(packet('a', fields));
    expect(sent.length).toBe(applies ? 2 : 1);
  });

  it('applies only the first fault that matches', () => {
    delivery.faults = [{ match: { topic: 'lvl' }, delayMs: 50 }, { duplicate: true }];
    delivery.deliver(packet('a'));
    vi.advanceTimersByTime(50);
    expect(sent).toEqual(['a']);
  });

  it('drops what is still held when closed', () => {
    delivery.faults = [{ delayMs: 50 }];
    delivery.deliver(packet('a'));
    delivery.close();
    vi.advanceTimersByTime(100);
    expect(sent).toEqual([]);
    expect(delivery.sent).toEqual([]);
  });
});
