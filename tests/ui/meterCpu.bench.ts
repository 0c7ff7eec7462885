// What the level meter costs in CPU, by its style and by whether a report that leaves the bar as
// it is writes anyway: the real conversation screen (12 people, 480 × 820) fed GateReports at
// 48 kHz's rate, 3 s of talk-like levels then 3 s of silence, in one Chromium per variant, side
// by side. Prints the median CPU of each browser's whole process tree (% of one core) and its
// renderer's main thread and compositor. Asserts nothing.
// Run: npx vitest bench --run --project browser tests/ui/meterCpu.bench.ts
// (TOLVANY_BENCH_WINDOWS and TOLVANY_BENCH_WINDOW_S change the defaults 5 and 15.)
import { afterAll, beforeAll, bench, describe } from 'vitest';
import type { Layout } from '../../web/api/types.ts';
import { launchBrowser, type TestBrowser } from '../support/browser.ts';
import { browserPid, cpuBetween, readTree, type TreeUse } from '../e2e/processCpu.ts';
import type { Guest } from './conversationScreen.page.tsx';
import { mountProbe, pictureUrl, probeFiles, readStyleSheet } from './conversationScreen.fixture.ts';

const WINDOWS = Number(process.env.TOLVANY_BENCH_WINDOWS ?? 5);
const WINDOW_S = Number(process.env.TOLVANY_BENCH_WINDOW_S ?? 15);

const NAMES = ['Ann', 'Bob', 'Cat', 'Dan', 'Eve', 'Fay', 'Gus', 'Hal', 'Ida', 'Jon', 'Kim'];
const guests: Guest[] = NAMES.map((name, n) => ({ id: name.toLowerCase(), name, avatarUrl: pictureUrl(n) }));
const layout: Layout = {
  rooms: [
    { id: 'r1', name: 'Kitchen', members: ['me', 'ann', 'bob', 'cat'] },
    { id: 'r2', name: 'Living room', members: ['dan', 'eve', 'fay', 'gus'] },
  ],
};

const sheet = readStyleSheet();
/** The style sheet without the meter's containment and layer. */
const unconfined = sheet.replace(/\n\s*contain: strict;/, '').replace(/\n\s*will-change: transform;/, '');
if (unconfined === sheet) throw new Error('The style sheet no longer confines the meter; update the variants.');

interface Variant {
  label: string;
  css: string;
  /** Writes the bar's width again after every report, as a meter that always writes does. */
  rewrite?: boolean;
}

const VARIANTS: Variant[] = [
  { label: 'writing every report, unconfined', css: unconfined, rewrite: true },
  { label: 'writing only changes, unconfined', css: unconfined },
  { label: 'writing only changes, contain: strict', css: sheet.replace(/\n\s*will-change: transform;/, '') },
  { label: 'writing only changes, contain: strict + own layer', css: sheet },
  { label: 'no meter (display: none)', css: `${sheet}\n.meter { display: none; }` },
];

interface Running {
  variant: Variant;
  browser: TestBrowser;
  pid: number;
}

const running: Running[] = [];

beforeAll(async () => {
  for (const variant of VARIANTS) {
    const files = await probeFiles({ react: 'profiling', css: variant.css });
    const browser = await launchBrowser();
    const page = await browser.context.newPage();
    await page.setViewportSize({ width: 480, height: 820 });
    const { probe } = await mountProbe(page, files, { me: { name: 'Me' }, guests, layout });
    await page.waitForFunction(() => (window as unknown as { probe: { started(): boolean } }).probe.started());
    // Reports every 21.33 ms: 3 s of levels wandering between -40 and -12 dBFS, 3 s of silence.
    await probe.evaluate((p, rewrite) => {
      let n = 0;
      let level = -30;
      setInterval(() => {
        const talking = n % 282 < 141;
        level = talking ? Math.max(-40, Math.min(-12, level + (Math.random() - 0.5) * 6)) : -100;
        p.report({ level, voice: talking, talking, open: talking });
        if (rewrite) {
          const bar = document.querySelector<HTMLElement>('.meter-bar')!;
          bar.style.width = bar.style.width;
        }
        n++;
      }, 1024 / 48);
    }, variant.rewrite ?? false);
    running.push({ variant, browser, pid: browserPid(browser.profile) });
  }
}, 120_000);

afterAll(async () => {
  for (const r of running) await r.browser.close();
});

const median = (values: number[]) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)]!;

describe('level meter CPU', () => {
  bench(
    'variants side by side',
    async () => {
      await new Promise((resolve) => setTimeout(resolve, 5_000));
      const uses: TreeUse[][] = running.map(() => []);
      for (let w = 0; w < WINDOWS; w++) {
        const before = running.map((r) => readTree(r.pid));
        await new Promise((resolve) => setTimeout(resolve, WINDOW_S * 1000));
        running.forEach((r, i) => uses[i]!.push(cpuBetween(before[i]!, readTree(r.pid))));
      }
      const lines = [
        `Level meter, medians of ${WINDOWS} windows of ${WINDOW_S} s, % of one core:`,
        '| variant | whole browser | renderer main thread | compositor | GPU process |',
        '|---|---|---|---|---|',
      ];
      running.forEach((r, i) => {
        const m = (f: (u: TreeUse) => number) => median(uses[i]!.map(f)).toFixed(1);
        lines.push(
          `| ${r.variant.label} | ${m((u) => u.total)} | ${m((u) => u.rendererMain)} | ${m((u) => u.compositor)} | ${m((u) => u.byKind['gpu-process'] ?? 0)} |`,
        );
      });
      console.log(lines.join('\n'));
    },
    { iterations: 1, warmupIterations: 0, time: 0, warmupTime: 0 },
  );
});
