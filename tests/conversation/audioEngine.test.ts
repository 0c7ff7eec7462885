// The AudioEngine in the real Chromium: its graph around the built "gate" worklet, captures from
// the fake microphones and the context's output-device selection. Chromium's fake devices are
// "Fake Default Audio Input" (id "default") and two more inputs, and "Fake Default Audio Output"
// (id "default") and two more outputs; the fake microphones beep about twice a second.
import type { JSHandle, Page } from 'playwright-core';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import {
  launchBrowser,
  type ServedFile,
  type TestBrowser,
} from '../support/browser.ts';
import { builtWorkletPath, harnessFiles, openHarness } from './audioEngine.fixture.ts';
import type { Harness } from './audioEngine.page.ts';

const WAIT = { timeout: 10_000, polling: 10 };
/** A beep of the fake microphone is far above this; silence is -100 dBFS. */
const AUDIBLE_DB = -40;

let browser: TestBrowser;
let files: Record<string, ServedFile>;
beforeAll(async () => {
  files = await harnessFiles();
  browser = await launchBrowser({ fakeMedia: true });
});
afterAll(async () => {
  await browser?.close();
});

let page: Page;
let harness: JSHandle<Harness>;
afterEach(async () => {
  await page?.close();
});

async function deviceId(kind: MediaDeviceKind, label: string): Promise<string> {
  const id = await page.evaluate(
    async ([k, l]) =>
      (await navigator.mediaDevices.enumerateDevices()).find((d) => d.kind === k && d.label === l)
        ?.deviceId,
    [kind, label] as const,
  );
  if (!id) throw new Error(`no ${kind} "${label}"`);
  return id;
}

/** Waits until the engine's track carries a beep of the fake microphone. */
async function trackIsAudible(): Promise<void> {
  await page.waitForFunction(([h, db]) => h.heard() > db, [harness, AUDIBLE_DB] as const, WAIT);
}

