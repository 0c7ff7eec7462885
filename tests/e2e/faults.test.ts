// Conversations end to end when the media server misbehaves: a participant dropped, a join
// refused or cut in the middle, data packets delayed, duplicated or reordered. Each time the
// app ends the conversation with its sentence or carries on, and afterwards the page holds no
// live microphone, no running audio context and no publication.
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import type { DataFault } from '../media-server/dataRouting.ts';
import { eventually } from '../support/eventually.ts';
import { captureCount, inboundAudio, mediaLeft } from './pageMedia.ts';
import { peopleOf, personNamed } from './screen.ts';
import { Participant, playbackVolumes, startStack, type Stack } from './stack.ts';

const CONNECT_FAILED = "Couldn't connect to the conversation. Try again.";
const CONNECTION_LOST = 'The connection to the conversation was lost.';
const MIC_START_FAILED = "Couldn't start the microphone. Others can't hear you yet.";

let stack: Stack;
let ada: Participant;
let bob: Participant;
beforeAll(async () => {
  // A dropped socket's participant stays only briefly, as a server's resume window would.
  stack = await startStack({ resumeWindowMs: 3000 });
  [ada, bob] = await Promise.all([
    Participant.launch(stack, 'Ada', stack.microphones.talk),
    Participant.launch(stack, 'Bob', stack.microphones.quiet),
  ]);
});
afterAll(async () => {
  await Promise.all([ada, bob].map((p) => p?.close()));
  await stack?.close();
});
beforeEach(async () => {
  await Promise.all([ada, bob].map((p) => p.openHome()));
});
afterEach(() => {
  stack.media.dataFaults = [];
});

/** Bob starts a conversation and Ada joins it; both hear each other. */
async function joinBoth(): Promise<string> {
  const code = await bob.startConversation();
  await ada.join(code);
  for (const person of [ada, bob]) {
    await person.waitForScreen('connected with both', (v) => v.status === 'connected' && peopleOf(v).length === 2);
  }
  await eventually('Ada plays Bob', () => playbackVolumes(stack, code, ada.page), (v) => v[bob.id] === 1);
  await eventually('Bob plays Ada', () => playbackVolumes(stack, code, bob.page), (v) => v[ada.id] === 1);
  return code;
}

/** Ada creates a room and Bob says he is there: they become mates. */
async function makeMates(): Promise<void> {
  await ada.createRoom();
  await bob.waitForScreen('sees Ada\'s room', (v) => v.cards.some((c) => c.heading === 'Room 1'));
  await bob.imHere('Room 1');
  await ada.waitForScreen('Bob in her room', (v) => v.cards[0]?.people.map((p) => p.name).join() === 'Ada,Bob');
}

/** Waits until nothing of the conversation is left in the page's media. */
function nothingLeft(person: Participant) {
  return eventually(`nothing of the conversation left in ${person.name}'s page`, () => mediaLeft(person.page), (left) =>
    Object.values(left).every((n) => n === 0),
  );
}

