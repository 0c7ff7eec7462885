// Starts the system's Chromium for browser tests, and serves files on the page origin by
// request interception, so that pages run at http://tolvany.localhost as in the app.
import { mkdtempSync, readFileSync, readdirSync, rmSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, relative, sep } from 'node:path';
import { chromium, type BrowserContext, type Page } from 'playwright-core';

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
  // A request for the page origin that no interception answers (a popup's, say) fails here
  // instead of reaching whatever listens on the machine's port 80.
  `--host-resolver-rules=MAP ${new URL(PAGE_ORIGIN).hostname} ~NOTFOUND`,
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
  /** The browser's profile folder, which also tells its processes apart from other browsers'. */
  profile: string;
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
    profile,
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
 * Answers every request of `page` on the page origin from `files`, through the browser's own
 * Fetch domain as the app's host does. (Playwright's routing misses the requests of
 * `audioWorklet.addModule` and answers CORS preflights itself, so it is not used.) Requests to
 * other origins reach the network untouched. Unknown paths get "/index.html" when `files` has
 * one, else 404; nothing is cached, so a page never finds an earlier page's file.
 */
export async function servePageOrigin(page: Page, files: Record<string, ServedFile>): Promise<void> {
  const cdp = await page.context().newCDPSession(page);
  cdp.on('Fetch.requestPaused', ({ requestId, request }) => {
    const file = files[new URL(request.url).pathname] ?? files['/index.html'];
    cdp.send('Fetch.fulfillRequest', {
      requestId,
      responseCode: file ? 200 : 404,
      responseHeaders: [
        { name: 'Access-Control-Allow-Origin', value: PAGE_ORIGIN },
        { name: 'Cache-Control', value: 'no-store' },
        { name: 'Content-Type', value: file?.contentType ?? 'text/plain' },
      ],
      body: Buffer.from(file?.body ?? 'not found').toString('base64'),
    }).catch(() => {
      // The page dropped the request meanwhile (it navigated on, or closed): nothing to answer.
    });
  });
  await cdp.send('Fetch.enable', { patterns: [{ urlPattern: `${PAGE_ORIGIN}/*` }] });
}
