// Starts the system's Chromium for browser tests, and serves files on the page origin by
// request interception, so that pages run at http://tolvany.localhost as in the app.
import { mkdtempSync, readFileSync, readdirSync, rmSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, relative, sep } from 'node:path';
import { chromium, type BrowserContext, type Route } from 'playwright-core';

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

/**
 * Answers every request on the page origin from `files`; the root and unknown paths get
 * "/index.html" when there is one, else 404. Answers carry the origin's CORS header as the
 * host's do.
 */
export async function servePageOrigin(
  context: BrowserContext,
  files: Record<string, ServedFile>,
): Promise<void> {
  await context.route(`${PAGE_ORIGIN}/**`, async (route: Route) => {
    const path = new URL(route.request().url()).pathname;
    const file = files[path] ?? files['/index.html'];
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
