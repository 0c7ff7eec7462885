// One person in a card: rank (in a room), picture with its speaking ring, name, muted badge, and
// the actions: move up and down (in a room) and the room picker.
import type { Room } from '../api/types.ts';
import type { Person } from '../conversation/people.ts';
import { Avatar } from './Avatar.tsx';
import { ChevronDownIcon, ChevronUpIcon, MicOffIcon } from './icons.tsx';
import type { LayoutEdits } from './layoutEdits.ts';
import { MoveSelect } from './MoveSelect.tsx';

/** Where a row stands in a room card: its room and its 1-based rank among `count` people. */
export interface RowPlace {
  roomId: string;
  rank: number;
  count: number;
}

export interface PersonRowProps {
  person: Person;
  /** Absent in the card of the people on their own. */
  place?: RowPlace | undefined;
  /** The rooms the person can be moved to, in layout order. */
  targets: readonly Room[];
  edits: LayoutEdits;
}

export function PersonRow({ person, place, targets, edits }: PersonRowProps) {
  // Outside every room, and with no room to go to, there is nothing to pick.
  const hasPicker = targets.length > 0 || place !== undefined;
  return (
    <li className="person">
      {place && <span className="rank">{place.rank}</span>}
      <Avatar person={person} />
      <span className="person-name ellipsis">
        {person.name}
        {person.isMe && <span className="muted"> (you)</span>}
      </span>
      {person.muted && (
        <span className="muted-badge" title="Muted">
          <MicOffIcon size={16} />
          <span className="sr-only">Muted</span>
        </span>
      )}
      {hasPicker && (
        <div className="person-actions">
          {place && (
            <>
              <button
                type="button"
                className="icon-btn"
                aria-label={`Move ${person.name} up`}
                disabled={place.rank === 1}
                onClick={() => edits.step(person.id, place.roomId, -1)}
              >
                <ChevronUpIcon />
              </button>
              <button
                type="button"
                className="icon-btn"
                aria-label={`Move ${person.name} down`}
                disabled={place.rank === place.count}
                onClick={() => edits.step(person.id, place.roomId, 1)}
              >
                <ChevronDownIcon />
              </button>
            </>
          )}
          <MoveSelect
            personName={person.name}
            targets={targets}
            inRoom={place !== undefined}
            onMove={(roomId) => edits.move(person.id, roomId)}
          />
        </div>
      )}
    </li>
  );
}
