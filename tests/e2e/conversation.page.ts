// Browser side of the end-to-end tests: the real API client and a real Conversation, driven as
// the root and the conversation screen drive them (join with the signed-in user's token, start
// without waiting, then the screen's operations).
import { api } from '../../web/api/api.ts';
import { tokenStore } from '../../web/api/tokenStore.ts';
import type { LayoutChange } from '../../web/api/types.ts';
import { Conversation, type ConversationState } from '../../web/conversation/conversation.ts';

export interface ConversationProbe {
  /** Signs in with the token, joins the conversation and starts a Conversation on the answer. */
  join(signInToken: string, code: string): Promise<void>;
  /** The current state, or null before the join answer arrived. */
  state(): ConversationState | null;
  /** Every status and error the listeners were told of, in order. */
  story: [string, string | null][];
  /** The identities that any state so far showed speaking. */
  everSpeaking: string[];
  leave(): void;
  setMuted(muted: boolean): void;
  setMic(deviceId: string): void;
  setOutLevel(level: number): void;
  /** Resolves with null, or with the ApiError's message. */
  changeLayout(change: LayoutChange): Promise<string | null>;
}

let conversation: Conversation | null = null;

const probe: ConversationProbe = {
  story: [],
  everSpeaking: [],
  async join(signInToken, code) {
    tokenStore.set(signInToken);
    const info = await api.join(code);
    const joined = new Conversation(info);
    conversation = joined;
    joined.subscribe(() => {
      const last = probe.story.at(-1);
      const { status, error } = joined.state;
      if (!last || last[0] !== status || last[1] !== error) probe.story.push([status, error]);
      for (const person of joined.state.people) {
        if (person.speaking && !probe.everSpeaking.includes(person.id)) probe.everSpeaking.push(person.id);
      }
    });
    void joined.start();
  },
  state: () => conversation?.state ?? null,
  leave: () => conversation?.leave(),
  setMuted: (muted) => conversation?.setMuted(muted),
  setMic: (deviceId) => conversation?.setMic(deviceId),
  setOutLevel: (level) => conversation?.setOutLevel(level),
  async changeLayout(change) {
    try {
      await conversation?.changeLayout(change);
      return null;
    } catch (error) {
      return (error as Error).message;
    }
  },
};

(window as unknown as { probe: ConversationProbe }).probe = probe;
