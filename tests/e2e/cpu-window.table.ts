// Benchmark: what the real app window costs in CPU while it is visible, covered by another window
// (a game in front) and minimised. The executable runs under the X server that cpu-window.sh
// starts, with a window manager, against the test service and media server on loopback; the
// signed-in user starts a conversation, her fake microphone looping speech over quiet noise. The
// CPU of the host and its whole browser tree is read from /proc in rounds of the three states.
// Prints a table; asserts nothing. Run: tests/e2e/cpu-window.sh
// (TOLVANY_CPU_ROUNDS and TOLVANY_CPU_WINDOW_S change the defaults 3 and 15.)
import { spawn, spawnSync, type ChildProcess } from 'node:child_process';
import { chmodSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { chromium, type Browser, type Page } from 'playwright-core';
import { afterAll, beforeAll, it } from 'vitest';
import { startMediaServer, type MediaServer } from '../media-server/mediaServer.ts';
import { startTestService, type TestService } from '../service/testService.ts';
import { eventually } from '../support/eventually.ts';
import { plainPngDataUrl } from '../support/png.ts';
import { wavBytes } from './audioFiles.ts';
import { microphoneSignal } from './cpuMicrophone.ts';
import { browserPid, cpuBetween, median, readTree, type TreeUse } from './processCpu.ts';

const ROOT = join(import.meta.dirname, '..', '..');
/** The port the app in build-cpu/ was built to call (cpu-window.sh builds it so). */
const SERVICE_PORT = 8799;
const DEBUG_PORT = 9335;
const ROUNDS = Number(process.env.TOLVANY_CPU_ROUNDS ?? 3);
const WINDOW_S = Number(process.env.TOLVANY_CPU_WINDOW_S ?? 15);

const sleep = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));
const xdotool = (...args: string[]) => spawnSync('xdotool', args, { encoding: 'utf8' }).stdout.trim();

let media: MediaServer;
let service: TestService;
let dir: string;
let windowManager: ChildProcess;
let app: ChildProcess;
let browser: Browser;
let page: Page;
let appWindow: string;

beforeAll(async () => {
  if (!process.env.DISPLAY) throw new Error('Run this through tests/e2e/cpu-window.sh, which starts an X server.');
  dir = mkdtempSync(join(tmpdir(), 'tolvany-cpu-window-'));
  media = await startMediaServer();
  service = await startTestService({
    port: SERVICE_PORT,
    media: { url: media.url, apiKey: media.apiKey, apiSecret: media.apiSecret },
  });
  const email = 'ada@example.org';
  const { token } = service.state.signIn(email);
  const account = service.state.authenticate(`Bearer ${token}`);
  service.state.updateAccount(account, { name: 'Ada', avatar: plainPngDataUrl(16, [91, 140, 255, 255]) }, service.origin);

  const signal = microphoneSignal();
  const mic = join(dir, 'speech.wav');
  writeFileSync(mic, wavBytes(signal.samples, signal.rate));
  // The browser as a user would try the app on loopback, plus a debugging port through which
  // this benchmark signs in and starts the conversation (the app itself never opens one), and
  // the microphone granted without its prompt, which nobody is there to answer.
  const wrapper = join(dir, 'browser.sh');
  writeFileSync(
    wrapper,
    `#!/bin/sh\nexec ${join(ROOT, 'tests/support/loopback-chromium.sh')} "$@" --remote-debugging-port=${DEBUG_PORT} ` +
      `--use-fake-ui-for-media-stream --use-file-for-fake-audio-capture=${mic} ` +
      `'--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE 127.0.0.1'\n`,
  );
  chmodSync(wrapper, 0o755);

  windowManager = spawn('openbox', [], { stdio: 'ignore' });
  const home = join(dir, 'home');
  app = spawn(join(ROOT, 'build-cpu', 'tolvany'), [], {
    env: { ...process.env, HOME: home, XDG_DATA_HOME: join(home, '.local', 'share'), TOLVANY_BROWSER: wrapper },
    stdio: ['ignore', 'inherit', 'inherit'],
  });
  browser = await eventually(
    'the app window to take the debugging port',
    () => chromium.connectOverCDP(`http://127.0.0.1:${DEBUG_PORT}`),
    Boolean,
    { timeoutMs: 30_000, intervalMs: 250 },
  );
  page = await eventually(
    'the app page',
    () => browser.contexts().flatMap((c) => c.pages()).find((p) => p.url().startsWith('http://tolvany.localhost')),
    Boolean,
    { timeoutMs: 30_000 },
  ).then((p) => p!);
  appWindow = await eventually('the window "Tolvany"', () => xdotool('search', '--name', '^Tolvany$').split('\n')[0] ?? '', Boolean);

  // The user answers "Allow" to reaching the service on this device (README), once.
  await page.context().grantPermissions(['local-network-access'], { origin: 'http://tolvany.localhost' });
  // Signed in as a user who signed in before, then a conversation of her own.
  await page.evaluate((t) => localStorage.setItem('tvy.token', t), token);
  await page.reload();
  await page
    .getByRole('button', { name: 'Start a conversation' })
    .click({ timeout: 20_000 })
    .catch(async (error: unknown) => {
      throw new Error(`No home screen; the page shows: ${await page.locator('body').innerText()}`, { cause: error });
    });
  await page.locator('.convo-header .code').waitFor({ timeout: 20_000 });
  await page.locator('.meter-bar[style]').waitFor({ timeout: 20_000 });
  // The pointer rests outside the window, as it does while a game has it.
  xdotool('mousemove', '1270', '1010');
}, 180_000);

