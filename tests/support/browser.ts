// Starts the system's Chromium for browser tests, and serves files on the page origin by
// request interception, so that pages run at http://tolvany.localhost as in the app.
import { mkdtempSync, readFileSync, readdirSync, rmSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, relative, sep } from 'node:path';
import { chromium, type BrowserContext, type Page, type Route } from 'playwright-core';

export const PAGE_ORIGIN = 'http://tolvany.localhost';
export const DIST_DIR = join(import.meta.dirname, '..', '..', 'dist');

const CHROMIUM = process.env.TOLVANY_BROWSER ?? '/usr/bin/chromium';

// Playwright adds --headless itself; these keep Chromium off the (closed) network.
const BASE_ARGS = [
  '--no-sandbox',
  '--disable-gpu',
  '--disable-quic',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
];

export interface LaunchOptions {
  /** Fake microphone and camera, with the permission prompt answered "allow". */
  fakeMedia?: boolean;
  /** A WAV file the fake microphone plays. */
  fakeAudioFile?: string;
  args?: string[];
}

export interface TestBrowser {
  context: BrowserContext;
  close(): Promise<void>;
}

/** A fresh Chromium with a new empty profile; `close` removes the profile too. */
export async function launchBrowser(options: LaunchOptions = {}): Promise<TestBrowser> {
  const profile = mkdtempSync(join(tmpdir(), 'tolvany-chromium-'));
  const args = [...BASE_ARGS, ...(options.args ?? [])];
  if (options.fakeMedia || options.fakeAudioFile) {
    args.push('--use-fake-device-for-media-stream', '--use-fake-ui-for-media-stream');
  }
  if (options.fakeAudioFile) args.push(`--use-file-for-fake-audio-capture=${options.fakeAudioFile}`);
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: CHROMIUM,
    headless: true,
    args,
  });
  return {
    context,
    async close() {
      await context.close();
      rmSync(profile, { recursive: true, force: true });
    },
  };
}

export interface ServedFile {
  body: string | Buffer;
  contentType: string;
}

function typeOf(path: string): string {
  if (path.endsWith('.html')) return 'text/html';
  if (path.endsWith('.js')) return 'text/javascript';
  if (path.endsWith('.css')) return 'text/css';
  return 'application/octet-stream';
}

/** Every file of dist/ by its served path ("/index.html", "/assets/..."). */
export function distFiles(): Record<string, ServedFile> {
  const files: Record<string, ServedFile> = {};
  const walk = (dir: string) => {
    for (const name of readdirSync(dir)) {
      const full = join(dir, name);
      if (statSync(full).isDirectory()) walk(full);
      else {
        const path = '/' + relative(DIST_DIR, full).split(sep).join('/');
        files[path] = { body: readFileSync(full), contentType: typeOf(path) };
      }
    }
  };
  walk(DIST_DIR);
  return files;
}

function fileFor(files: Record<string, ServedFile>, url: string): ServedFile | undefined {
  const path = new URL(url).pathname;
  return files[path] ?? files['/index.html'];
}

/**
 * Answers every request on the page origin from `files`; the root and unknown paths get
 * "/index.html" when there is one, else 404. Answers carry the origin's CORS header as the
 * host's do. Note: a context route makes Playwright answer every CORS preflight itself; tests
 * that need the browser's own cross-origin behaviour use `servePageOriginOnly`.
 */
export async function servePageOrigin(
  context: BrowserContext,
  files: Record<string, ServedFile>,
): Promise<void> {
  await context.route(`${PAGE_ORIGIN}/**`, async (route: Route) => {
    const file = fileFor(files, route.request().url());
    if (!file) {
      await route.fulfill({ status: 404, body: 'not found' });
      return;
    }
    await route.fulfill({
      status: 200,
      headers: { 'Access-Control-Allow-Origin': PAGE_ORIGIN, 'Content-Type': file.contentType },
      body: file.body,
    });
  });
}

/**
 * Like `servePageOrigin`, but intercepts only the page origin's requests of one page, through
 * the browser's own Fetch domain (as the app's host does), so requests to other origins and
 * their preflights reach the network untouched.
 */
export async function servePageOriginOnly(
  page: Page,
  files: Record<string, ServedFile>,
): Promise<void> {
  const cdp = await page.context().newCDPSession(page);
  cdp.on('Fetch.requestPaused', ({ requestId, request }) => {
    const file = fileFor(files, request.url);
    void cdp.send('Fetch.fulfillRequest', {
      requestId,
      responseCode: file ? 200 : 404,
      responseHeaders: [
        { name: 'Access-Control-Allow-Origin', value: PAGE_ORIGIN },
        { name: 'Content-Type', value: file?.contentType ?? 'text/plain' },
      ],
      body: Buffer.from(file?.body ?? 'not found').toString('base64'),
    });
  });
  await cdp.send('Fetch.enable', { patterns: [{ urlPattern: `${PAGE_ORIGIN}/*` }] });
}
