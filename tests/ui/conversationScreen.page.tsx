// Browser side of the conversation screen's tests and benchmark: the real ConversationScreen on
// a Conversation whose media room, audio engine, devices and layout requests are the fakes of
// web/conversation/testing. The test drives the fakes through `window.probe` and the screen
// through the page, as a user would.
import { Profiler, StrictMode } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { RoomEvent } from 'livekit-client';
import { ApiError, UNREACHABLE_MESSAGE } from '../../web/api/apiError.ts';
import type { Layout, LayoutAnswer, LayoutChange } from '../../web/api/types.ts';
import type { ConversationState } from '../../web/conversation/conversation.ts';
import type { Device } from '../../web/conversation/devices.ts';
import type { Settings } from '../../web/conversation/settings.ts';
import { deferred, FakeRemote, type Deferred } from '../../web/conversation/testing/fakes.ts';
import { Harness } from '../../web/conversation/testing/harness.ts';
import type { GateReport } from '../../web/gate/protocol.ts';
import { ConversationScreen } from '../../web/ui/ConversationScreen.tsx';

export interface Guest {
  id: string;
  name?: string;
  avatarUrl?: string;
  /** Whether the guest's microphone is published and unmuted; default true. */
  micOn?: boolean;
}

export interface Scene {
  /** The own participant's name and picture; its identity is "me". */
  me?: { name?: string; avatarUrl?: string };
  /** Remote participants already in the media room when it connects. */
  guests?: Guest[];
  layout?: Layout;
  settings?: Partial<Settings>;
  mics?: Device[];
  outputs?: Device[];
  /** "hold": the connection attempt never ends; "fail": it fails. Default: it succeeds. */
  connect?: 'hold' | 'fail';
  /** The error name with which every microphone opening fails; default: it opens. */
  micFailure?: string;
  /** Every game output fails to open. */
  gameOutputFails?: boolean;
}

export interface Commit {
  /** Time spent rendering the screen for this commit, in ms. */
  duration: number;
  /** The page clock (performance.now) when the commit had been made. */
  at: number;
}

/** How a pending layout request ends. */
export type Outcome =
  | { answer: LayoutAnswer }
  | { apiError: { status: number; message: string } }
  | { unreachable: true }
  | { thrown: string };

export interface Probe {
  mount(scene: Scene): void;
  /** Every commit of the screen since the mount. */
  readonly commits: Commit[];
  /** How often the screen called `onLeft`. */
  leftCalls: number;
  state(): ConversationState;
  /** Layout changes sent, in order. */
  changes(): LayoutChange[];
  /** Ends the `n`-th layout request (0-based). */
  settle(n: number, outcome: Outcome): void;
  /** A new layout arrives as room metadata. */
  pushLayout(layout: Layout, version: number): void;
  join(guest: Guest): void;
  leave(id: string): void;
  /** The media server's active speakers. */
  speakers(ids: string[]): void;
  /** A remote participant's speaking message. */
  spoke(id: string, speaking: boolean, muted: boolean): void;
  /** A remote participant's level message. */
  leveled(id: string, level: number, voice: boolean): void;
  /** How many level reports the audio engine has been handed. */
  peerReports(): number;
  reconnecting(): void;
  reconnected(): void;
  loseConnection(): void;
  /** The gate posts a report, the page clock advancing one report period. */
  report(fields: Partial<GateReport>): void;
  /** The platform's device lists change. */
  devicesChange(mics: Device[], outputs: Device[]): void;
  /** Settings saved by the Conversation. */
  stored(): Settings;
  /** Whether the Conversation's `start` has finished. */
  started(): boolean;
  unmount(): void;
}

const REPORT_PERIOD_MS = 1024 / 48;

let harness: Harness | null = null;
let startDone = false;
let root: Root | null = null;
const requests: Deferred<LayoutAnswer>[] = [];

function h(): Harness {
  if (!harness) throw new Error('mount a scene first');
  return harness;
}

function remote(guest: Guest): FakeRemote {
  const metadata = guest.avatarUrl ? JSON.stringify({ avatarUrl: guest.avatarUrl }) : undefined;
  return new FakeRemote(guest.id, guest.name ?? '', metadata, guest.micOn ?? true);
}

