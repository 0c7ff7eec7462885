// Conversations end to end: three people, each in their own Chromium with a fake microphone,
// the real Conversation and client library, the test service and the test media server. Ada's
// microphone hears her talk; Bob's and Cyd's hear a quiet room.
import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';
import type { ConversationState } from '../../web/conversation/conversation.ts';
import { eventually } from '../support/eventually.ts';
import { mediaLeft } from './pageMedia.ts';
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
afterEach(async () => {
  await Promise.all([ada, bob, cyd].map((p) => p.reset()));
});

const names = (state: ConversationState) => state.people.map((p) => p.name);

/** Joins everyone given, in order, and waits until each one sees all of them. */
async function joinAll(code: string, ...people: Participant[]): Promise<void> {
  for (const person of people) await person.join(code);
  await Promise.all(
    people.map((person) =>
      person.waitForState(
        `connected with ${people.length} people`,
        (s) => s.status === 'connected' && s.people.length === people.length,
      ),
    ),
  );
}

/** Waits until `person` plays each of `others` at the given volume, and no one else. */
function waitForVolumes(code: string, person: Participant, volumes: Record<string, number>) {
  return eventually(
    `${person.person.name} plays ${JSON.stringify(volumes)}`,
    () => playbackVolumes(stack, code, person.page),
    (playing) => JSON.stringify(Object.entries(playing).sort()) === JSON.stringify(Object.entries(volumes).sort()),
  );
}

/** The received audio energy of `from`'s track at `at`. */
async function energyFrom(code: string, at: Participant, from: Participant): Promise<number> {
  return (await receivedAudio(stack, code, at.page))[from.id]?.energy ?? 0;
}

describe('people in one conversation', () => {
  it('see and hear each other: two, then a third who joins late', async () => {
    const { code } = stack.service.state.createConversation();
    await joinAll(code, ada, bob);
    const adaState = await ada.state();
    expect(adaState!.people).toEqual([
      { id: ada.id, name: 'Ada', avatarUrl: ada.person.avatarUrl, isMe: true, muted: false, speaking: expect.any(Boolean) },
      { id: bob.id, name: 'Bob', avatarUrl: bob.person.avatarUrl, isMe: false, muted: expect.any(Boolean), speaking: expect.any(Boolean) },
    ]);
    await waitForVolumes(code, ada, { [bob.id]: 1 });
    await waitForVolumes(code, bob, { [ada.id]: 1 });
    await eventually('Bob hears Ada', () => energyFrom(code, bob, ada), (energy) => energy > 0);

    // The late joiner gets the tracks already there; those there get the newcomer's.
    await cyd.join(code);
    for (const person of [ada, bob, cyd]) {
      const state = await person.waitForState('sees three', (s) => s.status === 'connected' && s.people.length === 3);
      expect(names(state).sort()).toEqual(['Ada', 'Bob', 'Cyd']);
      expect(state.people.filter((p) => p.isMe).map((p) => p.id)).toEqual([person.id]);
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
    const { code } = stack.service.state.createConversation();
    const start = Date.now();
    const levels = () => stack.media.dataLog.filter((p) => p.topic === 'lvl' && p.at >= start);
    await joinAll(code, ada, bob, cyd);
    await waitForVolumes(code, cyd, { [ada.id]: 1, [bob.id]: 1 });
    // Nobody has a mate yet: nobody sends level messages.
    expect(levels()).toEqual([]);

    expect(await ada.changeLayout({ type: 'createRoom' })).toBeNull();
    const roomId = (await ada.waitForState('has a room', (s) => s.layout.rooms.length === 1)).layout.rooms[0]!.id;
    expect(await bob.changeLayout({ type: 'move', userId: bob.id, roomId })).toBeNull();

    // Cyd hears of the layout only through the room's metadata.
    for (const person of [ada, bob, cyd]) {
      await person.waitForState('sees Ada and Bob together', (s) =>
        JSON.stringify(s.layout.rooms.map((r) => [r.id, r.members])) === JSON.stringify([[roomId, [ada.id, bob.id]]]),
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
    await cyd.setOutLevel(0.5);
    await ada.setOutLevel(0.25);
    await waitForVolumes(code, cyd, { [ada.id]: 0.5, [bob.id]: 0.5 });
    await waitForVolumes(code, ada, { [bob.id]: 0, [cyd.id]: 0.25 });
  });

  it('follow layout changes made by someone else, and stop sending level messages to a former mate', async () => {
    const { code } = stack.service.state.createConversation();
    await joinAll(code, ada, bob, cyd);
    await ada.changeLayout({ type: 'createRoom' });
    const roomId = (await ada.waitForState('has a room', (s) => s.layout.rooms.length === 1)).layout.rooms[0]!.id;
    await bob.changeLayout({ type: 'move', userId: bob.id, roomId });
    await waitForVolumes(code, ada, { [bob.id]: 0, [cyd.id]: 1 });

    expect(await cyd.changeLayout({ type: 'renameRoom', roomId, name: 'Lounge' })).toBeNull();
    for (const person of [ada, bob, cyd]) {
      await person.waitForState('sees the new name', (s) => s.layout.rooms[0]?.name === 'Lounge');
    }

    // Cyd takes Bob out of the room: Ada and Bob play each other again and stop the levels.
    expect(await cyd.changeLayout({ type: 'move', userId: bob.id, roomId: null })).toBeNull();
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

  it('show who speaks and who is muted', async () => {
    const { code } = stack.service.state.createConversation();
    await joinAll(code, ada, bob, cyd);
    const personIn = (state: ConversationState, id: string) => state.people.find((p) => p.id === id)!;
    for (const person of [bob, cyd]) {
      await person.waitForState('sees Ada speak', (s) => personIn(s, ada.id).speaking);
    }
    await ada.waitForState('sees herself speak', (s) => personIn(s, ada.id).speaking);

    await ada.setMuted(true);
    await ada.waitForState('shows herself muted, silent', (s) => s.muted && personIn(s, ada.id).muted && !personIn(s, ada.id).speaking);
    for (const person of [bob, cyd]) {
      await person.waitForState('sees Ada muted and silent', (s) => personIn(s, ada.id).muted && !personIn(s, ada.id).speaking);
    }

    await ada.setMuted(false);
    for (const person of [bob, cyd]) {
      await person.waitForState('sees Ada back', (s) => !personIn(s, ada.id).muted && personIn(s, ada.id).speaking);
    }
    // The quiet microphones were never taken for speech, anywhere.
    for (const person of [ada, bob, cyd]) {
      expect(await person.everSpeaking()).toEqual([ada.id]);
    }
  });

  it('end for the one who leaves, whom the others see go, with nothing left behind', async () => {
    const { code } = stack.service.state.createConversation();
    await joinAll(code, ada, bob, cyd);
    await waitForVolumes(code, cyd, { [ada.id]: 1, [bob.id]: 1 });

    await cyd.leave();
    expect((await cyd.story()).at(-1)).toEqual(['ended', null]);
    for (const person of [ada, bob]) {
      await person.waitForState('sees Cyd go', (s) => !s.people.some((p) => p.id === cyd.id) && s.people.length === 2);
    }
    await waitForVolumes(code, ada, { [bob.id]: 1 });
    expect([...stack.media.rooms.get(code)!.participants.keys()].sort()).toEqual([ada.id, bob.id].sort());
    await eventually('nothing of the conversation left in Cyd\'s page', () => mediaLeft(cyd.page), (left) =>
      Object.values(left).every((n) => n === 0),
    );
  });
});
