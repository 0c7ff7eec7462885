// Benchmark: what a participant costs in CPU, beside two floors in the same media room. Three
// people of the real app (Ada and Bob room-mates, Cyd on her own) and two bare pages (livekit-
// client alone; the same plus the app's gate worklet), each in its own Chromium whose microphone
// loops speech over quiet noise. After a warm-up it reads the CPU time of each browser's whole
// process tree from /proc in windows side by side and prints the medians, with the renderer's
// main thread and compositor and the page's own layout and style counts (DevTools protocol).
// Prints a table; asserts nothing. Run: tests/e2e/cpu-table.sh
// (TOLVANY_CPU_WINDOWS, TOLVANY_CPU_WINDOW_S and TOLVANY_CPU_WARMUP_S change the defaults 5, 20
// and 20; TOLVANY_CPU_TRACE_S=n also traces each page for n seconds and prints its main
// thread's busiest events and its script's busiest functions.)
import { availableParallelism, loadavg, tmpdir } from 'node:os';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { AccessToken } from 'livekit-server-sdk';
import type { CDPSession, Page } from 'playwright-core';
import { build, type Rolldown } from 'vite';
import { afterAll, beforeAll, it } from 'vitest';
import { launchBrowser, PAGE_ORIGIN, servePageOrigin, type ServedFile, type TestBrowser } from '../support/browser.ts';
import { wavBytes } from './audioFiles.ts';
import { browserPid, cpuBetween, median, readTree, type TreeUse } from './processCpu.ts';
import { peopleOf } from './screen.ts';
import { microphoneSignal } from './cpuMicrophone.ts';
import { busiestEvents } from './traceSummary.ts';
import { MEDIA_ARGS, Participant, startStack, type Stack } from './stack.ts';

const WINDOWS = Number(process.env.TOLVANY_CPU_WINDOWS ?? 5);
const WINDOW_S = Number(process.env.TOLVANY_CPU_WINDOW_S ?? 20);
const WARMUP_S = Number(process.env.TOLVANY_CPU_WARMUP_S ?? 20);
const TRACE_S = Number(process.env.TOLVANY_CPU_TRACE_S ?? 0);

/** The bare page: one HTML file and one script with livekit-client in it, built now. */
async function bareFiles(): Promise<Record<string, ServedFile>> {
  const output = (await build({
    configFile: false,
    logLevel: 'warn',
    define: { 'process.env.NODE_ENV': JSON.stringify('production') },
    build: {
      write: false,
      lib: { entry: join(import.meta.dirname, 'barePage.ts'), formats: ['es'], fileName: 'bare' },
    },
  })) as Rolldown.RolldownOutput[];
  const chunk = output.flatMap((o) => o.output).find((file) => file.type === 'chunk');
  if (!chunk || chunk.type !== 'chunk') throw new Error('The bare page built nothing.');
  return {
    '/bare': {
      body: '<!doctype html><title>bare</title><script type="module" src="/bare.js"></script>',
      contentType: 'text/html',
    },
    '/bare.js': { body: chunk.code, contentType: 'text/javascript' },
  };
}

/** One measured browser: an app participant or a bare page. */
interface Subject {
  label: string;
  browser: TestBrowser;
  page: Page;
  cdp: CDPSession;
  pid: number;
}

interface Window {
  use: TreeUse;
  /** Performance.getMetrics counters per second. */
  metrics: Record<string, number>;
}

const METRICS = ['LayoutCount', 'RecalcStyleCount', 'TaskDuration', 'ScriptDuration', 'LayoutDuration', 'RecalcStyleDuration'];

async function readMetrics(cdp: CDPSession): Promise<Record<string, number>> {
  const { metrics } = await cdp.send('Performance.getMetrics');
  return Object.fromEntries(metrics.map((m) => [m.name, m.value]));
}

let stack: Stack;
const subjects: Subject[] = [];
const people: Participant[] = [];
const bares: TestBrowser[] = [];
let micDir: string;

