import { RoomEvent } from 'livekit-client';
import { describe, expect, it, vi } from 'vitest';
import { FakeRemote, deferred, remoteTrack, settle } from './testing/fakes.ts';
import { Harness, layoutOf } from './testing/harness.ts';

// The sentences the user reads, written out here so that a changed character fails the tests.
const CONNECT_FAILED = "Couldn't connect to the conversation. Try again.";
const CONNECTION_LOST = 'The connection to the conversation was lost.';

/** The status and error of every notification, in order. */
const story = (h: Harness) => h.states.map((s) => [s.status, s.error]);

describe('construction', () => {
  it('puts a hidden audio host in the page, notifies nobody and touches no network', () => {
    const h = new Harness({ layout: layoutOf(['me']), settings: { micLevel: 1.5 } });
    expect(h.states).toEqual([]);
    expect(h.room.phase).toBe('new');
    expect(h.doc.audioHost?.hidden).toBe(true);
    expect(h.state).toMatchObject({
      code: 'ABC234',
      status: 'connecting',
      error: null,
      people: [],
      layout: layoutOf(['me']),
      muted: false,
      settings: { micLevel: 1.5 },
    });
  });
});

describe('status', () => {
  type Script = (h: Harness) => Promise<void>;
  const connected: Script = async (h) => {
    await h.start();
  };

  it.each<[string, Script, [string, string | null][]]>([
    ['a successful start', connected, [['connected', null]]],
    [
      'a failed connect, told twice',
      async (h) => {
        h.room.connectStep = deferred();
        void h.convo.start();
        h.room.connectStep.reject(new Error('refused'));
        await settle();
      },
      [
        ['ended', CONNECTION_LOST],
        ['ended', CONNECT_FAILED],
      ],
    ],
    [
      'room audio that cannot start',
      async (h) => {
        h.room.audioStep = deferred();
        h.room.audioStep.reject(new Error('autoplay'));
        await h.start();
      },
      [['ended', CONNECT_FAILED]],
    ],
    [
      'reconnecting and back',
      async (h) => {
        await h.start();
        h.room.emit(RoomEvent.Reconnecting);
        h.room.emit(RoomEvent.Reconnected);
      },
      [['connected', null], ['reconnecting', null], ['connected', null]],
    ],
    [
      'a lost connection',
      async (h) => {
        await h.start();
        h.room.emit(RoomEvent.Reconnecting);
        h.room.emit(RoomEvent.Disconnected);
      },
      [['connected', null], ['reconnecting', null], ['ended', CONNECTION_LOST]],
    ],
    [
      'leave while connected',
      async (h) => {
        await h.start();
        h.convo.leave();
        await settle();
      },
      [['connected', null], ['ended', null]],
    ],
    [
      'leave while connecting, then the aborted attempt fails',
      async (h) => {
        h.room.connectStep = deferred();
        void h.convo.start();
        h.convo.leave();
        await settle();
      },
      [['ended', null], ['ended', CONNECT_FAILED]],
    ],
    [
      'events after the end',
      async (h) => {
        await h.start();
        h.convo.leave();
        await settle();
        h.room.emit(RoomEvent.Reconnecting);
        h.room.emit(RoomEvent.Reconnected);
        h.room.emit(RoomEvent.Disconnected);
      },
      [['connected', null], ['ended', null]],
    ],
  ])('%s', async (_case, script, expected) => {
    const h = new Harness();
    await script(h);
    // Only the changes of status or error: other fields change in between.
    const changes = story(h).filter(
      (entry, i, all) => i === 0 || entry[0] !== all[i - 1]![0] || entry[1] !== all[i - 1]![1],
    );
    expect(changes).toEqual(expected);
  });

  it('notifies exactly twice for a failed connect, ending with the connect sentence', async () => {
    const h = new Harness();
    h.room.connectStep = deferred();
    h.room.connectStep.reject(new Error('refused'));
    await h.start();
    expect(story(h)).toEqual([
      ['ended', CONNECTION_LOST],
      ['ended', CONNECT_FAILED],
    ]);
    expect(h.doc.audioHost).toBeUndefined();
  });

  it('disconnects a room whose audio cannot start, so the others see this participant leave', async () => {
    const h = new Harness();
    h.room.audioStep = deferred();
    h.room.audioStep.reject(new Error('autoplay'));
    await h.start();
    expect(h.room.disconnects).toBeGreaterThan(0);
    expect(h.room.phase).toBe('disconnected');
    expect(h.engines).toEqual([]);
  });

  it('ends by closing the engine and taking the audio host out of the page', async () => {
    const h = new Harness();
    await h.start();
    expect(h.doc.audioHost).toBeDefined();
    h.room.emit(RoomEvent.Disconnected);
    expect(h.engine.closed).toBe(true);
    expect(h.engine.capturing).toBeNull();
    expect(h.doc.audioHost).toBeUndefined();
    const people = h.state.people;
    h.room.emit(RoomEvent.Disconnected);
    expect(h.state.people).toBe(people);
  });
});

