import { describe, expect, it } from 'vitest';
import type { Layout } from '../api/types.ts';
import { decodeRoomMetadata, roomMates } from './roomMates.ts';

const layout = (...rooms: string[][]): Layout => ({
  rooms: rooms.map((members, i) => ({ id: `r${i}`, name: `Room ${i}`, members })),
});

describe('roomMates', () => {
  it.each<[string, Layout, string[], string[], string[]]>([
    ['absent members are skipped', layout(['A', 'X', 'me', 'B']), ['A', 'B'], ['A', 'B'], ['A']],
    ['first in the room: nobody above', layout(['me', 'A', 'B']), ['A', 'B'], ['A', 'B'], []],
    ['last in the room: all above', layout(['A', 'B', 'me']), ['A', 'B'], ['A', 'B'], ['A', 'B']],
    ['in no room', layout(['A', 'B']), ['A', 'B'], [], []],
    ['no rooms at all', layout(), ['A'], [], []],
    ['alone among present members', layout(['X', 'me', 'Y']), ['A'], [], []],
    ['the first room with me counts', layout(['B', 'me'], ['me', 'C']), ['B', 'C'], ['B'], ['B']],
    ['others in other rooms are not mates', layout(['A', 'me'], ['B']), ['A', 'B'], ['A'], ['A']],
  ])('%s', (_case, rooms, present, mates, above) => {
    const result = roomMates(rooms, 'me', (id) => present.includes(id));
    expect(result).toEqual({ mates, above });
  });
});

describe('decodeRoomMetadata', () => {
  it('reads the layout and its version', () => {
    const text = JSON.stringify({ layout: layout(['A', 'me']), version: 7, other: true });
    expect(decodeRoomMetadata(text)).toEqual({ layout: layout(['A', 'me']), version: 7 });
  });

  it.each([
    ['text that is not JSON', '{"layout":'],
    ['an empty text', ''],
    ['JSON null', 'null'],
    ['no version', JSON.stringify({ layout: layout(['me']) })],
    ['a version as text', JSON.stringify({ layout: layout(['me']), version: '8' })],
    ['no layout', JSON.stringify({ version: 8 })],
    ['a layout without rooms', JSON.stringify({ layout: {}, version: 8 })],
    ['a room without members', JSON.stringify({ layout: { rooms: [{ id: 'r', name: 'R' }] }, version: 8 })],
    [
      'members that are not ids',
      JSON.stringify({ layout: { rooms: [{ id: 'r', name: 'R', members: [1] }] }, version: 8 }),
    ],
  ])('rejects %s', (_case, text) => {
    expect(decodeRoomMetadata(text)).toBeNull();
  });
});