beforeAll(async () => {
  stack = await startStack();
  micDir = mkdtempSync(join(tmpdir(), 'tolvany-cpu-'));
  const mic = join(micDir, 'speech.wav');
  const signal = microphoneSignal();
  writeFileSync(mic, wavBytes(signal.samples, signal.rate));

  const [ada, bob, cyd] = await Promise.all(
    ['Ada', 'Bob', 'Cyd'].map((name) => Participant.launch(stack, name, mic, { recorders: false })),
  );
  people.push(ada!, bob!, cyd!);
  const code = await ada!.startConversation();
  await bob!.join(code);
  await cyd!.join(code);
  for (const person of people) {
    await person.waitForScreen('connected with three people', (v) => v.status === 'connected' && peopleOf(v).length === 3);
  }
  await ada!.createRoom();
  await bob!.waitForScreen("sees Ada's room", (v) => v.cards.some((c) => c.heading === 'Room 1'));
  await bob!.imHere('Room 1');
  for (const person of people) {
    await person.waitForScreen('Ada and Bob in a room', (v) =>
      v.cards.find((c) => c.heading === 'Room 1')?.people.map((p) => p.name).join() === 'Ada,Bob',
    );
  }

  const files = { ...(await bareFiles()) };
  const worklet = Object.keys(stack.files).find((path) => path.startsWith('/assets/gate.worklet-'));
  if (!worklet) throw new Error("The app's build has no gate worklet.");
  files[worklet] = stack.files[worklet]!;
  const barePages: { label: string; worklet: string | null }[] = [
    { label: 'bare page + gate worklet', worklet },
    { label: 'bare page', worklet: null },
  ];
  for (const [i, bare] of barePages.entries()) {
    const browser = await launchBrowser({ fakeAudioFile: mic, args: MEDIA_ARGS });
    bares.push(browser);
    await browser.context.grantPermissions(['local-network-access'], { origin: PAGE_ORIGIN });
    const page = browser.context.pages()[0] ?? (await browser.context.newPage());
    await servePageOrigin(page, files);
    await page.goto(`${PAGE_ORIGIN}/bare`);
    const token = new AccessToken(stack.media.apiKey, stack.media.apiSecret, { identity: `bare-${i}`, name: `Bare ${i}` });
    token.addGrant({ roomJoin: true, room: code, canPublish: true, canSubscribe: true, canPublishData: true });
    await page.evaluate(([url, jwt, path]) => window.joinBare(url!, jwt!, path ?? null), [stack.media.url, await token.toJwt(), bare.worklet] as const);
    subjects.push({ label: bare.label, browser, page, cdp: await page.context().newCDPSession(page), pid: browserPid(browser.profile) });
  }
  // Everybody receives everybody: the app's pages show the two bare pages among the people.
  for (const person of people) {
    await person.waitForScreen('five people', (v) => peopleOf(v).length === 5);
  }
  const labels = ['room-mate Ada', 'room-mate Bob', 'on her own (Cyd)'];
  for (const [i, person] of people.entries()) {
    subjects.unshift({
      label: labels[i]!,
      browser: person.browser,
      page: person.page,
      cdp: await person.page.context().newCDPSession(person.page),
      pid: browserPid(person.browser.profile),
    });
  }
  // The pointer leaves the app's pages, where the setup's clicks left it: beside a game it rests
  // in the game, and the bare pages never had it (over a page, each layout also moves it).
  for (const person of people) await person.page.mouse.move(-1, -1);
  subjects.sort((a, b) => order(a.label) - order(b.label));
  for (const s of subjects) await s.cdp.send('Performance.enable');
}, 300_000);

const ORDER = ['room-mate Ada', 'room-mate Bob', 'on her own (Cyd)', 'bare page + gate worklet', 'bare page'];
const order = (label: string) => ORDER.indexOf(label);

afterAll(async () => {
  for (const person of people) await person.close().catch(() => {});
  for (const browser of bares) await browser.close().catch(() => {});
  await stack?.close();
  if (micDir) rmSync(micDir, { recursive: true, force: true });
});

const sleep = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));

/** Samples one page's script for a while; returns the functions with the most self time. */
async function hottestFunctions(cdp: CDPSession, seconds: number): Promise<[string, number][]> {
  await cdp.send('Profiler.enable');
  await cdp.send('Profiler.setSamplingInterval', { interval: 200 });
  await cdp.send('Profiler.start');
  await sleep(seconds * 1000);
  const { profile } = await cdp.send('Profiler.stop');
  await cdp.send('Profiler.disable');
  const total = (profile.endTime - profile.startTime) / 1000;
  const hits = profile.nodes.reduce((n, node) => n + (node.hitCount ?? 0), 0);
  const self = new Map<string, number>();
  for (const node of profile.nodes) {
    const { functionName, url, lineNumber, columnNumber } = node.callFrame;
    if (['(idle)', '(program)', '(root)'].includes(functionName)) continue;
    const name = `${functionName || '(anonymous)'}@${url.split('/').pop()}:${lineNumber + 1}:${columnNumber + 1}`;
    self.set(name, (self.get(name) ?? 0) + ((node.hitCount ?? 0) / hits) * total);
  }
  return [...self]
    .map(([name, ms]) => [name, ms / seconds] as [string, number])
    .sort((a, b) => b[1] - a[1])
    .slice(0, 12);
}

