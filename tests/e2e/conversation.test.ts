// Conversations end to end: three people, each in their own Chromium with a fake microphone,
// using the production app through its screens, against the test service and the test media
// server. Ada's microphone hears her talk; Bob's and Cyd's hear a quiet room.
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { eventually } from '../support/eventually.ts';
import { mediaLeft } from './pageMedia.ts';
import { peopleOf, personNamed, type ScreenView } from './screen.ts';
import { Participant, playbackVolumes, receivedAudio, startStack, type Stack } from './stack.ts';

let stack: Stack;
let ada: Participant;
let bob: Participant;
let cyd: Participant;
beforeAll(async () => {
  stack = await startStack();
  [ada, bob, cyd] = await Promise.all([
    Participant.launch(stack, 'Ada', stack.microphones.talk),
    Participant.launch(stack, 'Bob', stack.microphones.quiet),
    Participant.launch(stack, 'Cyd', stack.microphones.quiet),
  ]);
});
afterAll(async () => {
  await Promise.all([ada, bob, cyd].map((p) => p?.close()));
  await stack?.close();
});
beforeEach(async () => {
  await Promise.all([ada, bob, cyd].map((p) => p.openHome()));
});

const names = (view: ScreenView) => peopleOf(view).map((p) => (p.me ? `${p.name} (you)` : p.name)).sort();

/**
 * The cards as "heading: name, name", in screen order; a room's people in rank order, the
 * people on their own (who follow each page's own people order) by name.
 */
const cardsOf = (view: ScreenView) =>
  view.cards.map((c) => {
    const people = c.people.map((p) => p.name);
    return `${c.heading}: ${(c.heading === 'On their own' ? people.sort() : people).join(', ')}`;
  });

/** Ada starts a conversation; the others join it with its code. Waits until each sees all. */
async function joinAll(...others: Participant[]): Promise<string> {
  const code = await ada.startConversation();
  for (const person of others) await person.join(code);
  const everyone = [ada, ...others];
  for (const person of everyone) {
    await person.waitForScreen(`connected with ${everyone.length} people`, (v) =>
      v.status === 'connected' && peopleOf(v).length === everyone.length,
    );
  }
  return code;
}

/** Waits until `person` plays exactly these participants at these volumes. */
function waitForVolumes(code: string, person: Participant, volumes: Record<string, number>) {
  return eventually(
    `${person.name} plays ${JSON.stringify(volumes)}`,
    () => playbackVolumes(stack, code, person.page),
    (playing) => JSON.stringify(Object.entries(playing).sort()) === JSON.stringify(Object.entries(volumes).sort()),
  );
}

