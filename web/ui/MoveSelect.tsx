// The room picker of a person row: a drop-down whose closed face is always "⋯". Choosing a room
// moves the person there; "Out of this room" (offered only from inside a room) takes them out.
import type { Room } from '../api/types.ts';

/** The option value that stands for "no room". */
const NO_ROOM = 'none';

export interface MoveSelectProps {
  personName: string;
  /** The rooms the person can be moved to, in layout order. */
  targets: readonly Room[];
  /** Whether the row stands in a room card, so that "Out of this room" is offered. */
  inRoom: boolean;
  /** Called with the chosen room's id, or null for no room. */
  onMove(roomId: string | null): void;
}

export function MoveSelect({ personName, targets, inRoom, onMove }: MoveSelectProps) {
  const label = `Move ${personName} to another room`;
  return (
    <select
      className="move-select"
      aria-label={label}
      title={label}
      // Always the "⋯" face: the state does not change here, so the choice springs back at once.
      value=""
      onChange={(event) => onMove(event.target.value === NO_ROOM ? null : event.target.value)}
    >
      <option value="" disabled hidden>
        {'\u22EF'}
      </option>
      {targets.map((room) => (
        <option key={room.id} value={room.id}>
          {`To ${room.name}`}
        </option>
      ))}
      {inRoom && <option value={NO_ROOM}>Out of this room</option>}
    </select>
  );
}