it('prints what each participant costs in CPU beside the bare page', async () => {
  await sleep(WARMUP_S * 1000);
  const windows = new Map<string, Window[]>(subjects.map((s) => [s.label, []]));
  const levelRates: number[] = [];
  const speakingRates: number[] = [];
  for (let w = 0; w < WINDOWS; w++) {
    const readAll = () => Promise.all(subjects.map(async (s) => ({ tree: readTree(s.pid), metrics: await readMetrics(s.cdp) })));
    const sent = stack.media.dataLog.length;
    const before = await readAll();
    const t0 = performance.now();
    await sleep(WINDOW_S * 1000);
    const after = await readAll();
    const seconds = (performance.now() - t0) / 1000;
    const routed = stack.media.dataLog.slice(sent);
    levelRates.push(routed.filter((p) => p.topic === 'lvl').length / seconds);
    speakingRates.push(routed.filter((p) => p.topic === 'spk').length / seconds);
    subjects.forEach((s, i) => {
      const metrics: Record<string, number> = {};
      for (const name of METRICS) metrics[name] = ((after[i]!.metrics[name] ?? 0) - (before[i]!.metrics[name] ?? 0)) / seconds;
      windows.get(s.label)!.push({ use: cpuBetween(before[i]!.tree, after[i]!.tree), metrics });
    });
  }

  const bare = windows.get('bare page')!;
  const fmt = (x: number, digits = 1) => x.toFixed(digits);
  const lines = [
    `CPU per second of wall time, % of one core; medians of ${WINDOWS} windows of ${WINDOW_S} s after ${WARMUP_S} s of warm-up.`,
    `Through the server, a second: ${fmt(median(levelRates))} level messages, ${fmt(median(speakingRates))} speaking messages. Load before the run: ${loadavg()[0]!.toFixed(1)} on ${availableParallelism()} cores.`,
    '',
    '| participant | whole browser | ratio to the bare page | renderer | main thread | compositor | GPU process | network | layouts/s | style recalcs/s | main-thread tasks ms/s |',
    '|---|---|---|---|---|---|---|---|---|---|---|',
  ];
  for (const s of subjects) {
    const ws = windows.get(s.label)!;
    const m = (f: (w: Window) => number) => median(ws.map(f));
    const ratio = median(ws.map((w, i) => w.use.total / bare[i]!.use.total));
    lines.push(
      `| ${s.label} | ${fmt(m((w) => w.use.total))} | ${fmt(ratio, 2)} | ${fmt(m((w) => w.use.byKind.renderer ?? 0))} | ` +
        `${fmt(m((w) => w.use.rendererMain))} | ${fmt(m((w) => w.use.compositor))} | ${fmt(m((w) => w.use.byKind['gpu-process'] ?? 0))} | ` +
        `${fmt(m((w) => w.use.byKind.network ?? 0))} | ${fmt(m((w) => w.metrics.LayoutCount!))} | ` +
        `${fmt(m((w) => w.metrics.RecalcStyleCount!))} | ${fmt(m((w) => w.metrics.TaskDuration! * 1000))} |`,
    );
  }
  lines.push('', 'By process kind and renderer thread (medians, % of one core, 0.3 and more):');
  for (const s of subjects) {
    const ws = windows.get(s.label)!;
    const kinds = new Set(ws.flatMap((w) => Object.keys(w.use.byKind)));
    const threads = new Set(ws.flatMap((w) => Object.keys(w.use.rendererThreads)));
    const part = (names: Set<string>, get: (w: Window, n: string) => number) =>
      [...names]
        .map((n) => [n, median(ws.map((w) => get(w, n)))] as const)
        .filter(([, v]) => v >= 0.3)
        .sort((a, b) => b[1] - a[1])
        .map(([n, v]) => `${n} ${fmt(v)}`)
        .join(', ');
    lines.push(`- ${s.label}: ${part(kinds, (w, n) => w.use.byKind[n] ?? 0)}; renderer threads: ${part(threads, (w, n) => w.use.rendererThreads[n] ?? 0)}`);
  }
  if (TRACE_S > 0) {
    lines.push('', `Busiest events on each renderer's main thread, self time in ms per second, traced for ${TRACE_S} s:`);
    for (const s of subjects) {
      const top = await busiestEvents(s.cdp, TRACE_S);
      lines.push(`- ${s.label}: ${top.map(([name, ms]) => `${name} ${ms.toFixed(2)}`).join(', ')}`);
    }
    lines.push('', `Script functions with the most self time, ms per second, sampled for ${TRACE_S} s:`);
    for (const s of subjects) {
      const top = await hottestFunctions(s.cdp, TRACE_S);
      lines.push(`- ${s.label}: ${top.map(([name, ms]) => `${name} ${ms.toFixed(2)}`).join(', ')}`);
    }
  }
  console.log(lines.join('\n'));
}, 3_600_000);
