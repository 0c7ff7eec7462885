// The production bundle, built with the test service's origin as its API base, running in the
// real Chromium on the page origin. Each test opens a fresh page with the local storage it asks
// for and sees every console message the page wrote.
import { createServer } from 'node:net';
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, beforeEach } from 'vitest';
import {
  launchBrowser,
  PAGE_ORIGIN,
  servePageOrigin,
  type ServedFile,
  type TestBrowser,
} from '../support/browser.ts';
import { startTestService, type TestService } from '../service/testService.ts';
import { buildApp } from '../support/appBundle.ts';
import { plainPngDataUrl } from '../support/png.ts';

/** A page on the origin that runs nothing, for setting local storage before the app starts. */
const BLANK_PATH = '/blank-for-tests';
/** Long enough for a slow, shared machine; a working page answers in well under a second. */
export const WAIT = 10_000;

/** A loopback address where nothing listens: the media server of these tests. */
async function closedPortUrl(): Promise<string> {
  const server = createServer();
  await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve));
  const { port } = server.address() as { port: number };
  await new Promise((resolve) => server.close(resolve));
  return `ws://127.0.0.1:${port}`;
}

export interface Seed {
  token?: string;
  settings?: Record<string, unknown>;
}

export interface AppPage {
  page: Page;
  /** Every console message and uncaught error of the page, in order. */
  console: string[];
  /** The page's local storage, key by key. */
  storage(): Promise<Record<string, string>>;
}

export interface App {
  service: TestService;
  files: Record<string, ServedFile>;
  /** A new page of the app, started on `seed` in a local storage emptied first. */
  open(seed?: Seed): Promise<AppPage>;
  close(): Promise<void>;
}

export async function startApp(): Promise<App> {
  const service = await startTestService({ livekitUrl: await closedPortUrl() });
  const files = await buildApp(service.origin);
  files[BLANK_PATH] = { body: '<!doctype html><title>blank</title>', contentType: 'text/html' };
  const browser: TestBrowser = await launchBrowser();
  // A page served by interception counts as public, so Chromium asks before it lets it reach a
  // loopback address; the test answers "allow" as a user would. A real service is not local.
  await browser.context.grantPermissions(['local-network-access'], { origin: PAGE_ORIGIN });
  const pages: Page[] = [];

  return {
    service,
    files,
    async open(seed = {}) {
      const page = await browser.context.newPage();
      pages.push(page);
      page.setDefaultTimeout(WAIT);
      const console: string[] = [];
      page.on('console', (message) => console.push(`${message.type()}: ${message.text()}`));
      page.on('pageerror', (error) => console.push(`uncaught: ${error.message}`));
      await servePageOrigin(page, files);
      await page.goto(PAGE_ORIGIN + BLANK_PATH);
      await page.evaluate(({ token, settings }) => {
        localStorage.clear();
        if (token !== undefined) localStorage.setItem('tvy.token', token);
        if (settings !== undefined) localStorage.setItem('tvy.settings', JSON.stringify(settings));
      }, seed);
      await page.goto(`${PAGE_ORIGIN}/`);
      return {
        page,
        console,
        storage: () => page.evaluate(() => ({ ...localStorage })),
      };
    },
    async close() {
      for (const page of pages) await page.close().catch(() => {});
      await browser.close();
      await service.close();
    },
  };
}

/**
 * The app for the calling test file: started before its first test, closed after its last; each
 * test starts without odd or held answers left over. The returned object is filled in once the
 * app has started.
 */
export function useApp(): App {
  const app = {} as App;
  beforeAll(async () => {
    Object.assign(app, await startApp());
  });
  afterAll(async () => {
    await app.close?.();
  });
  beforeEach(() => {
    app.service.resetOddAnswers();
  });
  return app;
}

/** Signs `email` in at the service, with a name and a picture unless `profile` says otherwise. */
export function seedUser(
  service: TestService,
  email: string,
  profile: { name?: string | null; avatar?: string | null } = {},
): { token: string; id: string } {
  const { token } = service.state.signIn(email);
  const id = service.state.tokens.get(token)!;
  const account = service.state.accounts.get(id)!;
  const avatar = profile.avatar === undefined ? TINY_PNG : profile.avatar;
  account.name = profile.name === undefined ? 'Ada' : profile.name;
  if (avatar !== null) service.state.updateAccount(account, { avatar }, service.origin);
  return { token, id };
}

/** A small plain picture. */
export const TINY_PNG = plainPngDataUrl(8, [91, 140, 255, 255]);