describe('a made engine', () => {
  beforeEach(async () => {
    ({ page, harness } = await openHarness(browser.context, files));
    await harness.evaluate((h) => h.start());
  });

  it('hands reports to onReport before any input is set', async () => {
    await page.waitForFunction((h) => h.reports.length >= 3, harness, WAIT);
    const { reports, requests, state } = await harness.evaluate((h) => ({
      reports: h.reports.slice(0, 3),
      requests: h.captureRequests.length,
      state: h.contexts[0]?.state,
    }));
    expect(state).toBe('running');
    expect(requests).toBe(0);
    for (const report of reports) {
      expect(Object.keys(report).sort()).toEqual(['level', 'open', 'shared', 'talking', 'voice']);
      expect(report).toMatchObject({ level: -100, voice: false, talking: false, shared: false });
    }
  });

  it('opens the default microphone with the engine constraints and sends it through the gate', async () => {
    const id = await harness.evaluate((h) => h.engine!.setInput());
    expect(id).toBe('default');
    expect(await harness.evaluate((h) => h.captureRequests)).toStrictEqual([
      {
        audio: {
          channelCount: 1,
          echoCancellation: true,
          noiseSuppression: true,
          autoGainControl: false,
        },
      },
    ]);
    await harness.evaluate((h) => h.listen(h.engine!.track));
    await trackIsAudible();
    await page.waitForFunction((h) => h.reports.some((r) => r.level > -100), harness, WAIT);
  });

  it('swaps captures while the same track goes on', async () => {
    await harness.evaluate((h) => {
      h.listen(h.engine!.track);
      return h.engine!.setInput();
    });
    await trackIsAudible();
    const other = await deviceId('audioinput', 'Fake Audio Input 1');
    const result = await harness.evaluate(async (h, id) => {
      const track = h.engine!.track;
      const opened = await h.engine!.setInput(id);
      return {
        opened,
        sameTrack: h.engine!.track === track,
        track: track.readyState,
        captures: h.captures.map((s) => s.getAudioTracks()[0]!.readyState),
        requested: h.captureRequests[1]?.audio,
      };
    }, other);
    expect(result).toEqual({
      opened: other,
      sameTrack: true,
      track: 'live',
      captures: ['ended', 'live'],
      requested: expect.objectContaining({ deviceId: { exact: other } }),
    });
    // Quiet first, so that the next beep is the new microphone's.
    await page.waitForFunction((h) => h.heard() < -60, harness, WAIT);
    await trackIsAudible();
    expect(await harness.evaluate((h) => h.reports.length)).toBeGreaterThan(0);
  });

  it('keeps the old capture running and connected when a capture fails', async () => {
    await harness.evaluate((h) => {
      h.listen(h.engine!.track);
      return h.engine!.setInput();
    });
    const failure = await harness.evaluate((h) =>
      h.engine!.setInput('no-such-microphone').then(
        () => 'resolved',
        (error: DOMException) => error.name,
      ),
    );
    expect(failure).toBe('OverconstrainedError');
    expect(
      await harness.evaluate((h) => h.captures.map((s) => s.getAudioTracks()[0]!.readyState)),
    ).toEqual(['live']);
    await page.waitForFunction((h) => h.heard() < -60, harness, WAIT);
    await trackIsAudible();
  });

  it('switches the output device before connecting, and connects once', async () => {
    const cable = await deviceId('audiooutput', 'Fake Audio Output 1');
    const sink = () =>
      harness.evaluate((h) => (h.contexts[0] as AudioContext & { sinkId: unknown }).sinkId);
    const links = () => harness.evaluate((h) => h.destinationLinks.slice());

    await harness.evaluate((h) => h.engine!.setGameOutput(null));
    expect(await links()).toEqual([]);
    expect(await sink()).toBe('');

    await harness.evaluate((h, id) => h.engine!.setGameOutput(id), cable);
    expect(await sink()).toBe(cable);
    expect(await links()).toEqual(['connect']);

    await harness.evaluate((h, id) => h.engine!.setGameOutput(id), cable);
    expect(await links()).toEqual(['connect', 'disconnect', 'connect']);

    // Off: disconnected, and the context keeps its device.
    await harness.evaluate((h) => h.engine!.setGameOutput(null));
    expect(await links()).toEqual(['connect', 'disconnect', 'connect', 'disconnect']);
    expect(await sink()).toBe(cable);
  });

  it('leaves the game output off when the device cannot be selected', async () => {
    const cable = await deviceId('audiooutput', 'Fake Audio Output 2');
    await harness.evaluate((h, id) => h.engine!.setGameOutput(id), cable);
    const failure = await harness.evaluate((h) =>
      h.engine!.setGameOutput('no-such-output').then(
        () => 'resolved',
        (error: DOMException) => error.name,
      ),
    );
    expect(failure).toBe('NotFoundError');
    expect(await harness.evaluate((h) => h.destinationLinks)).toEqual(['connect', 'disconnect']);
  });

  it('never connects a switch that a later call to turn the output off overtook', async () => {
    const cable = await deviceId('audiooutput', 'Fake Audio Output 1');
    const result = await harness.evaluate(async (h, id) => {
      const on = h.engine!.setGameOutput(id);
      const off = h.engine!.setGameOutput(null);
      await Promise.all([on, off]);
      return {
        links: h.destinationLinks,
        sink: (h.contexts[0] as AudioContext & { sinkId: unknown }).sinkId,
      };
    }, cable);
    expect(result).toEqual({ links: [], sink: cable });
  });

  it('close releases the microphone, closes the context and ends the reports', async () => {
    await harness.evaluate((h) => h.engine!.setInput());
    await page.waitForFunction((h) => h.reports.length > 0, harness, WAIT);
    const atClose = await harness.evaluate((h) => {
      h.engine!.close();
      return {
        reports: h.reports.length,
        tracks: h.captures.map((s) => s.getAudioTracks()[0]!.readyState),
      };
    });
    expect(atClose.tracks).toEqual(['ended']);
    await page.waitForFunction((h) => h.contexts[0]!.state === 'closed', harness, WAIT);
    expect(await harness.evaluate((h) => h.reports.length)).toBe(atClose.reports);
  });
});

it('create rejects with the platform error and closes its context when the worklet is missing', async () => {
  const withoutWorklet = { ...files };
  delete withoutWorklet[builtWorkletPath()];
  ({ page, harness } = await openHarness(browser.context, withoutWorklet));
  const failure = await harness.evaluate((h) =>
    h.start().then(
      () => 'resolved',
      (error: DOMException) => error.name,
    ),
  );
  expect(failure).toBe('AbortError');
  await page.waitForFunction((h) => h.contexts[0]?.state === 'closed', harness, WAIT);
  expect(await harness.evaluate((h) => h.contexts.length)).toBe(1);
});
