// A Conversation wired to fakes: a media room, AudioEngines, the page, the settings store, the
// device lists, the layout request and a clock that the test moves.
import type { JoinInfo, Layout, LayoutAnswer, LayoutChange } from '../../api/types.ts';
import { Conversation, type ConversationState } from '../conversation.ts';
import type { Device, DeviceKind } from '../devices.ts';
import { DEFAULT_SETTINGS, type Settings } from '../settings.ts';
import {
  FakeDocument,
  FakeEngine,
  FakeRoom,
  defaultPlan,
  settle,
  type Deferred,
  type EnginePlan,
} from './fakes.ts';

export const ME = 'me';

export function layoutOf(...rooms: string[][]): Layout {
  return { rooms: rooms.map((members, i) => ({ id: `r${i}`, name: `Room ${i}`, members })) };
}

export interface HarnessOptions {
  layout?: Layout;
  version?: number;
  settings?: Partial<Settings>;
}

export class Harness {
  readonly room = new FakeRoom(ME);
  readonly doc = new FakeDocument();
  readonly engines: FakeEngine[] = [];
  plan: EnginePlan = defaultPlan();
  /** How the next engine creation ends; null: at once. A rejection makes creation fail. */
  engineStep: Deferred<void> | null = null;
  clock = 0;
  stored: Settings;
  mics: Device[] = [];
  outputs: Device[] = [];
  listingFails = false;
  /** How layout requests end; by default with `layoutAnswer`. */
  layoutRequest: ((code: string, change: LayoutChange) => Promise<LayoutAnswer>) | null = null;
  readonly layoutChanges: LayoutChange[] = [];
  /** Every state the listeners were told of, in order. */
  readonly states: ConversationState[] = [];
  readonly convo: Conversation;

  constructor(options: HarnessOptions = {}) {
    this.stored = { ...DEFAULT_SETTINGS, ...options.settings };
    const join: JoinInfo = {
      code: 'ABC234',
      livekitUrl: 'wss://media.test.invalid',
      token: 'media-token',
      layout: options.layout ?? layoutOf(),
      version: options.version ?? 1,
    };
    this.convo = new Conversation(join, {
      createRoom: () => this.room,
      createEngine: async () => {
        const step = this.engineStep;
        if (step) await step.promise;
        const engine = new FakeEngine(this.plan);
        this.engines.push(engine);
        return engine;
      },
      now: () => this.clock,
      listDevices: (kind: DeviceKind) =>
        this.listingFails
          ? Promise.reject(new Error('enumeration failed'))
          : Promise.resolve(kind === 'audioinput' ? this.mics : this.outputs),
      loadSettings: () => ({ ...this.stored }),
      saveSettings: (changes) => (this.stored = { ...this.stored, ...changes }),
      changeLayout: (code, change) => {
        this.layoutChanges.push(change);
        if (!this.layoutRequest) return Promise.reject(new Error('no layout request planned'));
        return this.layoutRequest(code, change);
      },
      document: this.doc.asHost(),
    });
    this.convo.subscribe(() => this.states.push(this.convo.state));
  }

  get state(): ConversationState {
    return this.convo.state;
  }

  get engine(): FakeEngine {
    const engine = this.engines.at(-1);
    if (!engine) throw new Error('no engine was made');
    return engine;
  }

  /** Starts the conversation and lets it run as far as it can. */
  async start(): Promise<void> {
    void this.convo.start();
    await settle();
  }
}
