// The end-to-end stack: the test media server, the test service pointed at it, and participants,
// each a separate Chromium with its own fake microphone, running the probe page on the page
// origin. Reusable by any end-to-end test or benchmark: start the stack, launch participants,
// read the server's rooms and data log, the pages' state and their media.
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import type { Page } from 'playwright-core';
import type { LayoutChange } from '../../web/api/types.ts';
import type { ConversationState } from '../../web/conversation/conversation.ts';
import { startMediaServer, type MediaServer, type MediaServerOptions } from '../media-server/mediaServer.ts';
import { startTestService, type TestService } from '../service/testService.ts';
import { launchBrowser, PAGE_ORIGIN, servePageOrigin, type ServedFile, type TestBrowser } from '../support/browser.ts';
import { eventually, type EventuallyOptions } from '../support/eventually.ts';
import { buildProbePage } from '../support/probePage.ts';
import { writeMicrophoneFiles } from './audioFiles.ts';
import type { ConversationProbe } from './conversation.page.ts';
import { inboundAudio, playingElements, recordPageMedia } from './pageMedia.ts';

/**
 * What WebRTC on loopback needs of Chromium, and a resolver that knows no name, so that the
 * browser reaches nothing but 127.0.0.1 (the page origin is answered by interception).
 */
export const MEDIA_ARGS = [
  '--allow-loopback-in-peer-connection',
  '--autoplay-policy=no-user-gesture-required',
  // Host candidates stay addresses instead of mDNS names, which loopback cannot resolve.
  '--disable-features=WebRtcHideLocalIpsWithMdns',
  '--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE 127.0.0.1',
];

export interface Stack {
  media: MediaServer;
  service: TestService;
  /** The probe page and its scripts, built for this service's origin. */
  files: Record<string, ServedFile>;
  /** Microphone signals for the fake capture device. */
  microphones: { talk: string; quiet: string };
  close(): Promise<void>;
}

export async function startStack(options: MediaServerOptions = {}): Promise<Stack> {
  const media = await startMediaServer(options);
  const service = await startTestService({
    media: { url: media.url, apiKey: media.apiKey, apiSecret: media.apiSecret },
  });
  const dir = mkdtempSync(join(tmpdir(), 'tolvany-e2e-'));
  try {
    const entry = join(import.meta.dirname, 'conversation.page.ts');
    const files = await buildProbePage({ entry, apiBase: service.origin });
    return {
      media,
      service,
      files,
      microphones: writeMicrophoneFiles(dir),
      async close() {
        await service.close();
        await media.close();
        rmSync(dir, { recursive: true, force: true });
      },
    };
  } catch (error) {
    await service.close();
    await media.close();
    rmSync(dir, { recursive: true, force: true });
    throw error;
  }
}

/** A signed-in account of the test service. */
export interface Person {
  /** The user id: the identity in the media room and in layouts. */
  id: string;
  name: string;
  signInToken: string;
  avatarUrl: string;
}

export function createPerson(stack: Stack, name: string): Person {
  const email = `${name.toLowerCase().replace(/\W+/g, '.')}@example.org`;
  const { token } = stack.service.state.signIn(email);
  const account = stack.service.state.authenticate(`Bearer ${token}`);
  account.name = name;
  account.avatarUrl = `${stack.service.origin}/avatars/${account.id}`;
  return { id: account.id, name, signInToken: token, avatarUrl: account.avatarUrl };
}

type Probe = { probe: ConversationProbe };

/** One person in their own Chromium, running the probe page. */
export class Participant {
  private constructor(
    readonly person: Person,
    readonly browser: TestBrowser,
    readonly page: Page,
  ) {}

  /**
   * Launches a Chromium whose fake microphone plays `microphone` (a WAV path). `initScript`
   * runs in the page before its own scripts, after the media recording (to replace
   * getUserMedia with a signal of the test's own, for instance).
   */
  static async launch(
    stack: Stack,
    name: string,
    microphone: string,
    options: { args?: string[]; initScript?: string } = {},
  ): Promise<Participant> {
    const person = createPerson(stack, name);
    const args = [...MEDIA_ARGS, ...(options.args ?? [])];
    const browser = await launchBrowser({ fakeAudioFile: microphone, args });
    try {
      // The page origin reaches the service and the media server on loopback, as the app's does.
      await browser.context.grantPermissions(['local-network-access'], { origin: PAGE_ORIGIN });
      await browser.context.addInitScript(recordPageMedia);
      if (options.initScript) await browser.context.addInitScript(options.initScript);
      const page = browser.context.pages()[0] ?? (await browser.context.newPage());
      await servePageOrigin(page, stack.files);
      await page.goto(`${PAGE_ORIGIN}/`);
      await page.waitForFunction(() => 'probe' in window, undefined, { timeout: 10_000 });
      return new Participant(person, browser, page);
    } catch (error) {
      await browser.close();
      throw error;
    }
  }

