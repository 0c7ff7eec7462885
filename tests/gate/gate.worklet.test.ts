// The built "gate" worklet file in the real Chromium: loaded by its served path on the page
// origin into an OfflineAudioContext, with one mono input and one mono output, as the app does.
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, expect, it } from 'vitest';
import {
  distFiles,
  launchBrowser,
  PAGE_ORIGIN,
  servePageOrigin,
  type TestBrowser,
} from '../support/browser.ts';

const RATE = 48_000;
const LENGTH = RATE; // one second
const DELAY = 7_680; // 160 ms at 48,000 Hz
const AMPLITUDE = 0.25;
const LEVEL = 20 * Math.log10(AMPLITUDE); // every quantum's RMS: samples are +/- 0.25

const WORKLET_PATH = /^\/assets\/gate\.worklet-[\w-]+\.js$/;

let browser: TestBrowser;
let page: Page;
let workletPath: string;

beforeAll(async () => {
  const files = distFiles();
  const found = Object.keys(files).filter((path) => WORKLET_PATH.test(path));
  if (found.length !== 1) {
    throw new Error(`expected one gate worklet in dist/, found ${found.length}: npx vite build`);
  }
  workletPath = found[0]!;
  browser = await launchBrowser();
  page = await browser.context.newPage();
  await servePageOrigin(page, {
    '/index.html': { body: '<!doctype html><title>gate</title>', contentType: 'text/html' },
    [workletPath]: files[workletPath]!,
  });
  await page.goto(`${PAGE_ORIGIN}/`);
});

afterAll(async () => {
  await browser?.close();
});

interface Rendered {
  input: number[];
  output: number[];
  reports: { level: number; voice: boolean; talking: boolean; open: boolean; shared: boolean }[];
}

/**
 * Renders one second of a known signal (+/- 0.25 with pseudo-random signs, so no shift of it
 * looks like another) through a "gate" node; `config`, when given, is posted before rendering.
 */
function render(config: unknown): Promise<Rendered> {
  return page.evaluate(
    async ({ url, rate, length, amplitude, config }) => {
      const context = new OfflineAudioContext({ numberOfChannels: 1, length, sampleRate: rate });
      await context.audioWorklet.addModule(url);
      const node = new AudioWorkletNode(context, 'gate', {
        numberOfInputs: 1,
        numberOfOutputs: 1,
        outputChannelCount: [1],
        channelCount: 1,
        channelCountMode: 'explicit',
        channelInterpretation: 'speakers',
      });
      const reports: Rendered['reports'] = [];
      node.port.onmessage = (event) => reports.push(event.data);

      const buffer = context.createBuffer(1, length, rate);
      const samples = buffer.getChannelData(0);
      let seed = 12_345; // xorshift32
      for (let i = 0; i < length; i++) {
        seed ^= seed << 13;
        seed ^= seed >>> 17;
        seed ^= seed << 5;
        samples[i] = seed & 0x100 ? amplitude : -amplitude;
      }
      const source = context.createBufferSource();
      source.buffer = buffer;
      source.connect(node);
      node.connect(context.destination);
      source.start(0);
      // The config goes out while the render is held at a quantum boundary, so that the
      // worklet handles it during the render rather than after it.
      if (config) {
        void context.suspend(4_096 / rate).then(() => {
          node.port.postMessage(config);
          void context.resume();
        });
      }

      const rendered = await context.startRendering();
      // Reports cross the port after the render; wait for all of them, within a bound.
      const expected = Math.floor(length / 1_024);
      const deadline = performance.now() + 10_000;
      while (reports.length < expected && performance.now() < deadline) {
        await new Promise((resolve) => setTimeout(resolve, 10));
      }
      return {
        input: Array.from(samples),
        output: Array.from(rendered.getChannelData(0)),
        reports,
      };
    },
    { url: workletPath, rate: RATE, length: LENGTH, amplitude: AMPLITUDE, config },
  );
}

/**
 * Each report's level against the smoothed level of a step from silence to LEVEL at frame 0:
 * LEVEL - (LEVEL + 100) e^(-t / 120 ms), t being the time of the report's quantum, the 8th, 16th,
 * ... (the first quantum's time step is 0).
 */
function expectLevels(reports: Rendered['reports']): void {
  expect(reports).toHaveLength(Math.floor(LENGTH / 1_024));
  reports.forEach((report, k) => {
    const t = ((8 * (k + 1) - 1) * 128 * 1_000) / RATE;
    expect(report.level).toBeCloseTo(LEVEL - (LEVEL + 100) * Math.exp(-t / 120), 6);
  });
}

/** Largest |output - input delayed by `lag`| over [from, to). */
function worstError(r: Rendered, lag: number, from: number, to = LENGTH): number {
  let worst = 0;
  for (let n = from; n < to; n++) {
    worst = Math.max(worst, Math.abs(r.output[n]! - r.input[n - lag]!));
  }
  return worst;
}

it('passes the signal undelayed while alone, and reports its level', async () => {
  const r = await render(null);
  // The gain rises from 0 with a 5 ms time constant; after 100 ms it is 1 to within 1e-8.
  expect(r.output[0]).toBeCloseTo(r.input[0]! * (1 - Math.exp(-1 / 240)), 7);
  expect(worstError(r, 0, 4_800)).toBeLessThan(1e-6);

  expectLevels(r.reports);
  const last = r.reports.at(-1);
  expect(last).toMatchObject({ voice: true, talking: false, open: true, shared: false });
});

it('delays by exactly 7,680 frames after a config with one mate', async () => {
  const r = await render({ type: 'config', above: [], mates: ['b'], muted: false });
  // The config takes effect at a quantum boundary: from there the line plays out its cleared
  // content, exactly one delay length of zeros, while the signal itself is never 0.
  const from = r.output.indexOf(0);
  expect(from % 128).toBe(0);
  expect(from).toBeLessThan(LENGTH - 2 * DELAY);
  expect(r.output.slice(from, from + DELAY).every((y) => y === 0)).toBe(true);

  // Then the input delayed by the line; once the gate has opened (voice for 100 ms after the
  // smoothed level rises), it is the input exactly DELAY frames back, and no other shift fits.
  const settled = from + DELAY + 9_600;
  expect(worstError(r, DELAY, settled)).toBeLessThan(1e-4);
  expect(worstError(r, DELAY - 1, settled)).toBeGreaterThan(0.4);
  expect(worstError(r, DELAY + 1, settled)).toBeGreaterThan(0.4);
  // Before that, the gain may still be ramping, but never turns the signal around.
  let flipped = 0;
  for (let n = from + DELAY; n < LENGTH; n++) if (r.output[n]! * r.input[n - DELAY]! < 0) flipped++;
  expect(flipped).toBe(0);

  expectLevels(r.reports);
  const last = r.reports.at(-1);
  expect(last).toMatchObject({ voice: true, talking: true, open: true, shared: true });
  // Reports before the config's quantum are not shared, those after it are.
  expect(r.reports.map((report) => report.shared)).toEqual(
    r.reports.map((_, k) => (8 * (k + 1) - 1) * 128 >= from),
  );
});