describe('a participant dropped mid-conversation', () => {
  it('who is removed sees the connection lost, and the others see them go', async () => {
    const code = await joinBoth();
    await stack.media.drop(code, ada.id, 'remove');
    const ended = await ada.waitForScreen('the end view', (v) => v.status === 'ended');
    expect(ended.endError).toBe(CONNECTION_LOST);
    expect(await ada.page.getByRole('heading', { name: 'Disconnected' }).isVisible()).toBe(true);
    expect((await ada.story()).at(-1)).toEqual(['ended', CONNECTION_LOST]);
    await bob.waitForScreen('Ada gone', (v) => v.status === 'connected' && !personNamed(v, 'Ada'));
    await nothingLeft(ada);
  });

  it('whose connection is cut joins again: mates still at 0, and mute works on the microphone published again', async () => {
    const code = await joinBoth();
    await makeMates();
    const adaTrack = () => [...stack.media.rooms.get(code)!.participants.get(ada.id)!.tracks.values()];
    await eventually('Bob plays his mate Ada at 0', () => playbackVolumes(stack, code, bob.page), (v) => v[ada.id] === 0);
    await ada.setMuted(true);
    await bob.waitForScreen('Ada muted', (v) => personNamed(v, 'Ada')?.muted === true);

    await stack.media.drop(code, ada.id, 'cut');
    await eventually('Ada reconnecting, then connected', () => ada.story(), (story) =>
      JSON.stringify(story.slice(-2)) === JSON.stringify([['reconnecting', null], ['connected', null]]),
    );
    expect((await ada.story()).filter(([status]) => status !== 'connecting')).toEqual([
      ['connected', null],
      ['reconnecting', null],
      ['connected', null],
    ]);
    // The client library published the microphone again, still muted, and Bob plays it.
    await eventually('Ada\'s microphone back, muted', adaTrack, (tracks) => tracks.length === 1 && tracks[0]!.muted);
    await eventually('Bob plays the returned Ada at 0', () => playbackVolumes(stack, code, bob.page), (v) => v[ada.id] === 0);
    await eventually('Ada plays Bob at 0', () => playbackVolumes(stack, code, ada.page), (v) => v[bob.id] === 0);

    // Unmuting reaches the microphone that was published again.
    await ada.setMuted(false);
    await eventually('Ada\'s microphone unmuted', adaTrack, (tracks) => tracks.length === 1 && !tracks[0]!.muted);
    await bob.waitForScreen('Ada unmuted, speaking', (v) => {
      const shown = personNamed(v, 'Ada');
      return shown?.muted === false && shown.speaking;
    });
    // Her voice reaches the server again and goes on to Bob. (A page plays its mates at volume 0,
    // and the browser then counts no audio energy for them, only packets.)
    const voiced = () => [...stack.media.rooms.get(code)!.participants.get(ada.id)!.received.values()][0]?.voiced ?? 0;
    const voicedBefore = voiced();
    await eventually('Ada\'s voice at the server', voiced, (n) => n >= voicedBefore + 25);
    const packetsAtBob = async () => (await inboundAudio(bob.page)).reduce((sum, t) => sum + t.packetsReceived, 0);
    const before = await packetsAtBob();
    await eventually('Ada\'s packets reaching Bob', packetsAtBob, (n) => n >= before + 25);

    await ada.setMuted(true);
    await eventually('Ada\'s microphone muted again', adaTrack, (tracks) => tracks.length === 1 && tracks[0]!.muted);

    await ada.leave();
    await nothingLeft(ada);
  });
});

describe('a join that fails', () => {
  it('refused by the server shows its sentence and leaves nothing', async () => {
    const code = stack.service.state.createConversation().code;
    stack.media.refuseJoins({ status: 403, message: 'not allowed in' }, { identity: ada.id });
    await ada.join(code);
    const ended = await ada.waitForScreen('the end view', (v) => v.status === 'ended');
    expect(ended.endError).toBe(CONNECT_FAILED);
    expect((await ada.story()).at(-1)).toEqual(['ended', CONNECT_FAILED]);
    expect(await captureCount(ada.page)).toBe(0);
    await nothingLeft(ada);
  });

  it('cut before the server\'s first message ends with its sentence and leaves nothing', async () => {
    const code = stack.service.state.createConversation().code;
    stack.media.cutJoins('beforeJoin', { identity: ada.id });
    await ada.join(code);
    const ended = await ada.waitForScreen('the end view', (v) => v.status === 'ended');
    expect(ended.endError).toBe(CONNECT_FAILED);
    await nothingLeft(ada);
  });

  it('cut right after the join answer: the client joins again and the conversation carries on', async () => {
    const code = await bob.startConversation();
    stack.media.cutJoins('afterJoin', { identity: ada.id });
    await ada.join(code);
    const view = await ada.waitForScreen('connected with Bob', (v) => v.status === 'connected' && peopleOf(v).length === 2);
    expect(view.alerts).toEqual([]);
    await eventually('Bob plays Ada', () => playbackVolumes(stack, code, bob.page), (v) => v[ada.id] === 1);
    await ada.leave();
    await nothingLeft(ada);
    await bob.waitForScreen('Ada gone', (v) => !personNamed(v, 'Ada'));
  });

  it('cut while the microphone is being published: connected without it, with the microphone sentence, until a pick publishes it', async () => {
    const code = await bob.startConversation();
    stack.media.cutJoins('atPublish', { identity: ada.id });
    await ada.join(code);
    // The client library rejoins from scratch and cancels the publication under way.
    const view = await ada.waitForScreen('back, without a microphone', (v) =>
      v.status === 'connected' && peopleOf(v).length === 2 && v.alerts.length > 0,
    );
    expect(view.alerts).toEqual([MIC_START_FAILED]);
    expect(await playbackVolumes(stack, code, bob.page)).toEqual({});
    expect(stack.media.rooms.get(code)!.participants.get(ada.id)!.tracks.size).toBe(0);

    await ada.pickMicrophone('default');
    await ada.waitForScreen('the microphone sentence gone', (v) => v.alerts.length === 0);
    await eventually('Bob plays Ada', () => playbackVolumes(stack, code, bob.page), (v) => v[ada.id] === 1);
    await ada.leave();
    await nothingLeft(ada);
  });
});

