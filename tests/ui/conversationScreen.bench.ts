// The conversation screen's redraw in Chromium: 12 people (3 rooms and 2 people on their own,
// with pictures and the style sheet, in a 480 × 820 window), and a new layout arriving every
// second as room metadata, each moving one person to another room. Prints, over the changes:
// - render: React's render time of the screen for the change (the Profiler's actualDuration);
// - change to commit: from the metadata event to the end of React's commit (the Conversation's
//   own work, the render and the page updates);
// - commits per change.
// React's profiling build is used (the production build with the Profiler's timings).
// Run: npx vitest bench --run --project browser tests/ui/conversationScreen.bench.ts
// TOLVANY_BENCH_CHANGES sets the number of changes (default 30); TOLVANY_BENCH_INTERVAL_MS the
// time between them (default 1000). The row vitest prints times the whole run, not one redraw.
import { afterAll, beforeAll, bench, describe } from 'vitest';
import type { Layout } from '../../web/api/types.ts';
import { launchBrowser, type TestBrowser } from '../support/browser.ts';
import type { Guest } from './conversationScreen.page.tsx';
import {
  mountProbe,
  pictureUrl,
  probeFiles,
  readStyleSheet,
  type OpenProbe,
} from './conversationScreen.fixture.ts';

const CHANGES = Number(process.env.TOLVANY_BENCH_CHANGES ?? 30);
const INTERVAL_MS = Number(process.env.TOLVANY_BENCH_INTERVAL_MS ?? 1_000);

const NAMES = ['Ann', 'Bob', 'Cat', 'Dan', 'Eve', 'Fay', 'Gus', 'Hal', 'Ida', 'Jon', 'Kim'];
const guests: Guest[] = NAMES.map((name, n) => ({
  id: name.toLowerCase(),
  name,
  avatarUrl: pictureUrl(n),
  micOn: n % 3 !== 0,
}));
const rooms: [string, string, string[]][] = [
  ['r1', 'Kitchen', ['me', 'ann', 'bob', 'cat']],
  ['r2', 'Living room', ['dan', 'eve', 'fay', 'gus']],
  ['r3', 'Attic', ['hal', 'ida']],
];
const layout: Layout = { rooms: rooms.map(([id, name, members]) => ({ id, name, members })) };

interface Figures {
  render: number[];
  toCommit: number[];
  commitsPerChange: number[];
}

let browser: TestBrowser;
let opened: OpenProbe;
let figures: Figures | null = null;

beforeAll(async () => {
  const files = await probeFiles({ react: 'profiling', css: readStyleSheet() });
  browser = await launchBrowser();
  const page = await browser.context.newPage();
  await page.setViewportSize({ width: 480, height: 820 });
  opened = await mountProbe(page, files, { me: { name: 'Me', avatarUrl: pictureUrl(5) }, guests, layout });
  await page.waitForFunction(() => (window as unknown as { probe: { started(): boolean } }).probe.started());
}, 60_000);

afterAll(async () => {
  await browser?.close();
  if (!figures) return;
  const sorted = (values: number[]) => [...values].sort((a, b) => a - b);
  const line = (label: string, values: number[]) => {
    const s = sorted(values);
    const median = s[Math.floor(s.length / 2)] ?? NaN;
    return `  ${label}: median ${median.toFixed(3)} ms, max ${(s.at(-1) ?? NaN).toFixed(3)} ms`;
  };
  console.log(
    [
      `Conversation screen, 12 people, ${figures.render.length} layout changes ${INTERVAL_MS} ms apart:`,
      line('render', figures.render),
      line('change to commit', figures.toCommit),
      `  commits per change: ${[...new Set(figures.commitsPerChange)].join(', ')}`,
      opened.errors.length ? `  page errors: ${opened.errors.join(' | ')}` : '',
    ]
      .filter(Boolean)
      .join('\n'),
  );
});

describe('conversation screen', () => {
  bench(
    `${CHANGES} layout changes, one every ${INTERVAL_MS} ms`,
    async () => {
      figures = await opened.probe.evaluate(
        async (p, { base, changes, interval }) => {
          const result = { render: [] as number[], toCommit: [] as number[], commitsPerChange: [] as number[] };
          const current = structuredClone(base);
          for (let n = 0; n < changes; n++) {
            await new Promise((done) => setTimeout(done, interval));
            // Move the first member of one room to the end of the next one.
            const from = current.rooms[n % 3]!;
            const to = current.rooms[(n + 1) % 3]!;
            const moved = from.members.shift();
            if (moved) to.members.push(moved);
            const before = p.commits.length;
            const start = performance.now();
            p.pushLayout(current, n + 2);
            // The commit follows in a microtask; a task later it is surely done.
            await new Promise((done) => setTimeout(done, 0));
            const made = p.commits.slice(before);
            result.commitsPerChange.push(made.length);
            result.render.push(made.reduce((sum, c) => sum + c.duration, 0));
            result.toCommit.push((made.at(-1)?.at ?? NaN) - start);
          }
          return result;
        },
        { base: layout, changes: CHANGES, interval: INTERVAL_MS },
      );
    },
    { iterations: 1, time: 0, warmupIterations: 0, warmupTime: 0 },
  );
});
