import { RoomEvent } from 'livekit-client';
import { describe, expect, it } from 'vitest';
import { ApiError } from '../api/apiError.ts';
import type { Layout } from '../api/types.ts';
import { FakeRemote, settle } from './testing/fakes.ts';
import { Harness, layoutOf } from './testing/harness.ts';

/** Connected with A, B and C present; the layout puts [A, X, me, B] in one room, C elsewhere. */
async function sharedRoom(outLevel = 0.8) {
  const h = new Harness({ layout: layoutOf(['A', 'X', 'me', 'B'], ['C']), settings: { outLevel } });
  for (const id of ['A', 'B', 'C']) h.room.remoteParticipants.set(id, new FakeRemote(id));
  await h.start();
  return h;
}

const volumes = (h: Harness) =>
  Object.fromEntries([...h.room.remoteParticipants.values()].map((p) => [p.identity, p.volume]));

describe('room-mates', () => {
  it('with [A, X, me, B] and X absent: mates A and B, A above; mates silent, others at the level', async () => {
    const h = await sharedRoom();
    expect(h.engine.lastConfig()).toEqual({ above: ['A'], mates: ['A', 'B'], muted: false });
    expect(volumes(h)).toEqual({ A: 0, B: 0, C: 0.8 });
    h.engine.report();
    const level = h.room.localParticipant.sent.filter((m) => m.topic === 'lvl');
    expect(level).toEqual([expect.objectContaining({ reliable: false, to: ['A', 'B'] })]);
  });

  it('makes an absent member a mate as soon as they join', async () => {
    const h = await sharedRoom();
    const x = h.room.add(new FakeRemote('X'));
    const config = { above: ['A', 'X'], mates: ['A', 'X', 'B'], muted: false };
    expect(h.engine.lastConfig()).toEqual(config);
    expect(x.volume).toBe(0);
  });

  it('plays a mate moved out of the room at the level again when the metadata arrives', async () => {
    const h = await sharedRoom();
    const moved = { layout: layoutOf(['A', 'X', 'me'], ['C', 'B']), version: 2 };
    h.room.emit(RoomEvent.RoomMetadataChanged, JSON.stringify(moved));
    expect(volumes(h)).toEqual({ A: 0, B: 0.8, C: 0.8 });
    expect(h.engine.lastConfig()).toEqual({ above: ['A'], mates: ['A'], muted: false });
  });

  it('changes the volume of every non-mate with the playback level and leaves the mates at 0', async () => {
    const h = await sharedRoom();
    h.convo.setOutLevel(0.35);
    expect(volumes(h)).toEqual({ A: 0, B: 0, C: 0.35 });
    expect(h.stored.outLevel).toBe(0.35);
    expect(h.state.settings.outLevel).toBe(0.35);
  });

  it('without mates sends no level message but still speaking messages', async () => {
    const h = new Harness({ layout: layoutOf(['me'], ['A']) });
    h.room.remoteParticipants.set('A', new FakeRemote('A'));
    await h.start();
    h.engine.report({ voice: true });
    expect(h.room.localParticipant.messages('lvl')).toEqual([]);
    expect(h.room.localParticipant.messages('spk')).toEqual([{ s: 1, m: 0 }]);
    expect(h.engine.lastConfig()).toEqual({ above: [], mates: [], muted: false });
  });
});

describe('layout versions', () => {
  const held: Layout = layoutOf(['me']);
  const layouts: Record<string, Layout> = {
    v4: layoutOf(['old', 'me']),
    v5: layoutOf(['same-version', 'me']),
    v6: layoutOf(['new', 'me']),
  };
  type Arrival = ['metadata' | 'answer', keyof typeof layouts];

  it.each<[string, Arrival[], Layout, number]>([
    ['an equal version is ignored even with other content', [['metadata', 'v5']], held, 0],
    ['an older version is ignored', [['answer', 'v4']], held, 0],
    ['a newer version is applied', [['metadata', 'v6']], layouts.v6!, 1],
    ['answer, then metadata of one change: once', [['answer', 'v6'], ['metadata', 'v6']], layouts.v6!, 1],
    ['metadata, then answer of one change: once', [['metadata', 'v6'], ['answer', 'v6']], layouts.v6!, 1],
    ['a slow older answer after newer metadata', [['metadata', 'v6'], ['answer', 'v4']], layouts.v6!, 1],
  ])('%s', async (_case, arrivals, expected, applied) => {
    const h = new Harness({ layout: held, version: 5 });
    await h.start();
    const before = h.states.length;
    // How many times a new layout was applied: each arrival parses into a new object.
    const applications = () =>
      h.states.slice(before - 1).filter((s, i, all) => i > 0 && s.layout !== all[i - 1]!.layout)
        .length;
    for (const [via, key] of arrivals) {
      const version = Number(key.slice(1));
      const layout = layouts[key]!;
      if (via === 'metadata') {
        h.room.emit(RoomEvent.RoomMetadataChanged, JSON.stringify({ layout, version }));
      } else {
        h.layoutRequest = async () => ({ layout, version });
        await h.convo.changeLayout({ type: 'createRoom' });
      }
    }
    expect(h.state.layout).toEqual(expected);
    expect(applications()).toBe(applied);
  });

  it('sends the change with the conversation code and rejects with the ApiError unchanged', async () => {
    const h = new Harness({ layout: held, version: 5 });
    await h.start();
    const refusal = new ApiError(403, 'You are not in this conversation.');
    let code = '';
    h.layoutRequest = (sentCode) => {
      code = sentCode;
      return Promise.reject(refusal);
    };
    const change = { type: 'move', userId: 'me', roomId: null } as const;
    await expect(h.convo.changeLayout(change)).rejects.toBe(refusal);
    expect(code).toBe('ABC234');
    expect(h.layoutChanges).toEqual([change]);
    expect(h.state.layout).toBe(held);
  });

  it.each([
    ['text that is not JSON', '{"layout":'],
    ['a missing version', JSON.stringify({ layout: layoutOf(['x', 'me']) })],
    ['a newer version without rooms', JSON.stringify({ layout: { groups: [] }, version: 9 })],
  ])('ignores room metadata with %s without a trace', async (_case, text) => {
    const h = new Harness({ layout: held, version: 5 });
    await h.start();
    const before = h.states.length;
    h.room.emit(RoomEvent.RoomMetadataChanged, text);
    await settle();
    expect(h.states.length).toBe(before);
    // The held version is unchanged: version 6 still counts as newer.
    h.room.emit(RoomEvent.RoomMetadataChanged, JSON.stringify({ layout: layouts.v6, version: 6 }));
    expect(h.state.layout).toEqual(layouts.v6);
  });
});