  get id(): string {
    return this.person.id;
  }

  /** Joins the conversation and starts the Conversation, without waiting for it to connect. */
  join(code: string): Promise<void> {
    return this.page.evaluate(
      ([token, c]) => (window as unknown as Probe).probe.join(token, c),
      [this.person.signInToken, code] as const,
    );
  }

  state(): Promise<ConversationState | null> {
    return this.page.evaluate(() => (window as unknown as Probe).probe.state());
  }

  /** Every status and error the Conversation's listeners saw, in order. */
  story(): Promise<[string, string | null][]> {
    return this.page.evaluate(() => (window as unknown as Probe).probe.story);
  }

  /** The identities that any state so far showed speaking. */
  everSpeaking(): Promise<string[]> {
    return this.page.evaluate(() => (window as unknown as Probe).probe.everSpeaking);
  }

  /**
   * A fresh page for the next join: the last Conversation is left, and the saved settings are
   * gone (a playback level set in one test stays out of the next).
   */
  async reset(): Promise<void> {
    await this.page.evaluate(() => {
      (window as unknown as Probe).probe.leave();
      localStorage.clear();
    });
    await this.page.goto(`${PAGE_ORIGIN}/`);
    await this.page.waitForFunction(() => 'probe' in window, undefined, { timeout: 10_000 });
  }

  /** Waits until the Conversation's state satisfies `accept`. */
  waitForState(
    what: string,
    accept: (state: ConversationState) => boolean,
    options?: EventuallyOptions,
  ): Promise<ConversationState> {
    return eventually(
      `${this.person.name}: ${what}`,
      () => this.state(),
      (state) => state !== null && accept(state),
      options,
    ) as Promise<ConversationState>;
  }

  leave(): Promise<void> {
    return this.page.evaluate(() => (window as unknown as Probe).probe.leave());
  }

  setMuted(muted: boolean): Promise<void> {
    return this.page.evaluate((m) => (window as unknown as Probe).probe.setMuted(m), muted);
  }

  setMic(deviceId: string): Promise<void> {
    return this.page.evaluate((d) => (window as unknown as Probe).probe.setMic(d), deviceId);
  }

  setOutLevel(level: number): Promise<void> {
    return this.page.evaluate((l) => (window as unknown as Probe).probe.setOutLevel(l), level);
  }

  /** Resolves with null, or with the error's message. */
  changeLayout(change: LayoutChange): Promise<string | null> {
    return this.page.evaluate((c) => (window as unknown as Probe).probe.changeLayout(c), change);
  }

  close(): Promise<void> {
    return this.browser.close();
  }
}

/** Who is who in the media room: participant sid → identity, for reading stream ids. */
export function identitiesBySid(stack: Stack, room: string): Map<string, string> {
  const map = new Map<string, string>();
  for (const session of stack.media.rooms.get(room)?.participants.values() ?? []) {
    map.set(session.sid, session.identity);
  }
  return map;
}

/**
 * The volume at which a page plays each other participant, by identity; a participant whose
 * track is not playing there is missing.
 */
export async function playbackVolumes(stack: Stack, room: string, page: Page): Promise<Record<string, number>> {
  const identities = identitiesBySid(stack, room);
  const volumes: Record<string, number> = {};
  for (const element of await playingElements(page)) {
    const identity = identities.get(element.stream?.split('|')[0] ?? '');
    if (identity && !element.paused) volumes[identity] = element.volume;
  }
  return volumes;
}

/** The audio a page has received so far from each other participant, by identity. */
export async function receivedAudio(
  stack: Stack,
  room: string,
  page: Page,
): Promise<Record<string, { energy: number; seconds: number }>> {
  const identities = identitiesBySid(stack, room);
  const received: Record<string, { energy: number; seconds: number }> = {};
  for (const track of await inboundAudio(page)) {
    const identity = identities.get(track.stream?.split('|')[0] ?? '');
    if (identity) received[identity] = { energy: track.totalAudioEnergy, seconds: track.totalSamplesDuration };
  }
  return received;
}
