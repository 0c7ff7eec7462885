// The card of the people who are in no room, in the order of the people list, unranked.
import type { Room } from '../api/types.ts';
import type { Person } from '../conversation/people.ts';
import type { LayoutEdits } from './layoutEdits.ts';
import { PersonRow } from './PersonRow.tsx';

export interface OnTheirOwnCardProps {
  people: readonly Person[];
  /** Every room of the layout: all of them are targets from outside every room. */
  rooms: readonly Room[];
  edits: LayoutEdits;
}

export function OnTheirOwnCard({ people, rooms, edits }: OnTheirOwnCardProps) {
  return (
    <section className="card room">
      <div className="room-header">
        <div className="stack-xs room-heading">
          <h2>On their own</h2>
          <p className="muted small">Nobody else in the room with them.</p>
        </div>
      </div>
      <ul className="people">
        {people.map((person) => (
          <PersonRow key={person.id} person={person} targets={rooms} edits={edits} />
        ))}
      </ul>
    </section>
  );
}