const probe: Probe = {
  commits: [],
  leftCalls: 0,

  mount(scene) {
    const made = new Harness({ layout: scene.layout ?? { rooms: [] }, settings: scene.settings });
    harness = made;
    made.room.localParticipant.name = scene.me?.name ?? 'Me';
    if (scene.me?.avatarUrl) {
      made.room.localParticipant.metadata = JSON.stringify({ avatarUrl: scene.me.avatarUrl });
    }
    for (const guest of scene.guests ?? []) {
      made.room.remoteParticipants.set(guest.id, remote(guest));
    }
    made.mics = scene.mics ?? [];
    made.outputs = scene.outputs ?? [];
    if (scene.connect) {
      const step = deferred();
      made.room.connectStep = step;
      if (scene.connect === 'fail') step.reject(new Error('no media server'));
    }
    const micFailure = scene.micFailure;
    if (micFailure) {
      made.plan.openInput = () => Promise.reject(new DOMException('refused', micFailure));
    }
    if (scene.gameOutputFails) {
      made.plan.gameOutput = () => Promise.reject(new DOMException('no such sink', 'NotFoundError'));
    }
    made.layoutRequest = () => {
      const request = deferred<LayoutAnswer>();
      requests.push(request);
      return request.promise;
    };

    const screen = (
      <Profiler
        id="screen"
        onRender={(_id, _phase, duration) => probe.commits.push({ duration, at: performance.now() })}
      >
        <ConversationScreen convo={made.convo} onLeft={() => probe.leftCalls++} />
      </Profiler>
    );
    root = createRoot(document.getElementById('root')!);
    root.render(<StrictMode>{screen}</StrictMode>);
    void made.convo.start().then(() => {
      startDone = true;
    });
  },

  state: () => h().state,
  changes: () => h().layoutChanges,

  settle(n, outcome) {
    const request = requests[n];
    if (!request) throw new Error(`no layout request ${n}`);
    if ('answer' in outcome) request.resolve(outcome.answer);
    else if ('apiError' in outcome) {
      request.reject(new ApiError(outcome.apiError.status, outcome.apiError.message));
    } else if ('unreachable' in outcome) request.reject(new ApiError(0, UNREACHABLE_MESSAGE));
    else request.reject(outcome.thrown);
  },

  pushLayout(layout, version) {
    h().room.emit(RoomEvent.RoomMetadataChanged, JSON.stringify({ layout, version }));
  },
  join: (guest) => void h().room.add(remote(guest)),
  leave: (id) => h().room.drop(id),
  speakers(ids) {
    const room = h().room;
    const speaking = ids.map((id) => room.remoteParticipants.get(id)).filter(Boolean);
    room.emit(RoomEvent.ActiveSpeakersChanged, speaking);
  },
  spoke(id, speaking, muted) {
    const room = h().room;
    const text = JSON.stringify({ s: speaking ? 1 : 0, m: muted ? 1 : 0 });
    room.receive('spk', text, room.remoteParticipants.get(id));
  },
  leveled(id, level, voice) {
    const room = h().room;
    const text = JSON.stringify({ l: level, v: voice ? 1 : 0, t: voice ? 1 : 0, m: 0 });
    room.receive('lvl', text, room.remoteParticipants.get(id));
  },
  peerReports: () => h().engine.peers.length,
  reconnecting: () => h().room.emit(RoomEvent.Reconnecting),
  reconnected: () => h().room.emit(RoomEvent.Reconnected),
  loseConnection: () => h().room.lose(),
  report(fields) {
    const made = h();
    made.clock += REPORT_PERIOD_MS;
    made.engine.report(fields);
  },
  devicesChange(mics, outputs) {
    const made = h();
    made.mics = mics;
    made.outputs = outputs;
    made.room.emit(RoomEvent.MediaDevicesChanged);
  },
  stored: () => h().stored,
  started: () => startDone,
  unmount: () => root?.unmount(),
};

(window as unknown as { probe: Probe }).probe = probe;
