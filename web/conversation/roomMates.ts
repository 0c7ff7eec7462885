// Who shares the own physical room, as the layout and the media room's participants say, and
// the layout as it arrives from outside (room metadata, the service's answers).
import type { Layout, LayoutAnswer, Room } from '../api/types.ts';

export interface RoomMates {
  /** The present members of the own room other than me, in the room's order. */
  readonly mates: string[];
  /** The present members standing before me in the own room. */
  readonly above: string[];
}

/** The first room, in layout order, whose members include `me`; null when none does. */
export function ownRoom(layout: Layout, me: string): Room | null {
  return layout.rooms.find((room) => room.members.includes(me)) ?? null;
}

/**
 * The own room's members in their order, keeping me and the present identities only; me alone
 * without an own room.
 */
export function orderedMembers(
  layout: Layout,
  me: string,
  isPresent: (id: string) => boolean,
): string[] {
  const room = ownRoom(layout, me);
  if (!room) return [me];
  return room.members.filter((id) => id === me || isPresent(id));
}

export function roomMates(
  layout: Layout,
  me: string,
  isPresent: (id: string) => boolean,
): RoomMates {
  const ordered = orderedMembers(layout, me, isPresent);
  return {
    mates: ordered.filter((id) => id !== me),
    above: ordered.slice(0, ordered.indexOf(me)),
  };
}

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

function isRoom(value: unknown): value is Room {
  return (
    isRecord(value) &&
    typeof value.id === 'string' &&
    typeof value.name === 'string' &&
    Array.isArray(value.members) &&
    value.members.every((id) => typeof id === 'string')
  );
}

/**
 * A layout with its version, or null when the value is not one: a version that is not a
 * number, or a layout without a list of rooms. Such a value would break the room-mate rules and
 * the screen, so it is never applied.
 */
export function decodeLayoutAnswer(value: unknown): LayoutAnswer | null {
  if (!isRecord(value) || typeof value.version !== 'number') return null;
  const layout = value.layout;
  if (!isRecord(layout) || !Array.isArray(layout.rooms) || !layout.rooms.every(isRoom)) {
    return null;
  }
  return { layout: layout as unknown as Layout, version: value.version };
}

/** RoomMetadata: JSON {`layout`, `version`}; null for a text that does not parse or fit. */
export function decodeRoomMetadata(text: string): LayoutAnswer | null {
  try {
    return decodeLayoutAnswer(JSON.parse(text));
  } catch {
    return null;
  }
}
