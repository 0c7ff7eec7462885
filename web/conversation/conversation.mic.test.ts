import { Track } from 'livekit-client';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { Device } from './devices.ts';
import { deferred, settle, type Deferred } from './testing/fakes.ts';
import { Harness, layoutOf } from './testing/harness.ts';
import type { Settings } from './settings.ts';

// The sentences the user reads, written out here so that a changed character fails the tests.
const MIC_START_FAILED = "Couldn't start the microphone. Others can't hear you yet.";
const MIC_NOT_ALLOWED =
  "The app isn't allowed to use the microphone. Allow it in your system settings, then pick the microphone again.";
const MIC_OPEN_FAILED = "Couldn't open that microphone. Pick another one.";
const GAME_OUTPUT_FAILED = "Couldn't send your mic to that device. Pick another one.";

let consoleError: ReturnType<typeof vi.spyOn>;
beforeEach(() => {
  consoleError = vi.spyOn(console, 'error').mockImplementation(() => {});
});
afterEach(() => consoleError.mockRestore());

const refusal = (name: string) => new DOMException('capture failed', name);

/** The microphone refuses each listed device (null: the system default) with the error given. */
function refuse(h: Harness, failures: Record<string, unknown>) {
  h.plan.openInput = (id) => {
    const key = id || 'default';
    return key in failures ? Promise.reject(failures[key]) : Promise.resolve(`${key}-id`);
  };
}

async function started(settings: Partial<Settings> = {}, prepare?: (h: Harness) => void) {
  const h = new Harness({ layout: layoutOf(['me']), settings });
  prepare?.(h);
  await h.start();
  return h;
}

const publications = (h: Harness) => h.room.localParticipant.publishCalls;
const livePublication = (h: Harness) => [...h.room.localParticipant.live][0];

describe('starting the microphone', () => {
  it('runs the saved microphone through the engine and publishes its track once as "mic"', async () => {
    const h = await started({ micId: 'usb', micLevel: 1.4 });
    expect(h.engine.levels).toEqual([1.4]);
    expect(h.engine.inputs).toEqual(['usb']);
    expect(publications(h)).toEqual([
      {
        track: h.engine.track,
        options: { source: Track.Source.Microphone, name: 'mic', dtx: true, red: true },
      },
    ]);
    expect(h.engine.gameOutputs).toEqual([null]);
    expect(h.engine.lastConfig()).toEqual({ above: [], mates: [], muted: false });
    expect(h.state.micError).toBeNull();
    expect(h.stored.micId).toBe('usb');
  });

  const notFound = refusal('NotFoundError');
  const notAllowed = refusal('NotAllowedError');
  it.each<[string, string | null, Record<string, unknown>, string | null, string | null]>([
    ['the system default saves nothing', null, {}, null, null],
    ['a named device saves the id it reports', 'usb', {}, 'usb-id', null],
    ['a vanished device falls back to the default', 'gone', { gone: notFound }, null, null],
    ['a device that does not fit falls back', 'odd', { odd: refusal('OverconstrainedError') }, null, null],
    ['refused permission shows the permission text', 'usb', { usb: notAllowed }, 'usb', MIC_NOT_ALLOWED],
    ['a busy device: the open text, no fallback', 'usb', { usb: refusal('NotReadableError') }, 'usb', MIC_OPEN_FAILED],
    ['a missing default has no fallback', null, { default: notFound }, null, MIC_OPEN_FAILED],
    ['a failure that is no DOMException', 'usb', { usb: new TypeError('broken') }, 'usb', MIC_OPEN_FAILED],
    ['a fallback whose default fails too', 'gone', { gone: notFound, default: notAllowed }, null, MIC_NOT_ALLOWED],
  ])('%s', async (_case, micId, failures, savedAfter, micError) => {
    const h = await started({ micId }, (h) => refuse(h, failures));
    const published = micError === null;
    expect(h.stored.micId).toBe(savedAfter);
    expect(h.state.settings.micId).toBe(savedAfter);
    expect(h.state.micError).toBe(micError);
    expect(publications(h)).toHaveLength(published ? 1 : 0);
    expect(h.state.status).toBe('connected');
    expect(consoleError).toHaveBeenCalledTimes(published ? 0 : 1);
  });

  it('publishes a microphone picked after refused permission, and clears the text', async () => {
    const h = await started({}, (h) => refuse(h, { default: refusal('NotAllowedError') }));
    expect(h.state.micError).toBe(MIC_NOT_ALLOWED);
    refuse(h, {});
    h.convo.setMic('usb');
    await settle();
    expect(h.state.micError).toBeNull();
    expect(h.stored.micId).toBe('usb-id');
    expect(publications(h)).toHaveLength(1);
    expect(h.engine.gameOutputs).toEqual([null]);
  });

  it('without an engine shows the start text for good; setMic does nothing, levels only save', async () => {
    const h = new Harness();
    h.engineStep = deferred();
    h.engineStep.reject(new Error('worklet did not load'));
    await h.start();
    expect(h.state.micError).toBe(MIC_START_FAILED);
    h.convo.setMic('usb');
    h.convo.setMicLevel(0.5);
    await settle();
    expect(h.stored).toMatchObject({ micId: null, micLevel: 0.5 });
    expect(publications(h)).toEqual([]);
  });

  it('shows the start text when publishing fails, and a later pick publishes', async () => {
    const h = new Harness();
    const refused = new Error('no permission to publish');
    h.room.localParticipant.publishStep = () => Promise.reject(refused);
    await h.start();
    expect(h.state.micError).toBe(MIC_START_FAILED);
    h.convo.setMic('usb');
    await settle();
    expect(publications(h)).toHaveLength(2);
    expect(livePublication(h)).toBeDefined();
  });

  it('applies a level set before the engine exists', async () => {
    const h = new Harness();
    h.engineStep = deferred();
    await h.start();
    h.convo.setMicLevel(1.75);
    h.engineStep.resolve();
    await settle();
    expect(h.engine.levels).toEqual([1.75]);
  });
});