describe('people in one conversation', () => {
  it('see and hear each other: two, then a third who joins late', async () => {
    const code = await joinAll(bob);
    expect(names(await ada.screen())).toEqual(['Ada (you)', 'Bob']);
    expect(names(await bob.screen())).toEqual(['Ada', 'Bob (you)']);
    // Each picture is the one the service keeps for that account (its metadata in the room).
    const pictures = await bob.page.locator('li.person img').evaluateAll((imgs) => imgs.map((i) => (i as HTMLImageElement).src));
    expect(pictures).toHaveLength(2);
    expect(pictures).toEqual(expect.arrayContaining([ada.id, bob.id].map((id) => expect.stringContaining(`/avatars/${id}?`))));
    await waitForVolumes(code, ada, { [bob.id]: 1 });
    await waitForVolumes(code, bob, { [ada.id]: 1 });

    // The late joiner gets the tracks already there; those there get the newcomer's.
    await cyd.join(code);
    for (const person of [ada, bob, cyd]) {
      const view = await person.waitForScreen('three people', (v) => v.status === 'connected' && peopleOf(v).length === 3);
      expect(names(view)).toEqual(['Ada', 'Bob', 'Cyd'].map((n) => (n === person.name ? `${n} (you)` : n)));
    }
    await waitForVolumes(code, cyd, { [ada.id]: 1, [bob.id]: 1 });
    await waitForVolumes(code, ada, { [bob.id]: 1, [cyd.id]: 1 });
    await waitForVolumes(code, bob, { [ada.id]: 1, [cyd.id]: 1 });
    // Each track reaches Cyd as its owner's: Ada's talk loud, Bob's quiet room near silence.
    const heard = await eventually('a second of audio from each at Cyd', () => receivedAudio(stack, code, cyd.page), (r) =>
      [ada.id, bob.id].every((id) => (r[id]?.seconds ?? 0) >= 1),
    );
    expect(heard[ada.id]!.energy / heard[ada.id]!.seconds).toBeGreaterThan(1e-4);
    expect(heard[bob.id]!.energy / heard[bob.id]!.seconds).toBeLessThan(1e-6);
  });

  it('group by a created room and "I\'m here": mates play at 0, and level messages go only between them', async () => {
    const start = Date.now();
    const levels = () => stack.media.dataLog.filter((p) => p.topic === 'lvl' && p.at >= start);
    const code = await joinAll(bob, cyd);
    await waitForVolumes(code, cyd, { [ada.id]: 1, [bob.id]: 1 });
    // Nobody has a mate yet: nobody sends level messages.
    expect(levels()).toEqual([]);

    await ada.createRoom();
    await bob.waitForScreen('sees Ada\'s room', (v) => v.cards.some((c) => c.heading === 'Room 1'));
    await bob.imHere('Room 1');
    // Cyd hears of the layout only through the room's metadata.
    for (const person of [ada, bob, cyd]) {
      await person.waitForScreen('Ada and Bob together', (v) =>
        JSON.stringify(cardsOf(v)) === JSON.stringify(['Room 1: Ada, Bob', 'On their own: Cyd']),
      );
    }
    await waitForVolumes(code, ada, { [bob.id]: 0, [cyd.id]: 1 });
    await waitForVolumes(code, bob, { [ada.id]: 0, [cyd.id]: 1 });
    await waitForVolumes(code, cyd, { [ada.id]: 1, [bob.id]: 1 });

    await eventually('level messages both ways between Ada and Bob', levels, (sent) =>
      sent.some((p) => p.from === ada.id) && sent.some((p) => p.from === bob.id),
    );
    const mateOf = { [ada.id]: bob.id, [bob.id]: ada.id };
    for (const sent of levels()) {
      expect(sent).toMatchObject({ reliable: false, destinations: [mateOf[sent.from]], to: [mateOf[sent.from]] });
    }

    // The playback level moves everybody but the mates.
    await cyd.setPlaybackLevel(0.5);
    await ada.setPlaybackLevel(0.25);
    await waitForVolumes(code, cyd, { [ada.id]: 0.5, [bob.id]: 0.5 });
    await waitForVolumes(code, ada, { [bob.id]: 0, [cyd.id]: 0.25 });
  });

  it('follow layout changes made by someone else, and stop sending level messages to a former mate', async () => {
    const code = await joinAll(bob, cyd);
    await ada.createRoom();
    await bob.waitForScreen('sees Ada\'s room', (v) => v.cards.some((c) => c.heading === 'Room 1'));
    await bob.imHere('Room 1');
    await waitForVolumes(code, ada, { [bob.id]: 0, [cyd.id]: 1 });

    await cyd.renameRoom('Room 1', 'Lounge');
    for (const person of [ada, bob, cyd]) {
      await person.waitForScreen('the new name', (v) => v.cards[0]?.heading === 'Lounge');
    }

    // Cyd takes Bob out of the room: Ada and Bob play each other again and stop the levels.
    await cyd.movePerson('Bob', 'Out of this room');
    for (const person of [ada, bob, cyd]) {
      await person.waitForScreen('Bob on his own', (v) =>
        JSON.stringify(cardsOf(v)) === JSON.stringify(['Lounge: Ada', 'On their own: Bob, Cyd']),
      );
    }
    await waitForVolumes(code, ada, { [bob.id]: 1, [cyd.id]: 1 });
    await waitForVolumes(code, bob, { [ada.id]: 1, [cyd.id]: 1 });
    const apart = Date.now();
    // Each sends a speaking message at least every 2 s: after the second one from each, any level
    // message still arriving would have been sent after the change had reached its sender.
    const speakingAfter = (from: string) =>
      stack.media.dataLog.filter((p) => p.topic === 'spk' && p.from === from && p.at > apart);
    const marks = await eventually('two more speaking messages from Ada and Bob', () => [ada.id, bob.id].map(speakingAfter), (lists) =>
      lists.every((list) => list.length >= 2),
    );
    const since = Math.max(...marks.map((list) => list[0]!.at));
    expect(stack.media.dataLog.filter((p) => p.topic === 'lvl' && p.at > since)).toEqual([]);
  });

  it('show the speaking ring and the muted badge of each person', async () => {
    await joinAll(bob, cyd);
    for (const person of [ada, bob, cyd]) {
      await person.waitForScreen('Ada speaking', (v) => personNamed(v, 'Ada')?.speaking === true);
    }

    await ada.setMuted(true);
    for (const person of [ada, bob, cyd]) {
      await person.waitForScreen('Ada muted and silent', (v) => {
        const shown = personNamed(v, 'Ada');
        return shown?.muted === true && !shown.speaking;
      });
    }

    await ada.setMuted(false);
    for (const person of [bob, cyd]) {
      await person.waitForScreen('Ada back', (v) => {
        const shown = personNamed(v, 'Ada');
        return shown?.muted === false && shown.speaking;
      });
    }
    // The quiet microphones were never taken for speech, on any screen.
    for (const person of [ada, bob, cyd]) {
      expect(await person.everSpeaking()).toEqual(['Ada']);
    }
  });

  it('end with "Leave" for the one who leaves, whom the others see go, with nothing left behind', async () => {
    const code = await joinAll(bob, cyd);
    await waitForVolumes(code, cyd, { [ada.id]: 1, [bob.id]: 1 });

    await cyd.leave();
    const ended = await cyd.waitForScreen('the end view', (v) => v.status === 'ended');
    expect(ended.endError).toBeNull();
    expect(await cyd.page.getByRole('heading', { name: 'You left the conversation' }).isVisible()).toBe(true);
    for (const person of [ada, bob]) {
      await person.waitForScreen('Cyd gone', (v) => peopleOf(v).length === 2 && !personNamed(v, 'Cyd'));
    }
    await waitForVolumes(code, ada, { [bob.id]: 1 });
    expect([...stack.media.rooms.get(code)!.participants.keys()].sort()).toEqual([ada.id, bob.id].sort());
    await eventually('nothing of the conversation left in Cyd\'s page', () => mediaLeft(cyd.page), (left) =>
      Object.values(left).every((n) => n === 0),
    );
  });
});
