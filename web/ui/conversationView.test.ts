import { describe, expect, it } from 'vitest';
import { ApiError, UNREACHABLE_MESSAGE } from '../api/apiError.ts';
import type { Layout, Room } from '../api/types.ts';
import type { Person } from '../conversation/people.ts';
import {
  CHANGE_FAILED,
  changeFailure,
  conversationView,
  moveTargets,
  renameChange,
  stepChange,
} from './conversationView.ts';

const person = (id: string, isMe = false): Person => ({
  id,
  name: id.toUpperCase(),
  avatarUrl: null,
  isMe,
  muted: false,
  speaking: false,
});

const room = (id: string, ...members: string[]): Room => ({ id, name: `Room ${id}`, members });

/** The view as plain ids: [[room id, present ids]...], alone ids, my room. */
function arranged(people: Person[], layout: Layout) {
  const view = conversationView(people, layout);
  return {
    cards: view.cards.map((card) => [card.room.id, card.present.map((p) => p.id)]),
    alone: view.alone.map((p) => p.id),
    myRoom: view.myRoomId,
  };
}

describe('arranging the people by the layout', () => {
  const people = [person('me', true), person('a'), person('b'), person('c')];

  it.each([
    ['no rooms: everybody on their own, in the order of people', [], [], ['me', 'a', 'b', 'c'], null],
    [
      'members in member order; absent and unknown members skipped',
      [room('r1', 'b', 'ghost', 'me', 'a')],
      [['r1', ['b', 'me', 'a']]],
      ['c'],
      'r1',
    ],
    [
      'rooms without present members get no card',
      [room('r1'), room('r2', 'ghost'), room('r3', 'c')],
      [['r3', ['c']]],
      ['me', 'a', 'b'],
      null,
    ],
    [
      'a person in two rooms stands in both; my room is the first',
      [room('r1', 'a'), room('r2', 'me', 'b'), room('r3', 'me')],
      [['r1', ['a']], ['r2', ['me', 'b']], ['r3', ['me']]],
      ['c'],
      'r2',
    ],
    [
      'an absent member counts as placed for nobody else',
      [room('r1', 'ghost')],
      [],
      ['me', 'a', 'b', 'c'],
      null,
    ],
  ])('%s', (_case, rooms, cards, alone, myRoom) => {
    expect(arranged(people, { rooms })).toEqual({ cards, alone, myRoom });
  });

  it('knows no me and no room of mine before the people list is built', () => {
    const view = conversationView([], { rooms: [room('r1', 'me')] });
    expect(view).toEqual({ me: undefined, cards: [], alone: [], myRoomId: null });
  });
});

describe('a one-step move', () => {
  // Members [A, X, B, C] with X absent show A, B, C ranked 1, 2, 3.
  const layout = { rooms: [room('r', 'A', 'X', 'B', 'C'), room('s', 'A', 'X', 'B')] };
  const people = ['A', 'B', 'C'].map((id) => person(id));
  const move = (userId: string, roomId: string, index: number) => ({ type: 'move', userId, roomId, index });

  it.each([
    ['C up takes B’s place', 'r', 'C', -1, move('C', 'r', 2)],
    ['A down takes B’s place', 'r', 'A', 1, move('A', 'r', 2)],
    ['B up takes A’s place', 'r', 'B', -1, move('B', 'r', 0)],
    ['B down takes C’s place', 'r', 'B', 1, move('B', 'r', 3)],
    ['the first cannot move up', 'r', 'A', -1, null],
    ['the last cannot move down', 'r', 'C', 1, null],
    ['with [A, X, B] and X absent, B up sends 0', 's', 'B', -1, move('B', 's', 0)],
    ['with [A, X, B] and X absent, A down sends 2', 's', 'A', 1, move('A', 's', 2)],
    ['somebody absent sends nothing', 'r', 'X', -1, null],
    ['a room the layout no longer holds sends nothing', 'gone', 'B', -1, null],
  ] as const)('%s', (_case, roomId, id, step, change) => {
    expect(stepChange(layout, people, roomId, id, step)).toEqual(change);
  });
});

describe('the room picker targets', () => {
  const rooms = [room('r1', 'a'), room('r2'), room('r3', 'b')];
  it.each([
    ['from a room: every other room, empty ones included', 'r1', ['r2', 'r3']],
    ['from no room: every room', null, ['r1', 'r2', 'r3']],
  ])('%s', (_case, current, expected) => {
    expect(moveTargets(rooms, current).map((r) => r.id)).toEqual(expected);
  });
});

describe('committing a rename', () => {
  const layout = { rooms: [{ id: 'r1', name: 'Kitchen', members: [] }] };
  it.each([
    ['a new name', 'r1', 'Den', { type: 'renameRoom', roomId: 'r1', name: 'Den' }],
    ['spaces around are trimmed', 'r1', '  Den \t', { type: 'renameRoom', roomId: 'r1', name: 'Den' }],
    ['inner spaces stay', 'r1', ' Big  Den ', { type: 'renameRoom', roomId: 'r1', name: 'Big  Den' }],
    ['the same name sends nothing', 'r1', 'Kitchen', null],
    ['the same name with spaces around sends nothing', 'r1', '  Kitchen  ', null],
    ['white space only sends nothing', 'r1', ' \t ', null],
    ['empty sends nothing', 'r1', '', null],
    ['a room the layout no longer holds sends nothing', 'gone', 'Den', null],
    ['case counts as a change', 'r1', 'kitchen', { type: 'renameRoom', roomId: 'r1', name: 'kitchen' }],
  ])('%s', (_case, roomId, name, expected) => {
    expect(renameChange({ roomId, name }, layout)).toEqual(expected);
  });
});

describe('the sentence of a failed layout change', () => {
  it.each([
    ['the service’s sentence', new ApiError(409, 'That room is gone.'), 'That room is gone.'],
    ['no answer', new ApiError(0, UNREACHABLE_MESSAGE), UNREACHABLE_MESSAGE],
    ['any error with a message', new TypeError('Failed to fetch'), 'Failed to fetch'],
    ['an error without a message', new Error(''), CHANGE_FAILED],
    ['a thrown text', 'nope', CHANGE_FAILED],
    ['nothing at all', undefined, CHANGE_FAILED],
  ])('%s', (_case, failure, sentence) => {
    expect(changeFailure(failure)).toBe(sentence);
  });
});