describe('overlapping microphone picks', () => {
  it.each<[string, (first: Deferred<string>) => void]>([
    ['opens', (first) => first.resolve('a-id')],
    ['turns out gone', (first) => first.reject(refusal('NotFoundError'))],
    ['turns out busy', (first) => first.reject(refusal('NotReadableError'))],
  ])('leave the later pick in use when the earlier one then %s', async (_case, finish) => {
    const h = await started();
    const first = deferred<string>();
    h.plan.openInput = (id) => (id === 'a' ? first.promise : Promise.resolve(`${id}-id`));
    h.convo.setMic('a');
    h.convo.setMic('b');
    await settle();
    finish(first);
    await settle();
    expect(h.engine.inputs).toEqual([null, 'a', 'b']);
    expect(h.engine.capturing).toBe('b-id');
    expect(h.stored.micId).toBe('b-id');
    expect(h.state.micError).toBeNull();
    expect(publications(h)).toHaveLength(1);
    expect(consoleError).not.toHaveBeenCalled();
  });
});

describe('mute', () => {
  it('mutes the publication, tells the gate and shows the own Person muted', async () => {
    const h = await started();
    h.convo.setMuted(true);
    await settle();
    expect(livePublication(h)?.muted).toBe(true);
    expect(h.engine.lastConfig()?.muted).toBe(true);
    expect(h.state.people[0]).toMatchObject({ isMe: true, muted: true });
    expect(h.state.muted).toBe(true);
  });

  it('reaches the microphone the library published again after a full reconnect', async () => {
    const h = await started();
    h.convo.setMuted(true);
    await settle();
    h.room.localParticipant.republish();
    expect(livePublication(h)?.muted).toBe(true);
    h.convo.setMuted(false);
    await settle();
    expect(livePublication(h)?.muted).toBe(false);
    h.convo.setGameMode(true);
    await settle();
    expect(livePublication(h)?.muted).toBe(true);
  });

  it('reaches a publication made after the switch, and the gate with the final refresh', async () => {
    const h = new Harness();
    h.engineStep = deferred();
    await h.start();
    h.convo.setMuted(true);
    h.engineStep.resolve();
    await settle();
    expect(livePublication(h)?.muted).toBe(true);
    expect(h.engine.lastConfig()?.muted).toBe(true);
  });
});

