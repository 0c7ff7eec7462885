// Builds the browser side of the audio-engine and device-list tests (audioEngine.page.ts) into
// memory and opens it on the page origin, together with the worklet that the front-end build put
// in dist/.
import { readdirSync } from 'node:fs';
import { join } from 'node:path';
import type { BrowserContext, JSHandle, Page } from 'playwright-core';
import { build, type Rolldown } from 'vite';
import {
  DIST_DIR,
  distFiles,
  PAGE_ORIGIN,
  servePageOrigin,
  type ServedFile,
} from '../support/browser.ts';
import type { Harness } from './audioEngine.page.ts';

const ENTRY = join(import.meta.dirname, 'audioEngine.page.ts');
const WORKLET_MODULE = /[\\/]web[\\/]gate[\\/]workletUrl\.ts$/;
const BUILT_WORKLET_URL = '\0built-worklet-url';

/** The served path of the built worklet; the front end must have been built (`npx vite build`). */
export function builtWorkletPath(): string {
  const name = readdirSync(join(DIST_DIR, 'assets')).find((file) =>
    /^gate\.worklet-.+\.js$/.test(file),
  );
  if (!name) throw new Error('dist/ holds no built worklet: run `npx vite build` first.');
  return `/assets/${name}`;
}

/**
 * The harness page as "/index.html", its scripts, and dist/'s worklet at its served path, which
 * the harness's AudioEngine loads as GATE_WORKLET_URL.
 */
export async function harnessFiles(): Promise<Record<string, ServedFile>> {
  const workletPath = builtWorkletPath();
  const worklet = distFiles()[workletPath];
  if (!worklet) throw new Error(`dist/ does not serve ${workletPath}`);
  const output = (await build({
    configFile: false,
    logLevel: 'warn',
    publicDir: false,
    define: { __TOLVANY_API_BASE__: JSON.stringify('https://api.test.invalid') },
    plugins: [
      {
        // The engine loads whatever worklet dist/ holds, by the path the host would serve it at.
        name: 'built-worklet-url',
        enforce: 'pre',
        resolveId(source, importer) {
          const path = importer ? join(importer, '..', source) : source;
          return WORKLET_MODULE.test(path) ? BUILT_WORKLET_URL : null;
        },
        load(id) {
          return id === BUILT_WORKLET_URL
            ? `export const GATE_WORKLET_URL = ${JSON.stringify(workletPath)};`
            : null;
        },
      },
    ],
    build: {
      write: false,
      minify: false,
      sourcemap: false,
      modulePreload: { polyfill: false },
      rolldownOptions: { input: ENTRY, output: { format: 'es', entryFileNames: 'harness.js' } },
    },
  })) as Rolldown.RolldownOutput;
  const files: Record<string, ServedFile> = {
    '/index.html': {
      body: '<!doctype html><title>harness</title><script type="module" src="/harness.js"></script>',
      contentType: 'text/html',
    },
    [workletPath]: worklet,
  };
  for (const file of output.output) {
    if (file.type === 'chunk') {
      files[`/${file.fileName}`] = { body: file.code, contentType: 'text/javascript' };
    }
  }
  if (!files['/harness.js']) throw new Error('the harness build made no script');
  return files;
}

/** An open harness page and its `harness` object, for `evaluate` and `waitForFunction`. */
export interface OpenHarness {
  page: Page;
  harness: JSHandle<Harness>;
}

/** A new page of `context` running the harness from `files`, served on the page origin. */
export async function openHarness(
  context: BrowserContext,
  files: Record<string, ServedFile>,
): Promise<OpenHarness> {
  const page = await context.newPage();
  await servePageOrigin(page, files);
  await page.goto(`${PAGE_ORIGIN}/`);
  await page.waitForFunction(() => 'harness' in window, undefined, { timeout: 10_000 });
  const harness = await page.evaluateHandle(
    () => (window as unknown as { harness: Harness }).harness,
  );
  return { page, harness };
}
