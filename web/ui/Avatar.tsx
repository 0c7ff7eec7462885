// One participant's picture with its speaking ring; an empty dashed circle when there is none.
import type { Person } from '../conversation/people.ts';

export function Avatar({ person }: { person: Pick<Person, 'avatarUrl' | 'speaking'> }) {
  const className = person.speaking ? 'avatar avatar-md is-speaking' : 'avatar avatar-md';
  // The name always stands beside the picture, so the picture itself needs no text.
  if (person.avatarUrl) return <img className={className} src={person.avatarUrl} alt="" />;
  return <div className={`${className} avatar-empty`} aria-hidden="true" />;
}
