import { RoomEvent } from 'livekit-client';
import { describe, expect, it } from 'vitest';
import type { GateReport } from '../gate/protocol.ts';
import { FakeRemote, deferred, settle } from './testing/fakes.ts';
import { Harness, layoutOf } from './testing/harness.ts';

/** One report every 8 render quanta at 48 kHz. */
const PERIOD = 1024 / 48;

async function connected(layout = layoutOf(['me'])) {
  const h = new Harness({ layout });
  await h.start();
  return h;
}

const me = (h: Harness) => h.state.people[0]!;

describe('the own speaking flag', () => {
  it.each<[string, number, number, Partial<GateReport>, Partial<GateReport>]>([
    // Without mates: voice, held 400 ms. The last hearing report is at 1,000 ms.
    ['without mates', 1384, 1405.3, { voice: true }, { voice: false }],
    // With mates: the gate's open, held 100 ms.
    ['with mates', 1085.3, 1106.7, { shared: true, open: true }, { shared: true, open: false }],
  ])('%s is still on at %d ms and off at %d ms', async (_c, lastOn, firstOff, hearing, silent) => {
    const h = await connected();
    const flags: [number, boolean][] = [];
    for (let k = -10; k <= 25; k++) {
      h.clock = 1000 + k * PERIOD;
      h.engine.report(k <= 0 ? hearing : silent);
      flags.push([Math.round(h.clock * 10) / 10, me(h).speaking]);
    }
    const on = flags.filter(([t, speaking]) => t > 1000 && speaking).map(([t]) => t);
    expect(on.at(-1)).toBe(lastOn);
    expect(flags.find(([t, speaking]) => t > 1000 && !speaking)?.[0]).toBe(firstOff);
  });

  it('never shows the muted user speaking without mates, and both messages carry m 1', async () => {
    const h = await connected(layoutOf(['me', 'A']));
    h.room.add(new FakeRemote('A'));
    h.convo.setMuted(true);
    h.engine.report({ voice: true, talking: true, level: -20 });
    expect(me(h)).toMatchObject({ speaking: false, muted: true });
    expect(h.room.localParticipant.messages('spk').at(-1)).toEqual({ s: 0, m: 1 });
    expect(h.room.localParticipant.messages('lvl').at(-1)).toEqual({ l: -20, v: 1, t: 1, m: 1 });
  });

  it('does not redraw the screen at the report rate while the flag stays the same', async () => {
    const h = await connected(layoutOf(['A', 'me']));
    h.room.add(new FakeRemote('A'));
    const before = h.states.length;
    for (let k = 0; k < 500; k++) {
      h.clock += PERIOD;
      h.engine.report({ voice: true, shared: true, open: false, level: -50 + (k % 7) });
    }
    expect(h.states.length).toBe(before);
    expect(h.room.localParticipant.messages('lvl')).toHaveLength(500);
  });
});

describe('speaking messages', () => {
  it('repeats with every 94th report while nothing changes', async () => {
    const h = await connected();
    const sentWith: number[] = [];
    for (let k = 0; k < 400; k++) {
      h.clock = k * PERIOD;
      const before = h.room.localParticipant.sent.length;
      h.engine.report();
      if (h.room.localParticipant.sent.length > before) sentWith.push(k);
    }
    expect(sentWith).toEqual([0, 94, 188, 282, 376]);
    expect(h.room.localParticipant.sent[0]).toMatchObject({ reliable: true, to: undefined });
  });

  it('goes out with the next report after the mute switch changes, even without a flip', async () => {
    const h = await connected();
    h.engine.report();
    h.clock += PERIOD;
    h.convo.setMuted(true);
    h.engine.report();
    h.clock += PERIOD;
    h.engine.report();
    expect(h.room.localParticipant.messages('spk')).toEqual([
      { s: 0, m: 0 },
      { s: 0, m: 1 },
    ]);
  });

  it('is held back while not connected and goes out after the reconnection', async () => {
    const h = await connected(layoutOf(['A', 'me']));
    h.room.add(new FakeRemote('A'));
    h.engine.report();
    h.room.emit(RoomEvent.Reconnecting);
    h.convo.setMuted(true);
    h.clock += PERIOD;
    h.engine.report({ voice: true });
    expect(h.room.localParticipant.sent).toHaveLength(2);
    h.room.emit(RoomEvent.Reconnected);
    h.clock += PERIOD;
    h.engine.report();
    expect(h.room.localParticipant.messages('spk')).toEqual([
      { s: 0, m: 0 },
      { s: 0, m: 1 },
    ]);
  });

  it('drops a failed send and sends again with the repeat', async () => {
    const h = await connected();
    h.room.localParticipant.dataFails = true;
    h.engine.report();
    await settle();
    h.room.localParticipant.dataFails = false;
    h.clock = 2000;
    h.engine.report();
    expect(h.room.localParticipant.messages('spk')).toEqual([{ s: 0, m: 0 }]);
  });
});