describe('start', () => {
  it('applies the room metadata on connecting, before it reports connected', async () => {
    const h = new Harness({ version: 3 });
    h.room.metadata = JSON.stringify({ layout: layoutOf(['me', 'A']), version: 4 });
    await h.start();
    const firstConnected = h.states.find((s) => s.status === 'connected');
    expect(firstConnected?.layout).toEqual(layoutOf(['me', 'A']));
  });

  it('keeps the join layout when the room has no metadata', async () => {
    const h = new Harness({ layout: layoutOf(['me', 'A']) });
    h.room.metadata = '';
    await h.start();
    expect(h.state.layout).toEqual(layoutOf(['me', 'A']));
  });

  it.each([
    ['no saved output', null, false, []],
    ['a saved output', 'usb-out', false, ['usb-out']],
    ['a saved output that fails', 'gone-out', true, ['gone-out']],
  ])('switches playback once for %s and lists the devices', async (_c, outId, fails, switches) => {
    const h = new Harness({ settings: { outId } });
    h.room.switchFails = fails;
    h.mics = [{ id: 'm1', label: 'Mic' }];
    h.outputs = [{ id: 'o1', label: 'Speakers' }];
    await h.start();
    expect(h.room.outputSwitches).toEqual(switches);
    expect(h.state.mics).toEqual(h.mics);
    expect(h.state.outputs).toEqual(h.outputs);
    expect(h.state.status).toBe('connected');
  });

  it('shows empty device lists when listing fails, and lists again when devices change', async () => {
    const h = new Harness();
    h.listingFails = true;
    h.mics = [{ id: 'm1', label: 'Mic' }];
    await h.start();
    expect([h.state.mics, h.state.outputs]).toEqual([[], []]);
    h.listingFails = false;
    h.room.emit(RoomEvent.MediaDevicesChanged);
    await settle();
    expect(h.state.mics).toEqual(h.mics);
  });
});

describe('room events', () => {
  it('keeps exactly one element per subscribed remote audio track in the audio host', async () => {
    const h = new Harness();
    await h.start();
    const a = remoteTrack('audio');
    const b = remoteTrack('audio');
    const video = remoteTrack('video');
    h.room.emit(RoomEvent.TrackSubscribed, a);
    h.room.emit(RoomEvent.TrackSubscribed, b);
    h.room.emit(RoomEvent.TrackSubscribed, video);
    expect(h.doc.audioHost?.children.map((e) => e.tag)).toEqual(['audio', 'audio']);
    const states = h.states.length;
    h.room.emit(RoomEvent.TrackUnsubscribed, a);
    expect(h.doc.audioHost?.children).toHaveLength(1);
    expect(h.states.length).toBe(states);
  });

  it('builds the people list: me first, then the room in its order, with names and pictures', async () => {
    const h = new Harness();
    h.room.localParticipant.name = '';
    h.room.localParticipant.metadata = JSON.stringify({ avatarUrl: 'https://x/me.jpg' });
    await h.start();
    h.room.add(new FakeRemote('b', 'Bea', '{"avatarUrl":"https://x/b.jpg"}'));
    h.room.add(new FakeRemote('a', '', 'not json', false));
    const quiet = { speaking: false };
    expect(h.state.people).toEqual([
      { id: 'me', name: 'Someone', avatarUrl: 'https://x/me.jpg', isMe: true, muted: false, ...quiet },
      { id: 'b', name: 'Bea', avatarUrl: 'https://x/b.jpg', isMe: false, muted: false, ...quiet },
      { id: 'a', name: 'Someone', avatarUrl: null, isMe: false, muted: true, ...quiet },
    ]);
  });

  it.each([
    RoomEvent.ParticipantMetadataChanged,
    RoomEvent.ParticipantNameChanged,
    RoomEvent.TrackMuted,
    RoomEvent.TrackUnmuted,
    RoomEvent.TrackPublished,
  ])('rebuilds the people list on %s', async (event) => {
    const h = new Harness();
    await h.start();
    const bea = h.room.add(new FakeRemote('b', 'Bea'));
    bea.name = 'Beatrice';
    bea.isMicrophoneEnabled = false;
    h.room.emit(event);
    expect(h.state.people[1]).toMatchObject({ name: 'Beatrice', muted: true });
  });

  it('shows the media server active speakers', async () => {
    const h = new Harness();
    await h.start();
    h.room.add(new FakeRemote('a'));
    h.room.add(new FakeRemote('b'));
    h.room.emit(RoomEvent.ActiveSpeakersChanged, [{ identity: 'b' }]);
    expect(h.state.people.map((p) => p.speaking)).toEqual([false, false, true]);
  });
});

describe('listeners', () => {
  it('subscribe and onMeter work as bare functions; a listener added twice is called once', async () => {
    const h = new Harness();
    const { subscribe, onMeter } = h.convo;
    const listener = vi.fn();
    const meter = vi.fn();
    subscribe(listener);
    const unsubscribe = subscribe(listener);
    const stopMeter = onMeter(meter);
    await h.start();
    const calls = listener.mock.calls.length;
    expect(calls).toBe(h.states.length);
    h.engine.report({ level: -30 });
    expect(meter).toHaveBeenCalledWith(expect.objectContaining({ level: -30 }));
    unsubscribe();
    stopMeter();
    h.convo.setMuted(true);
    h.engine.report();
    expect(listener).toHaveBeenCalledTimes(calls);
    expect(meter).toHaveBeenCalledTimes(1);
  });

  it('replaces the state record on every change and never edits an old one', async () => {
    const h = new Harness();
    await h.start();
    const before = h.state;
    const frozen = JSON.stringify(before);
    h.convo.setMuted(true);
    expect(h.state).not.toBe(before);
    expect(JSON.stringify(before)).toBe(frozen);
  });
});
