// What the conversation screen works out afresh from the Conversation's state on every redraw:
// who stands in which room card, who is on their own, which room is mine, and the layout
// changes that the screen's controls send.
import type { Layout, LayoutChange, Room } from '../api/types.ts';
import type { Person } from '../conversation/people.ts';

/** A room that gets a card: it has at least one present member. */
export interface RoomCardView {
  readonly room: Room;
  /** The room's members that are in the media room now, in member order. */
  readonly present: readonly Person[];
}

export interface ConversationView {
  /** The own Person; absent until the Conversation has built its people list. */
  readonly me: Person | undefined;
  /** The rooms with present members, in layout order. */
  readonly cards: readonly RoomCardView[];
  /** The people whose id stands in no room's members, in the order of `people`. */
  readonly alone: readonly Person[];
  /** The first room, in layout order, whose members hold my id; null without one. */
  readonly myRoomId: string | null;
}

/** The room's members that belong to a Person of `people`, in member order. */
export function presentMembers(room: Room, byId: ReadonlyMap<string, Person>): Person[] {
  const present: Person[] = [];
  for (const id of room.members) {
    const person = byId.get(id);
    if (person) present.push(person);
  }
  return present;
}

export function conversationView(people: readonly Person[], layout: Layout): ConversationView {
  const byId = new Map(people.map((person) => [person.id, person]));
  const placed = new Set(layout.rooms.flatMap((room) => room.members));
  const me = people.find((person) => person.isMe);
  const cards: RoomCardView[] = [];
  for (const room of layout.rooms) {
    const present = presentMembers(room, byId);
    if (present.length > 0) cards.push({ room, present });
  }
  const myRoom = me ? layout.rooms.find((room) => room.members.includes(me.id)) : undefined;
  return {
    me,
    cards,
    alone: people.filter((person) => !placed.has(person.id)),
    myRoomId: myRoom?.id ?? null,
  };
}

/**
 * The `index` of a one-step move within a room: the position, in the room's full member list
 * (absent members included), of the present neighbour one step up (-1) or down (+1). Null when
 * there is no such neighbour, or the person is not among the present ids.
 */
function moveStepIndex(
  room: Room,
  presentIds: readonly string[],
  personId: string,
  step: -1 | 1,
): number | null {
  const position = presentIds.indexOf(personId);
  if (position < 0) return null;
  const neighbour = presentIds[position + step];
  if (neighbour === undefined) return null;
  return room.members.indexOf(neighbour);
}

/**
 * The one-step move of a person in a room, by the layout and people on screen; null when there
 * is nothing to send (no such room, or no neighbour that way).
 */
export function stepChange(
  layout: Layout,
  people: readonly Person[],
  roomId: string,
  userId: string,
  step: -1 | 1,
): LayoutChange | null {
  const room = layout.rooms.find((candidate) => candidate.id === roomId);
  if (!room) return null;
  const byId = new Map(people.map((person) => [person.id, person]));
  const presentIds = presentMembers(room, byId).map((person) => person.id);
  const index = moveStepIndex(room, presentIds, userId, step);
  return index === null ? null : { type: 'move', userId, roomId, index };
}

/** The rooms a person can be moved to from `currentRoomId` (null: from no room). */
export function moveTargets(rooms: readonly Room[], currentRoomId: string | null): Room[] {
  return rooms.filter((room) => room.id !== currentRoomId);
}

/** A rename in progress: the room and the text typed so far. */
export interface Renaming {
  readonly roomId: string;
  readonly name: string;
}

/**
 * The change that commits a rename, or null when nothing is to be sent: the room is no longer
 * in the layout, or the trimmed name is empty or equals the room's current name.
 */
export function renameChange(renaming: Renaming, layout: Layout): LayoutChange | null {
  const name = renaming.name.trim();
  const room = layout.rooms.find((candidate) => candidate.id === renaming.roomId);
  if (!room || name === '' || name === room.name) return null;
  return { type: 'renameRoom', roomId: room.id, name };
}

export const CHANGE_FAILED = "That change didn't go through.";

/** The sentence shown for a layout change that failed: its message, else a sentence of ours. */
export function changeFailure(failure: unknown): string {
  return failure instanceof Error && failure.message ? failure.message : CHANGE_FAILED;
}
