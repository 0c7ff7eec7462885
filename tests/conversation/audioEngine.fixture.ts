// Builds the browser side of the audio-engine and device-list tests (audioEngine.page.ts) into
// memory and opens it on the page origin, together with the worklet that the front-end build put
// in dist/.
import { readdirSync } from 'node:fs';
import { join } from 'node:path';
import type { BrowserContext, JSHandle, Page } from 'playwright-core';
import {
  DIST_DIR,
  distFiles,
  PAGE_ORIGIN,
  servePageOrigin,
  type ServedFile,
} from '../support/browser.ts';
import { buildProbeScript, probeDocument } from '../support/probePage.ts';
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
  const files = await buildProbeScript(ENTRY, 'harness.js', {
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
  });
  return {
    ...files,
    '/index.html': probeDocument('harness.js', '<title>harness</title>'),
    [workletPath]: worklet,
  };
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