describe('received messages', () => {
  async function withBea() {
    const h = await connected();
    const bea = h.room.add(new FakeRemote('bea', 'Bea', undefined, false));
    return { h, bea, shown: () => h.state.people[1]! };
  }

  it('lets a speaking message override the media server for 5,000 ms', async () => {
    const { h, bea, shown } = await withBea();
    h.clock = 10_000;
    h.room.receive('spk', '{"s":1,"m":0}', bea);
    expect(shown()).toMatchObject({ speaking: true, muted: false });
    h.clock = 14_999;
    h.room.emit(RoomEvent.ParticipantNameChanged);
    expect(shown()).toMatchObject({ speaking: true, muted: false });
    h.clock = 15_000;
    h.room.emit(RoomEvent.ParticipantNameChanged);
    expect(shown()).toMatchObject({ speaking: false, muted: true });
  });

  it('redraws nothing for a report that confirms fresh flags', async () => {
    const { h, bea } = await withBea();
    h.room.receive('spk', '{"s":0,"m":1}', bea);
    const before = h.states.length;
    h.clock += 2000;
    h.room.receive('spk', '{"s":0,"m":1}', bea);
    expect(h.states.length).toBe(before);
  });

  it('redraws for a report whose previous one had gone stale, even with the same flags', async () => {
    const { h, bea, shown } = await withBea();
    h.room.receive('spk', '{"s":0,"m":0}', bea);
    h.clock = 6000;
    h.room.emit(RoomEvent.ParticipantNameChanged);
    expect(shown().muted).toBe(true);
    h.room.receive('spk', '{"s":0,"m":0}', bea);
    expect(shown().muted).toBe(false);
  });

  it('forgets the reports of a participant who leaves', async () => {
    const { h, bea, shown } = await withBea();
    h.room.receive('spk', '{"s":1,"m":0}', bea);
    h.room.drop('bea');
    h.room.add(bea);
    expect(shown()).toMatchObject({ id: 'bea', speaking: false, muted: true });
  });

  it.each<[string, string | undefined, string | Uint8Array, boolean]>([
    ['from someone who is not a remote participant', 'spk', '{"s":1,"m":0}', false],
    ['on another topic', 'chat', '{"s":1,"m":0}', true],
    ['that is not JSON', 'spk', '{"s":1', true],
    ['that is not UTF-8', 'spk', new Uint8Array([0xc3, 0x28]), true],
    ['that is not an object', 'spk', '1', true],
  ])('ignores a message %s without a trace', async (_case, topic, payload, fromBea) => {
    const { h, bea } = await withBea();
    const before = h.states.length;
    h.room.receive(topic, payload, fromBea ? bea : undefined);
    expect(h.states.length).toBe(before);
    expect(h.engine.peers).toEqual([]);
  });

  it('hands level messages to the gate, without checking that the sender is a mate', async () => {
    const { h, bea } = await withBea();
    h.room.receive('lvl', '{"l":-42.3,"v":1,"t":0,"m":1}', bea);
    h.room.receive('lvl', '{"v":1,"t":0,"m":1}', bea);
    expect(h.engine.peers).toEqual([
      { id: 'bea', report: { level: -42.3, voice: true, talking: false, muted: true } },
    ]);
  });

  it('drops level messages that arrive before the engine exists', async () => {
    const h = new Harness();
    h.engineStep = deferred();
    await h.start();
    const bea = h.room.add(new FakeRemote('bea'));
    h.room.receive('lvl', '{"l":-42.3,"v":1,"t":0,"m":0}', bea);
    h.engineStep.resolve();
    await settle();
    expect(h.engine.peers).toEqual([]);
  });
});
