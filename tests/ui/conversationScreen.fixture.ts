// Builds the conversation screen's probe page (conversationScreen.page.tsx) into memory and opens
// it on the page origin, with the style sheet and a few pictures of people.
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import type { JSHandle, Page } from 'playwright-core';
import { afterAll, afterEach, beforeAll, expect } from 'vitest';
import {
  launchBrowser,
  PAGE_ORIGIN,
  servePageOrigin,
  type ServedFile,
  type TestBrowser,
} from '../support/browser.ts';
import { buildProbeScript, probeDocument } from '../support/probePage.ts';
import { encodePng, type Rgba } from '../support/png.ts';
import type { Probe, Scene } from './conversationScreen.page.tsx';

const ENTRY = join(import.meta.dirname, 'conversationScreen.page.tsx');
export const STYLE_SHEET = join(import.meta.dirname, '..', '..', 'web', 'ui', 'style.css');

export interface ProbeBuild {
  /**
   * "development": React's checks on (keys, controlled fields, effects run twice in strict
   * mode). "profiling": the production build with the profiler's timings, for the benchmark.
   */
  react: 'development' | 'profiling';
  /** The style sheet's text; the page is unstyled without one. */
  css?: string;
}

/** The colours of the people's pictures, each a plain square a page really loads. */
const PICTURE_COLOURS: Rgba[] = [
  [0xe0, 0x8a, 0x5b, 0xff],
  [0x5b, 0xb8, 0xe0, 0xff],
  [0xb0, 0x7c, 0xe8, 0xff],
  [0x7c, 0xc8, 0x6e, 0xff],
  [0xe8, 0xc4, 0x4f, 0xff],
  [0xd9, 0x6a, 0x9c, 0xff],
];

/** Served pictures: "/avatars/0.png" to "/avatars/5.png". */
export const pictureUrl = (n: number) => `/avatars/${n % PICTURE_COLOURS.length}.png`;

export function readStyleSheet(): string {
  return readFileSync(STYLE_SHEET, 'utf8');
}

export async function probeFiles(options: ProbeBuild): Promise<Record<string, ServedFile>> {
  const development = options.react === 'development';
  const files = await buildProbeScript(ENTRY, 'probe.js', {
    mode: development ? 'development' : 'production',
    define: { 'process.env.NODE_ENV': JSON.stringify(development ? 'development' : 'production') },
    resolve: development ? {} : { alias: { 'react-dom/client': 'react-dom/profiling' } },
    oxc: { jsx: { runtime: 'automatic', development } },
    build: { minify: !development },
  });
  const style = options.css === undefined ? '' : '<link rel="stylesheet" href="/style.css">';
  files['/index.html'] = probeDocument('probe.js', `<title>probe</title>${style}`, '<div id="root"></div>');
  if (options.css !== undefined) files['/style.css'] = { body: options.css, contentType: 'text/css' };
  PICTURE_COLOURS.forEach((colour, n) => {
    files[pictureUrl(n)] = { body: encodePng(64, 64, () => colour), contentType: 'image/png' };
  });
  return files;
}

export interface OpenProbe {
  page: Page;
  probe: JSHandle<Probe>;
  /** Errors the page wrote to its console or threw, React's warnings among them. */
  errors: string[];
}

/** Serves the probe on `page` and mounts it on `scene`; `before` runs before the page loads. */
export async function mountProbe(
  page: Page,
  files: Record<string, ServedFile>,
  scene: Scene,
  before?: (page: Page) => Promise<void>,
): Promise<OpenProbe> {
  const errors: string[] = [];
  page.on('console', (message) => {
    if (message.type() === 'error') errors.push(message.text());
  });
  page.on('pageerror', (error) => errors.push(String(error)));
  await servePageOrigin(page, files);
  await before?.(page);
  await page.goto(`${PAGE_ORIGIN}/`);
  await page.waitForFunction(() => 'probe' in window, undefined, { timeout: 10_000 });
  const probe = await page.evaluateHandle(() => (window as unknown as { probe: Probe }).probe);
  await probe.evaluate((p, s) => p.mount(s), scene);
  return { page, probe, errors };
}

export interface ProbeSuite {
  /** Opens a new page with the probe mounted on `scene`; closed after the test. */
  open(scene: Scene, before?: (page: Page) => Promise<void>): Promise<OpenProbe>;
}

/**
 * One browser for the test file and a fresh page per test. After each test, the page must have
 * written no error: React's own warnings (keys, controlled fields) count as faults.
 */
export function probeSuite(
  options: ProbeBuild = { react: 'development', css: readStyleSheet() },
): ProbeSuite {
  let browser: TestBrowser;
  let files: Record<string, ServedFile>;
  let opened: OpenProbe[] = [];
  beforeAll(async () => {
    files = await probeFiles(options);
    browser = await launchBrowser();
  });
  afterAll(async () => {
    await browser?.close();
  });
  afterEach(async () => {
    const pages = opened;
    opened = [];
    for (const { page } of pages) await page.close();
    expect(pages.flatMap((p) => p.errors)).toEqual([]);
  });
  return {
    async open(scene, before) {
      const page = await browser.context.newPage();
      // Every wait of a test is bounded, the page's actions included.
      page.setDefaultTimeout(5_000);
      const probe = await mountProbe(page, files, scene, before);
      opened.push(probe);
      return probe;
    },
  };
}
