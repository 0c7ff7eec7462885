// The conversation may end at any wait of its start: the user leaves, or the connection is
// lost. Whatever the start had made by then, or makes afterwards, must not outlive the end.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { deferred, settle, type Deferred } from './testing/fakes.ts';
import { Harness, layoutOf } from './testing/harness.ts';

const CONNECT_FAILED = "Couldn't connect to the conversation. Try again.";
const MIC_NOT_ALLOWED =
  "The app isn't allowed to use the microphone. Allow it in your system settings, then pick the microphone again.";

let consoleError: ReturnType<typeof vi.spyOn>;
beforeEach(() => {
  consoleError = vi.spyOn(console, 'error').mockImplementation(() => {});
});
afterEach(() => consoleError.mockRestore());

/** Holds the start at one of its waits; returns the step that the test releases. */
type HoldAt = (h: Harness) => Deferred<void>;

const holds: [string, HoldAt][] = [
  ['connecting', (h) => (h.room.connectStep = deferred())],
  ['starting room audio', (h) => (h.room.audioStep = deferred())],
  ['creating the audio engine', (h) => (h.engineStep = deferred())],
  [
    'opening the microphone',
    (h) => {
      const step = deferred();
      h.plan.openInput = (id) => step.promise.then(() => id || 'default');
      return step;
    },
  ],
  [
    'publishing the microphone',
    (h) => {
      const step = deferred();
      h.room.localParticipant.publishStep = () => step.promise;
      return step;
    },
  ],
  [
    'setting the game output',
    (h) => {
      const step = deferred();
      h.plan.gameOutput = () => step.promise;
      return step;
    },
  ],
];

const endings: [string, (h: Harness) => void][] = [
  ['leaves', (h) => h.convo.leave()],
  ['loses the connection', (h) => h.room.lose()],
];

const cases = holds.flatMap(([at, hold]) =>
  endings.map(([how, end]) => [at, how, hold, end] as const),
);

function expectNothingLeft(h: Harness) {
  expect(h.state.status).toBe('ended');
  const firstEnd = h.states.findIndex((s) => s.status === 'ended');
  expect(h.states.slice(firstEnd).every((s) => s.status === 'ended')).toBe(true);
  for (const engine of h.engines) {
    expect(engine.closed).toBe(true);
    expect(engine.capturing).toBeNull();
  }
  expect(h.room.localParticipant.live.size).toBe(0);
  expect(h.room.phase).toBe('disconnected');
  expect(h.doc.audioHost).toBeUndefined();
}

describe('ending during the start', () => {
  it.each(cases)('while %s, the user %s: nothing outlives the end', async (_at, _how, hold, end) => {
    const h = new Harness({ settings: { micId: 'usb', gameMode: true, gameOutId: 'cab' } });
    const step = hold(h);
    await h.start();
    end(h);
    await settle();
    step.resolve();
    await settle();
    expectNothingLeft(h);
    // The end is not followed by microphone or game-output complaints.
    expect([h.state.micError, h.state.gameError]).toEqual([null, null]);
    expect(consoleError).not.toHaveBeenCalled();
  });

  it('leaves again when the connect completes after the user left', async () => {
    const h = new Harness();
    h.room.connectStep = deferred();
    h.room.abortsConnect = false;
    await h.start();
    h.convo.leave();
    await settle();
    h.room.phase = 'connecting';
    h.room.connectStep.resolve();
    await settle();
    expectNothingLeft(h);
    expect(h.state.error).toBeNull();
    expect(h.engines).toEqual([]);
  });

  it('still reports the failure of an attempt aborted by leaving', async () => {
    const h = new Harness();
    h.room.connectStep = deferred();
    await h.start();
    h.convo.leave();
    await settle();
    expectNothingLeft(h);
    expect(h.state.error).toBe(CONNECT_FAILED);
  });
});