afterAll(async () => {
  await browser?.close().catch(() => {});
  if (app && app.exitCode === null) {
    // Closed as a user closes it: Ctrl+W in the window; the host then exits by itself.
    const exited = new Promise((resolve) => app.once('exit', resolve));
    if (appWindow) {
      xdotool('windowactivate', '--sync', appWindow);
      xdotool('key', '--window', appWindow, 'ctrl+w');
    }
    const timer = setTimeout(() => app.kill('SIGKILL'), 10_000);
    await exited;
    clearTimeout(timer);
  }
  // The browser may outlive the host by a moment, still writing its profile.
  if (dir) await eventually('the browser to end', () => !browserRunning(join(dir, 'home', '.local', 'share', 'com.tolvany.app')), Boolean, {
    timeoutMs: 10_000,
  }).catch(() => {});
  windowManager?.kill('SIGTERM');
  await service?.close();
  await media?.close();
  if (dir) rmSync(dir, { recursive: true, force: true, maxRetries: 5 });
});

function browserRunning(profile: string): boolean {
  try {
    browserPid(profile);
    return true;
  } catch {
    return false;
  }
}

/** How the page sees itself: its visibility and its animation frames per second. */
async function pageView(): Promise<{ visibility: string; frames: number }> {
  return page.evaluate(
    () =>
      new Promise<{ visibility: string; frames: number }>((resolve) => {
        let frames = 0;
        const count = () => {
          frames++;
          requestAnimationFrame(count);
        };
        requestAnimationFrame(count);
        setTimeout(() => resolve({ visibility: document.visibilityState, frames }), 1000);
      }),
  );
}

type State = 'visible' | 'covered' | 'minimised';

async function enter(state: State): Promise<() => void> {
  if (state === 'visible') {
    xdotool('windowactivate', '--sync', appWindow);
    return () => {};
  }
  if (state === 'minimised') {
    xdotool('windowminimize', '--sync', appWindow);
    return () => xdotool('windowactivate', '--sync', appWindow);
  }
  // A window over the whole screen, raised above the app's: the game in front.
  const cover = spawn('xmessage', ['-geometry', '1280x1024+0+0', 'a game'], { stdio: 'ignore' });
  const coverWindow = await eventually('the covering window', () => xdotool('search', '--class', '^Xmessage$').split('\n')[0] ?? '', Boolean);
  xdotool('windowactivate', '--sync', coverWindow);
  xdotool('windowraise', coverWindow);
  return () => {
    cover.kill('SIGTERM');
  };
}

it('prints what the app window costs visible, covered and minimised', async () => {
  const states: State[] = ['visible', 'covered', 'minimised'];
  const uses = new Map<State, TreeUse[]>(states.map((s) => [s, []]));
  const views = new Map<State, { visibility: string; frames: number }[]>(states.map((s) => [s, []]));
  await sleep(10_000);
  for (let round = 0; round < ROUNDS; round++) {
    for (const state of states) {
      const leave = await enter(state);
      await sleep(2_000);
      views.get(state)!.push(await pageView());
      const before = readTree(app.pid!);
      await sleep(WINDOW_S * 1000);
      uses.get(state)!.push(cpuBetween(before, readTree(app.pid!)));
      leave();
    }
  }
  const visible = uses.get('visible')!;
  const lines = [
    `The app window under Xvfb (1280 × 1024, openbox), alone in a conversation; medians of ${ROUNDS} rounds of ${WINDOW_S} s, % of one core:`,
    '',
    '| window | host and browser | ratio to visible | renderer | main thread | compositor | GPU process | page visibility | frames/s |',
    '|---|---|---|---|---|---|---|---|---|',
  ];
  for (const state of states) {
    const u = uses.get(state)!;
    const m = (f: (x: TreeUse) => number) => median(u.map(f)).toFixed(1);
    const ratio = median(u.map((x, i) => x.total / visible[i]!.total)).toFixed(2);
    const seen = views.get(state)!;
    lines.push(
      `| ${state} | ${m((x) => x.total)} | ${ratio} | ${m((x) => x.byKind.renderer ?? 0)} | ${m((x) => x.rendererMain)} | ` +
        `${m((x) => x.compositor)} | ${m((x) => x.byKind['gpu-process'] ?? 0)} | ${[...new Set(seen.map((v) => v.visibility))].join('/')} | ` +
        `${median(seen.map((v) => v.frames))} |`,
    );
  }
  console.log(lines.join('\n'));
}, 3_600_000);
