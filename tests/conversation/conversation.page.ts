// Browser side of the Conversation's browser tests: a Conversation on the real LiveKit room and
// the real page, whose media server cannot be reached.
import { Conversation, type ConversationState } from '../../web/conversation/conversation.ts';

export interface Probe {
  /** Starts a Conversation against an address where no media server answers. */
  /** With `leave`, the user leaves at once, while the connection attempt runs. */
  start(options: { leave: boolean }): Promise<void>;
  /** Every state the listeners were told of, in order. */
  states: ConversationState[];
  /** Elements in the page body right after construction, and now. */
  bodyAfterConstruction: number;
  bodyNow(): number;
}

const probe: Probe = {
  states: [],
  bodyAfterConstruction: 0,
  bodyNow: () => document.body.children.length,
  async start({ leave }) {
    const before = document.body.children.length;
    const convo = new Conversation({
      code: 'ABC234',
      // Port 9 (discard) is closed on the test machine: the connection is refused at once.
      livekitUrl: 'ws://127.0.0.1:9',
      token: 'media-token',
      layout: { rooms: [] },
      version: 1,
    });
    probe.bodyAfterConstruction = document.body.children.length - before;
    convo.subscribe(() => probe.states.push(convo.state));
    const started = convo.start();
    if (leave) convo.leave();
    await started;
  },
};

(window as unknown as { probe: Probe }).probe = probe;
