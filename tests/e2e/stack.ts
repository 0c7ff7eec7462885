// The end-to-end stack: the test media server, the test service pointed at it, the production
// bundle built for that service, and participants, each a signed-in user of the app in a
// separate Chromium with its own fake microphone, who use the app through its screens.
// Reusable by any end-to-end test or benchmark: start the stack, launch participants, read the
// server's rooms and data log, what the screens show and what the pages' media do.
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import type { Page } from 'playwright-core';
import { startMediaServer, type MediaServer, type MediaServerOptions } from '../media-server/mediaServer.ts';
import { startTestService, type TestService } from '../service/testService.ts';
import { buildApp } from '../support/appBundle.ts';
import { launchBrowser, PAGE_ORIGIN, servePageOrigin, type ServedFile, type TestBrowser } from '../support/browser.ts';
import { eventually, type EventuallyOptions } from '../support/eventually.ts';
import { plainPngDataUrl } from '../support/png.ts';
import { writeMicrophoneFiles } from './audioFiles.ts';
import { AUDIO_SLIP, startAudioSlip, type AudioSlip } from './audioSlip.ts';
import { inboundAudio, playingElements, recordPageMedia } from './pageMedia.ts';
import { readScreenOf, recordScreenSource, screenRecord, type ScreenView } from './screen.ts';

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

/** A page on the origin that runs nothing, where a participant's local storage is set. */
const BLANK_PATH = '/blank-for-tests';

export interface Stack {
  media: MediaServer;
  service: TestService;
  /** The app's files, built for this service's origin, and the blank page. */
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
    const files = await buildApp(service.origin);
    files[BLANK_PATH] = { body: '<!doctype html><title>blank</title>', contentType: 'text/html' };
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

/** A signed-in account of the test service, with a name and a picture. */
export interface Person {
  /** The user id: the identity in the media room and in layouts. */
  id: string;
  name: string;
  signInToken: string;
}

export function createPerson(stack: Stack, name: string): Person {
  const email = `${name.toLowerCase().replace(/\W+/g, '.')}@example.org`;
  const { token } = stack.service.state.signIn(email);
  const account = stack.service.state.authenticate(`Bearer ${token}`);
  const avatar = plainPngDataUrl(16, [91, 140, 255, 255]);
  stack.service.state.updateAccount(account, { name, avatar }, stack.service.origin);
  return { id: account.id, name, signInToken: token };
}

/** One signed-in person of the app, in their own Chromium. */
export class Participant {
  private constructor(
    readonly person: Person,
    readonly browser: TestBrowser,
    readonly page: Page,
    /** The steps of the audio clock's slip, when the test option asks for them. */
    private readonly slip: AudioSlip | null,
  ) {}

  /**
   * Launches a Chromium whose fake microphone plays `microphone` (a WAV path) and opens the app
   * on its home screen. `initScript` runs in the page before its own scripts, after the
   * recorders (to replace getUserMedia with a signal of the test's own, for instance).
   * `recorders: false` leaves the page without the media and screen recorders, as a user runs it
   * (what reads the recorders then finds nothing). With TOLVANY_TEST_AUDIO_SLIP=1 the browser's
   * audio clock slips as on some machines (audioSlip.ts).
   */
  static async launch(
    stack: Stack,
    name: string,
    microphone: string,
    options: { args?: string[]; initScript?: string; recorders?: boolean } = {},
  ): Promise<Participant> {
    const person = createPerson(stack, name);
    const args = [...MEDIA_ARGS, ...(options.args ?? [])];
    const browser = await launchBrowser({ fakeAudioFile: microphone, args });
    let slip: AudioSlip | null = null;
    try {
      if (AUDIO_SLIP) slip = await startAudioSlip(browser);
      // The page origin reaches the service and the media server on loopback; a user would
      // allow it when Chromium asks.
      await browser.context.grantPermissions(['local-network-access'], { origin: PAGE_ORIGIN });
      if (options.recorders !== false) {
        await browser.context.addInitScript(recordPageMedia);
        await browser.context.addInitScript(recordScreenSource());
      }
      if (options.initScript) await browser.context.addInitScript(options.initScript);
      const page = browser.context.pages()[0] ?? (await browser.context.newPage());
      page.setDefaultTimeout(15_000);
      await servePageOrigin(page, stack.files);
      const participant = new Participant(person, browser, page, slip);
      await participant.openHome();
      return participant;
    } catch (error) {
      await slip?.stop();
      await browser.close();
      throw error;
    }
  }

  get id(): string {
    return this.person.id;
  }

  get name(): string {
    return this.person.name;
  }

