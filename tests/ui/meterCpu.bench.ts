// What the level meter costs in CPU: the real conversation screen (12 people, 480 × 820) fed
// GateReports at 48 kHz's rate, 3 s of talk-like levels then 3 s of silence, in one Chromium per
// variant, side by side: the app's meter, ways of confining the bar's layout and paint, no meter, and the meter alone on an empty page (also, for comparison, two
// meters that the app may not have: one without the width animation, one that animates a scale
// on the compositor instead). Prints the median CPU of each browser's whole process tree (% of
// one core), its renderer's main thread and compositor and its GPU process. Asserts nothing.
// Run: npx vitest bench --run --project browser tests/ui/meterCpu.bench.ts
// (TOLVANY_BENCH_WINDOWS and TOLVANY_BENCH_WINDOW_S change the defaults 5 and 15;
// TOLVANY_BENCH_TRACE_S=n also traces each page for n s and prints its main thread's busiest events.)
import { afterAll, beforeAll, bench, describe } from 'vitest';
import type { Layout } from '../../web/api/types.ts';
import { launchBrowser, PAGE_ORIGIN, servePageOrigin, type TestBrowser } from '../support/browser.ts';
import type { Page } from 'playwright-core';
import { browserPid, cpuBetween, median, readTree, type TreeUse } from '../e2e/processCpu.ts';
import { busiestEvents } from '../e2e/traceSummary.ts';
import type { Guest } from './conversationScreen.page.tsx';
import { mountProbe, pictureUrl, probeFiles, readStyleSheet } from './conversationScreen.fixture.ts';

const WINDOWS = Number(process.env.TOLVANY_BENCH_WINDOWS ?? 5);
const WINDOW_S = Number(process.env.TOLVANY_BENCH_WINDOW_S ?? 15);
const TRACE_S = Number(process.env.TOLVANY_BENCH_TRACE_S ?? 0);

const NAMES = ['Ann', 'Bob', 'Cat', 'Dan', 'Eve', 'Fay', 'Gus', 'Hal', 'Ida', 'Jon', 'Kim'];
const guests: Guest[] = NAMES.map((name, n) => ({ id: name.toLowerCase(), name, avatarUrl: pictureUrl(n) }));
const layout: Layout = {
  rooms: [
    { id: 'r1', name: 'Kitchen', members: ['me', 'ann', 'bob', 'cat'] },
    { id: 'r2', name: 'Living room', members: ['dan', 'eve', 'fay', 'gus'] },
  ],
};

const sheet = readStyleSheet();

interface Variant {
  label: string;
  css: string;
  /**
   * Only the meter on an otherwise empty page, written by a plain script: its width, or (for
   * comparison only, not the app's meter) a horizontal scale that the compositor can animate.
   */
  alone?: 'width' | 'scale';
}

const OUT_OF_FLOW = '.meter { position: relative; }\n.meter-bar { position: absolute; left: 0; top: 0; }';
const VARIANTS: Variant[] = [
  { label: 'the app', css: sheet },
  { label: 'the app + .meter { contain: strict; will-change: transform }', css: `${sheet}\n.meter { contain: strict; will-change: transform; }` },
  { label: 'the app + the bar out of flow', css: `${sheet}\n${OUT_OF_FLOW}` },
  { label: 'no meter (display: none)', css: `${sheet}\n.meter { display: none; }` },
  { label: 'the meter alone on an empty page', css: sheet, alone: 'width' },
  // For comparison only: what the meter would cost if it were not the width that animated.
  { label: 'alone, no width animation (not the app)', css: `${sheet}\n.meter-bar { transition: none; }`, alone: 'width' },
  {
    label: 'alone, scale animated instead of width (not the app)',
    css: `${sheet}\n.meter-bar { width: 100%; transform: scaleX(0); transform-origin: left; transition: transform 60ms linear; }`,
    alone: 'scale',
  },
];

/** Reports every 21.33 ms: 3 s of levels wandering between -40 and -12 dBFS, 3 s of silence. */
function feed(report: (level: number, talking: boolean) => void): void {
  let n = 0;
  let level = -30;
  setInterval(() => {
    const talking = n % 282 < 141;
    level = talking ? Math.max(-40, Math.min(-12, level + (Math.random() - 0.5) * 6)) : -100;
    report(level, talking);
    n++;
  }, 1024 / 48);
}

interface Running {
  variant: Variant;
  browser: TestBrowser;
  page: Page;
  pid: number;
}

const running: Running[] = [];

beforeAll(async () => {
  for (const variant of VARIANTS) {
    const browser = await launchBrowser();
    const page = await browser.context.newPage();
    await page.setViewportSize({ width: 480, height: 820 });
    if (variant.alone) {
      await servePageOrigin(page, {
        '/index.html': {
          body: `<!doctype html><title>meter</title><style>${variant.css}</style><div class="meter"><div class="meter-bar"></div></div>`,
          contentType: 'text/html',
        },
      });
      await page.goto(`${PAGE_ORIGIN}/`);
      const write =
        variant.alone === 'scale'
          ? "bar.style.transform = 'scaleX(' + w / 100 + ')';"
          : "bar.style.width = w + '%';";
      await page.evaluate(`(${feed.toString()})((level, talking) => {
        const bar = document.querySelector('.meter-bar');
        const w = Math.max(0, Math.min(100, ((level + 60) / 60) * 100));
        ${write}
        bar.classList.toggle('is-open', talking);
      })`);
    } else {
      const files = await probeFiles({ react: 'profiling', css: variant.css });
      const { probe } = await mountProbe(page, files, { me: { name: 'Me' }, guests, layout });
      await page.waitForFunction(() => (window as unknown as { probe: { started(): boolean } }).probe.started());
      await probe.evaluate(
        (p, source) => {
          const run = new Function('report', `(${source})(report)`) as (r: (l: number, t: boolean) => void) => void;
          run((level, talking) => p.report({ level, voice: talking, talking, open: talking }));
        },
        feed.toString(),
      );
    }
    running.push({ variant, browser, page, pid: browserPid(browser.profile) });
  }
}, 120_000);

afterAll(async () => {
  for (const r of running) await r.browser.close();
});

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
      if (TRACE_S > 0) {
        lines.push('', `Busiest events on each main thread, CPU ms per second (self time), traced for ${TRACE_S} s:`);
        for (const r of running) {
          const top = await busiestEvents(await r.page.context().newCDPSession(r.page), TRACE_S, 14);
          lines.push(`- ${r.variant.label}: ${top.map(([name, ms]) => `${name} ${ms.toFixed(2)}`).join(', ')}`);
        }
      }
      console.log(lines.join('\n'));
    },
    { iterations: 1, warmupIterations: 0, time: 0, warmupTime: 0 },
  );
});