describe('game mode', () => {
  const outputs: Device[] = [
    { id: 'spk', label: 'Speakers' },
    { id: 'cab', label: 'CABLE Input (VB-Audio Virtual Cable)' },
    { id: 'vbx', label: 'Vb-Audio Point' },
  ];

  it.each<[string, Device[], string | null, string | null]>([
    ['keeps a saved output that is listed', outputs, 'spk', 'spk'],
    ['picks the first matching label when the saved one is gone', outputs, 'old', 'cab'],
    ['matches in any case', [outputs[0]!, outputs[2]!], null, 'vbx'],
    ['stays without output when nothing matches', [outputs[0]!], 'old', null],
    ['drops the saved output while the list is empty', [], 'spk', null],
  ])('turned on: %s', async (_case, listed, saved, chosen) => {
    const h = await started({ gameOutId: saved }, (h) => (h.outputs = listed));
    h.convo.setGameMode(true);
    await settle();
    expect(h.stored).toMatchObject({ gameMode: true, gameOutId: chosen });
    expect(h.engine.gameOutputs.at(-1)).toBe(chosen);
    expect(livePublication(h)?.muted).toBe(true);
  });

  it('keeps the game output when turned off, and the publication follows mute and game mode', async () => {
    const h = await started({ gameMode: true, gameOutId: 'cab' });
    expect(h.engine.gameOutputs).toEqual(['cab']);
    expect(livePublication(h)?.muted).toBe(true);
    h.convo.setMuted(true);
    h.convo.setGameMode(false);
    await settle();
    expect(livePublication(h)?.muted).toBe(true);
    expect(h.stored).toMatchObject({ gameMode: false, gameOutId: 'cab' });
    expect(h.engine.gameOutputs.at(-1)).toBeNull();
    h.convo.setMuted(false);
    await settle();
    expect(livePublication(h)?.muted).toBe(false);
  });

  it('saves a game output picked while game mode is off and keeps the output off', async () => {
    const h = await started();
    h.convo.setGameOutput('cab');
    await settle();
    expect(h.stored.gameOutId).toBe('cab');
    expect(h.engine.gameOutputs.at(-1)).toBeNull();
    expect(h.state.gameError).toBeNull();
  });

  it('shows the game error when the output fails, and clears it when another works', async () => {
    const h = await started({ gameMode: true, gameOutId: 'cab' }, (h) => {
      const gone = new Error('gone');
      h.plan.gameOutput = (id) => (id === 'cab' ? Promise.reject(gone) : Promise.resolve());
    });
    expect(h.state.gameError).toBe(GAME_OUTPUT_FAILED);
    expect(consoleError).toHaveBeenCalledTimes(1);
    h.convo.setGameOutput('vbx');
    await settle();
    expect(h.state.gameError).toBeNull();
  });

  it('lets only the latest of overlapping changes set the game error', async () => {
    const h = await started({ gameMode: true, gameOutId: 'spk' });
    const slow = deferred();
    h.plan.gameOutput = (id) => (id === 'cab' ? slow.promise : Promise.resolve());
    h.convo.setGameOutput('cab');
    h.convo.setGameOutput('vbx');
    await settle();
    slow.reject(new Error('cab failed late'));
    await settle();
    expect(h.state.gameError).toBeNull();
    // The overtaken failure is still a failure of the game output: it goes to the console.
    expect(consoleError).toHaveBeenCalledTimes(1);
  });
});

describe('playback output', () => {
  it('saves the output and switches the remote audio, ignoring a failed switch', async () => {
    const h = await started();
    h.room.switchFails = true;
    h.convo.setOutput('usb-out');
    await settle();
    expect(h.stored.outId).toBe('usb-out');
    expect(h.room.outputSwitches).toEqual(['usb-out']);
  });
});
