// The card of one physical room: its name (or the rename field), the note on priority, "I'm
// here" unless it is my room, and its present members ranked in member order.
import type { Room } from '../api/types.ts';
import type { Person } from '../conversation/people.ts';
import { moveTargets } from './conversationView.ts';
import type { LayoutEdits } from './layoutEdits.ts';
import { PersonRow } from './PersonRow.tsx';
import { RenameForm } from './RenameForm.tsx';

export interface RoomCardProps {
  room: Room;
  /** The room's present members, in member order. */
  present: readonly Person[];
  /** Every room of the layout, in layout order. */
  rooms: readonly Room[];
  /** Moves me into this room; absent where "I'm here" is not offered. */
  onImHere?: (() => void) | undefined;
  /** The text typed so far while this room is being renamed; null otherwise. */
  renameText: string | null;
  edits: LayoutEdits;
}

export function RoomCard({ room, present, rooms, onImHere, renameText, edits }: RoomCardProps) {
  const targets = moveTargets(rooms, room.id);
  return (
    <section className="card room">
      <div className="room-header">
        <div className="stack-xs room-heading">
          {renameText === null ? (
            <div className="room-title">
              <h2 className="ellipsis">{room.name}</h2>
              <button type="button" className="link small" onClick={() => edits.startRename(room)}>
                Rename
              </button>
            </div>
          ) : (
            <RenameForm
              name={renameText}
              onType={edits.typeRename}
              onCommit={edits.commitRename}
              onCancel={edits.cancelRename}
            />
          )}
          <p className="muted small">
            In the same physical room. When two talk at once, the higher one is heard.
          </p>
        </div>
        {onImHere && (
          <button type="button" className="btn btn-small" onClick={onImHere}>
            I'm here
          </button>
        )}
      </div>
      <ol className="people">
        {present.map((person, i) => (
          <PersonRow
            key={person.id}
            person={person}
            place={{ roomId: room.id, rank: i + 1, count: present.length }}
            targets={targets}
            edits={edits}
          />
        ))}
      </ol>
    </section>
  );
}