  /**
   * Opens the app afresh on the home screen, signed in and with no saved settings: a new page,
   * so a conversation still running in the last one ends as the page goes.
   */
  async openHome(): Promise<void> {
    await this.page.goto(PAGE_ORIGIN + BLANK_PATH);
    await this.page.evaluate((token) => {
      localStorage.clear();
      localStorage.setItem('tvy.token', token);
    }, this.person.signInToken);
    await this.page.goto(`${PAGE_ORIGIN}/`);
    await this.page.getByRole('button', { name: 'Start a conversation' }).waitFor();
  }

  /**
   * Types the code on the home screen and joins; resolves once the conversation screen, or the
   * end view of a join that failed at once, has replaced the home screen.
   */
  async join(code: string): Promise<void> {
    await this.page.getByLabel('Conversation code').fill(code);
    await this.page.getByRole('button', { name: 'Join', exact: true }).click();
    await this.waitForScreen('the conversation', (v) => v.status !== 'home' && v.status !== 'other');
  }

  /** Starts a new conversation from the home screen; resolves with the code it shows. */
  async startConversation(): Promise<string> {
    await this.page.getByRole('button', { name: 'Start a conversation' }).click();
    const code = this.page.locator('.convo-header .code');
    await code.waitFor();
    return (await code.textContent())!.trim();
  }

  screen(): Promise<ScreenView> {
    return readScreenOf(this.page);
  }

  /** Waits until the screen shows what `accept` looks for. */
  waitForScreen(what: string, accept: (view: ScreenView) => boolean, options?: EventuallyOptions): Promise<ScreenView> {
    return eventually(`${this.name}'s screen: ${what}`, () => this.screen(), accept, options);
  }

  /** Every conversation status and end sentence the screen showed, changes only, in order. */
  async story(): Promise<[string, string | null][]> {
    return (await screenRecord(this.page)).story;
  }

  /** The names the screen ever showed with a speaking ring. */
  async everSpeaking(): Promise<string[]> {
    return (await screenRecord(this.page)).speaking;
  }

  async leave(): Promise<void> {
    await this.page.getByRole('button', { name: 'Leave' }).click();
  }

  /** Presses the mute button when it does not already show the wanted state. */
  async setMuted(muted: boolean): Promise<void> {
    const button = this.page.locator('button.btn-mute');
    if ((await button.getAttribute('aria-pressed')) !== String(muted)) await button.click();
    await this.page.locator(`button.btn-mute[aria-pressed="${muted}"]`).waitFor();
  }

  /** "+ Create a room for where I am". */
  async createRoom(): Promise<void> {
    await this.page.getByRole('button', { name: '+ Create a room for where I am' }).click();
  }

  /** The conversation screen's card with this heading. */
  private card(heading: string) {
    return this.page.locator('.convo-body > section').filter({
      has: this.page.getByRole('heading', { name: heading, exact: true }),
    });
  }

  /** "I'm here" on the card of the room with this heading. */
  async imHere(room: string): Promise<void> {
    await this.card(room).getByRole('button', { name: "I'm here" }).click();
  }

  /** Renames a room through its card's "Rename" field. */
  async renameRoom(room: string, name: string): Promise<void> {
    await this.card(room).getByRole('button', { name: 'Rename' }).click();
    const field = this.page.getByLabel('Room name');
    await field.fill(name);
    await field.press('Enter');
  }

  /** Picks a choice of a person's room picker: "To <room>" or "Out of this room". */
  async movePerson(name: string, choice: string): Promise<void> {
    await this.page.getByLabel(`Move ${name} to another room`).selectOption({ label: choice });
  }

  /** Moves the headphones' level slider with the arrow keys, 5 % a press, to `level`. */
  async setPlaybackLevel(level: number): Promise<void> {
    const slider = this.page.locator('.control', { hasText: 'Headphones' }).locator('input[type="range"]');
    const current = Number(await slider.inputValue());
    const steps = Math.round((current - level) / 0.05);
    await slider.focus();
    for (let i = 0; i < Math.abs(steps); i++) await slider.press(steps > 0 ? 'ArrowLeft' : 'ArrowRight');
    await eventually('the slider at the level', () => slider.inputValue(), (value) => Math.abs(Number(value) - level) < 1e-6);
  }

  /** Picks a microphone in the footer's picker. */
  async pickMicrophone(deviceId: string): Promise<void> {
    await this.page.locator('.control', { hasText: 'Microphone' }).locator('select').selectOption(deviceId);
  }

  async close(): Promise<void> {
    await this.slip?.stop();
    await this.browser.close();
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

/**
 * The audio a page has received so far from each other participant, by identity. (The browser
 * counts no energy for a track it plays at volume 0: a mate's.)
 */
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
