// The Conversation on the real LiveKit room in Chromium, where no media server answers: the
// library's own order of events on a failed connection, and the audio host in the real page.
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { join } from 'node:path';
import {
  launchBrowser,
  PAGE_ORIGIN,
  servePageOrigin,
  type ServedFile,
  type TestBrowser,
} from '../support/browser.ts';
import { buildProbeScript, probeDocument } from '../support/probePage.ts';
import type { Probe } from './conversation.page.ts';

const CONNECT_FAILED = "Couldn't connect to the conversation. Try again.";
const CONNECTION_LOST = 'The connection to the conversation was lost.';

/** The probe page as "/index.html" and its script, built into memory. */
async function probeFiles(): Promise<Record<string, ServedFile>> {
  const files = await buildProbeScript(join(import.meta.dirname, 'conversation.page.ts'), 'probe.js');
  return { ...files, '/index.html': probeDocument('probe.js', '<title>probe</title>') };
}

let browser: TestBrowser;
let files: Record<string, ServedFile>;
beforeAll(async () => {
  files = await probeFiles();
  browser = await launchBrowser();
});
afterAll(async () => {
  await browser?.close();
});

async function run(leave: boolean) {
  const page: Page = await browser.context.newPage();
  try {
    await servePageOrigin(page, files);
    await page.goto(`${PAGE_ORIGIN}/`);
    await page.waitForFunction(() => 'probe' in window, undefined, { timeout: 10_000 });
    return await page.evaluate(async (leaveAtOnce) => {
      const probe = (window as unknown as { probe: Probe }).probe;
      const bodyBefore = probe.bodyNow();
      await probe.start({ leave: leaveAtOnce });
      return {
        story: probe.states.map((s) => [s.status, s.error]),
        hostAdded: probe.bodyAfterConstruction,
        bodyChange: probe.bodyNow() - bodyBefore,
      };
    }, leave);
  } finally {
    await page.close();
  }
}

describe('a Conversation whose media server cannot be reached', () => {
  it.each([
    ['a failed connection tells of the loss, then of the failed connect', false, CONNECTION_LOST],
    ['leaving while connecting ends at once; the aborted attempt then fails', true, null],
  ])('%s', async (_case, leave, firstError) => {
    const result = await run(leave);
    expect(result.story).toEqual([
      ['ended', firstError],
      ['ended', CONNECT_FAILED],
    ]);
    // The hidden audio host was in the page from construction and is gone after the end.
    expect(result.hostAdded).toBe(1);
    expect(result.bodyChange).toBe(0);
  });
});