describe('a microphone pick during the start', () => {
  /** The start's own opening of the saved microphone is held; picks open as `pick` says. */
  function holdSavedMic(h: Harness, pick = (id: string | null | undefined) => id || 'default') {
    const saved = deferred<string>();
    h.plan.openInput = (id) =>
      id === 'saved' ? saved.promise : Promise.resolve().then(() => pick(id));
    return saved;
  }

  const startFails = (name: string) => (saved: Deferred<string>) =>
    saved.reject(new DOMException('', name));
  it.each<[string, (saved: Deferred<string>) => void]>([
    ['opens its microphone', (saved) => saved.resolve('saved')],
    ['fails to open its microphone', startFails('NotReadableError')],
    ['finds its microphone gone', startFails('NotFoundError')],
    ['finds that its microphone does not fit', startFails('OverconstrainedError')],
  ])('that opens first stays and publishes once when the start then %s', async (_, finish) => {
    const h = new Harness({ layout: layoutOf(['me']), settings: { micId: 'saved' } });
    const saved = holdSavedMic(h);
    await h.start();
    h.convo.setMic('usb');
    await settle();
    finish(saved);
    await settle();
    expect(h.room.localParticipant.publishCalls).toHaveLength(1);
    expect(h.room.localParticipant.live.size).toBe(1);
    // The overtaken start writes nothing: no sentence, no fallback, no save, no log.
    expect(h.engine.inputs).toEqual(['saved', 'usb']);
    expect(h.engine.capturing).toBe('usb');
    expect(h.state.micError).toBeNull();
    expect([h.stored.micId, h.state.settings.micId]).toEqual(['usb', 'usb']);
    expect(consoleError).not.toHaveBeenCalled();
  });

  it('that is refused keeps its text when the start then opens; a retry publishes', async () => {
    const h = new Harness({ layout: layoutOf(['me']), settings: { micId: 'saved' } });
    const saved = holdSavedMic(h, () => {
      throw new DOMException('', 'NotAllowedError');
    });
    await h.start();
    h.convo.setMic('usb');
    await settle();
    saved.resolve('saved');
    await settle();
    expect(h.state.micError).toBe(MIC_NOT_ALLOWED);
    expect(h.engine.capturing).toBeNull();
    expect(h.stored.micId).toBe('saved');
    expect(h.room.localParticipant.publishCalls).toHaveLength(0);
    expect(consoleError).not.toHaveBeenCalled();

    h.plan.openInput = (id) => Promise.resolve(id || 'default');
    h.convo.setMic('usb');
    await settle();
    expect(h.state.micError).toBeNull();
    expect(h.engine.capturing).toBe('usb');
    expect(h.room.localParticipant.publishCalls).toHaveLength(1);
  });

  it('while publishing leads to no second publication', async () => {
    const h = new Harness();
    const publishing = deferred();
    h.room.localParticipant.publishStep = () => publishing.promise;
    await h.start();
    h.convo.setMic('usb');
    await settle();
    publishing.resolve();
    await settle();
    h.convo.setMic('other');
    await settle();
    expect(h.room.localParticipant.publishCalls).toHaveLength(1);
    expect(h.engine.inputs).toEqual([undefined, 'usb', 'other'].map((id) => id ?? null));
  });

  it('twice after a failed start publishes once', async () => {
    const h = new Harness();
    h.plan.openInput = () => Promise.reject(new DOMException('', 'NotAllowedError'));
    await h.start();
    h.plan.openInput = (id) => Promise.resolve(id || 'default');
    h.convo.setMic('a');
    h.convo.setMic('b');
    await settle();
    expect(h.room.localParticipant.publishCalls).toHaveLength(1);
  });

  it('followed by leaving before it opens publishes nothing', async () => {
    const h = new Harness();
    h.plan.openInput = () => Promise.reject(new DOMException('', 'NotAllowedError'));
    await h.start();
    const opening = deferred<string>();
    h.plan.openInput = () => opening.promise;
    h.convo.setMic('usb');
    h.convo.leave();
    opening.resolve('usb');
    await settle();
    expect(h.room.localParticipant.publishCalls).toHaveLength(0);
    expectNothingLeft(h);
  });
});