describe('data packets on a bad way', () => {
  /** Bob sees Ada speak; she mutes, and he sees her muted and silent; she unmutes and talks on. */
  async function bobSeesAdaSpeakMuteAndReturn(): Promise<void> {
    await bob.waitForScreen('Ada speaking', (v) => personNamed(v, 'Ada')?.speaking === true);
    await ada.setMuted(true);
    await bob.waitForScreen('Ada muted and silent', (v) => {
      const shown = personNamed(v, 'Ada');
      return shown?.muted === true && !shown.speaking;
    });
    await ada.setMuted(false);
    await bob.waitForScreen('Ada unmuted, speaking', (v) => {
      const shown = personNamed(v, 'Ada');
      return shown?.muted === false && shown.speaking;
    });
  }

  /** The copies sent of the packets routed from `firstId` on. */
  const sentSince = (firstId: number) => stack.media.sentLog.filter((s) => s.id >= firstId);

  const faults: [string, DataFault, (firstId: number) => void][] = [
    [
      'delayed by 300 ms',
      { delayMs: 300 },
      (firstId) => {
        const routed = new Map(stack.media.dataLog.map((p) => [p.id, p]));
        // Both times are whole milliseconds, so a copy sent on time can seem 1 ms early.
        const early = sentSince(firstId).filter((s) => s.at - routed.get(s.id)!.at < 299);
        expect(early).toEqual([]);
      },
    ],
    [
      'duplicated',
      { duplicate: true },
      (firstId) => {
        const copies = new Map<string, number>();
        for (const { id, to } of sentSince(firstId)) copies.set(`${id}>${to}`, (copies.get(`${id}>${to}`) ?? 0) + 1);
        expect(new Set(copies.values())).toEqual(new Set([2]));
      },
    ],
    [
      'reordered',
      { reorder: true, reorderWaitMs: 300 },
      (firstId) => {
        const order = sentSince(firstId).filter((s) => s.from === ada.id && s.topic === 'spk').map((s) => s.id);
        expect(order.some((id, i) => i > 0 && id < order[i - 1]!)).toBe(true);
      },
    ],
  ];

  it('all speaking messages lost: the screens follow the media server\'s active speakers and mute state', async () => {
    const firstId = stack.media.dataLog.length;
    stack.media.dataFaults = [{ match: { topic: 'spk' }, drop: true }];
    await joinBoth();
    await bobSeesAdaSpeakMuteAndReturn();
    expect(sentSince(firstId).filter((s) => s.topic === 'spk')).toEqual([]);
    expect(await bob.everSpeaking()).toEqual(['Ada']);
  });

  it.each(faults)('%s: the conversation carries on with speaking, mute and levels', async (_, fault, check) => {
    const firstId = stack.media.dataLog.length;
    stack.media.dataFaults = [fault];
    await joinBoth();
    // Room-mates, so that level messages flow as well as speaking messages.
    await makeMates();

    await bobSeesAdaSpeakMuteAndReturn();
    await eventually('level messages through the fault', () => sentSince(firstId).filter((s) => s.topic === 'lvl'), (sent) =>
      sent.some((s) => s.from === ada.id) && sent.some((s) => s.from === bob.id),
    );
    // Never reconnecting or ended.
    for (const person of [ada, bob]) {
      const statuses = (await person.story()).map(([status]) => status);
      expect(statuses.filter((status) => status !== 'connecting')).toEqual(['connected']);
    }
    check(firstId);

    await Promise.all([ada.leave(), bob.leave()]);
    await nothingLeft(ada);
    await nothingLeft(bob);
  });
});
