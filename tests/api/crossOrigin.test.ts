// The API client in the real Chromium, on the page origin http://tolvany.localhost, against the
// test service on its own loopback origin: preflights and Access-Control-Allow-Origin are the
// browser's own, so an answer the page may not read must come out as status 0.
//
// Two things of the browser shape this set-up:
// - Playwright's own routing (context.route) intercepts every request once any route is set and
//   answers CORS preflights itself, permissively, so they would never reach the service. The page
//   is therefore served through the DevTools Fetch domain with a pattern for the page origin
//   only, as the host does, and everything else goes to the network untouched.
// - A page served by interception has no address of its own and counts as public, so Chromium's
//   local-network access check refuses its requests to 127.0.0.1 unless the user allows them.
//   The test grants that permission to the page origin, as a user would at the prompt. (A real
//   service is not on a local address, so the app never meets this prompt.)
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import type { Page } from 'playwright-core';
import { build } from 'vite';
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import {
  launchBrowser,
  PAGE_ORIGIN,
  servePageOrigin,
  type TestBrowser,
} from '../support/browser.ts';
import { startTestService, type OddAnswer, type TestService } from '../service/testService.ts';
import type { Operation, Outcome, PageClient } from './page/clientPage.ts';

const UNREACHABLE = "Can't reach the server. Check your internet connection.";

let service: TestService;
let browser: TestBrowser;
let page: Page;

/** Bundles the client for the page, with API_BASE at the service (given with a trailing "/"). */
async function buildClientBundle(apiBase: string): Promise<string> {
  const outDir = mkdtempSync(join(tmpdir(), 'tolvany-client-'));
  try {
    const result = await build({
      configFile: false,
      logLevel: 'silent',
      root: join(import.meta.dirname, 'page'),
      define: { __TOLVANY_API_BASE__: JSON.stringify(apiBase) },
      build: {
        outDir,
        write: false,
        minify: false,
        modulePreload: false,
        rollupOptions: {
          input: join(import.meta.dirname, 'page', 'clientPage.ts'),
          output: { format: 'es', entryFileNames: 'client.js' },
        },
      },
    });
    const outputs = Array.isArray(result) ? result : [result];
    const chunk = outputs
      .flatMap((output) => ('output' in output ? output.output : []))
      .find((file) => file.fileName === 'client.js');
    if (!chunk || chunk.type !== 'chunk') throw new Error('the client bundle was not built');
    return chunk.code;
  } finally {
    rmSync(outDir, { recursive: true, force: true });
  }
}

beforeAll(async () => {
  service = await startTestService();
  // Given with a trailing "/", which the client drops.
  const bundle = await buildClientBundle(`${service.origin}/`);
  browser = await launchBrowser();
  await browser.context.grantPermissions(['local-network-access'], { origin: PAGE_ORIGIN });
  page = await browser.context.newPage();
  await servePageOrigin(page, {
    '/': {
      body: '<!doctype html><title>client</title><script type="module" src="/client.js"></script>',
      contentType: 'text/html',
    },
    '/client.js': { body: bundle, contentType: 'text/javascript' },
  });
  await page.goto(`${PAGE_ORIGIN}/`);
  await page.waitForFunction(() => 'tolvany' in window, undefined, { timeout: 10_000 });
});
afterAll(async () => {
  await browser?.close();
  await service?.close();
});
beforeEach(async () => {
  await page.evaluate(() => localStorage.clear());
  service.requests.length = 0;
  service.resetOddAnswers();
});

// The page's window; functions handed to page.evaluate run there and reach the client by it.
type PageWindow = { tolvany: PageClient };

function call(operation: Operation, ...args: unknown[]): Promise<Outcome> {
  return page.evaluate(
    ([op, a]) => (window as unknown as PageWindow).tolvany.call(op, a),
    [operation, args] as const,
  );
}

async function setToken(token: string): Promise<void> {
  await page.evaluate((t) => (window as unknown as PageWindow).tolvany.tokenStore.set(t), token);
}

// Answers come back from the page untyped; the tests check them field by field.
async function resolved(operation: Operation, ...args: unknown[]): Promise<any> {
  const outcome = await call(operation, ...args);
  if (!('resolved' in outcome)) throw new Error(`${operation} failed: ${JSON.stringify(outcome)}`);
  return outcome.resolved;
}

async function rejected(operation: Operation, ...args: unknown[]) {
  const outcome = await call(operation, ...args);
  if (!('rejected' in outcome)) {
    throw new Error(`${operation} resolved: ${JSON.stringify(outcome)}`);
  }
  expect(outcome.rejected.apiError).toBe(true);
  return { status: outcome.rejected.status, message: outcome.rejected.message };
}

it('runs every operation cross-origin, each preflighted with only the headers it set', async () => {
  const email = 'ada@example.org';
  await expect(resolved('requestCode', email)).resolves.toEqual({});
  const { token, user } = await resolved('verify', email, service.codeFor(email));
  await setToken(token);
  await expect(resolved('me')).resolves.toEqual({ user });
  await resolved('updateMe', { name: 'Ada' });
  const { code } = await resolved('createConversation');
  await expect(resolved('join', code)).resolves.toMatchObject({ code, version: 1 });
  const change = { type: 'createRoom' };
  await expect(resolved('changeLayout', code, change)).resolves.toMatchObject({ version: 2 });

  const seen = service.requests.map((r) => [
    r.method,
    r.rawPath,
    r.headers['access-control-request-headers'] ?? null,
    r.headers.origin,
    r.headers.cookie ?? null,
  ]);
  const preflighted = (headers: string, method: string, path: string) => [
    ['OPTIONS', path, headers, PAGE_ORIGIN, null],
    [method, path, null, PAGE_ORIGIN, null],
  ];
  const both = 'authorization,content-type';
  expect(seen).toEqual([
    ...preflighted('content-type', 'POST', '/api/auth/request-code'),
    ...preflighted('content-type', 'POST', '/api/auth/verify'),
    ...preflighted('authorization', 'GET', '/api/me'),
    ...preflighted(both, 'POST', '/api/me'),
    ...preflighted(both, 'POST', '/api/conversations'),
    ...preflighted(both, 'POST', `/api/conversations/${code}/join`),
    ...preflighted(both, 'POST', `/api/conversations/${code}/layout`),
  ]);
});

it('percent-encodes a code with "/" and " " on its way to the service', async () => {
  await setToken(service.state.signIn('codes@example.org').token);
  service.state.createConversation('AB/CD 12');
  await expect(resolved('join', 'AB/CD 12')).resolves.toMatchObject({ code: 'AB/CD 12' });
  expect(service.requests.at(-1)!.rawPath).toBe('/api/conversations/AB%2FCD%2012/join');
});

describe('error answers the page may read', () => {
  it('passes on a 400 sentence and a 401', async () => {
    await resolved('requestCode', 'eve@example.org');
    await expect(rejected('verify', 'eve@example.org', '000000')).resolves.toEqual({
      status: 400,
      message: "That code isn't right. Check it or ask for a new one.",
    });
    await setToken('not-a-token');
    const unauthorised = { status: 401, message: 'Please sign in again.' };
    await expect(rejected('me')).resolves.toEqual(unauthorised);
  });

  it.each([
    [
      'a 500 with a body that is not JSON',
      { status: 500, body: 'Internal error', contentType: 'text/plain' },
      'Something went wrong.',
    ],
    ['an empty error', { status: 409, body: '{"error":""}', contentType: 'application/json' }, ''],
  ] satisfies [string, OddAnswer & { status: number }, string][])(
    'passes on %s',
    async (_, answer, message) => {
      await setToken(service.state.signIn('odd@example.org').token);
      service.answerOddly({ path: '/api/conversations' }, answer);
      await expect(rejected('createConversation')).resolves.toEqual({
        status: answer.status,
        message,
      });
    },
  );

  it('resolves a 204 with no body', async () => {
    service.answerOddly({ path: '/api/auth/request-code' }, { status: 204 });
    await expect(resolved('requestCode', 'quiet@example.org')).resolves.toEqual({});
  });
});

describe('answers the page may not read count as no answer', () => {
  const hidden = { withoutCors: true, contentType: 'application/json' };
  const preflight = { method: 'OPTIONS' };
  it.each([
    ['a success without Allow-Origin', {}, { status: 200, body: '{"user":{}}', ...hidden }],
    ['an error without Allow-Origin', {}, { status: 500, body: '{"error":"Hid."}', ...hidden }],
    ['a 204 without Allow-Origin', {}, { status: 204, withoutCors: true }],
    ['a preflight without Allow-Origin', preflight, { status: 204, withoutCors: true }],
    ['a preflight that fails', preflight, { status: 500 }],
    ['a connection that fails', {}, { hangUp: true }],
  ] satisfies [string, { method?: string }, OddAnswer][])('%s', async (_, match, answer) => {
    await setToken(service.state.signIn('hidden@example.org').token);
    // Every time: the browser retries a request whose reused connection closed without answer.
    service.answerOddly({ ...match, path: '/api/me' }, answer, Infinity);
    await expect(rejected('updateMe', { name: 'X' })).resolves.toEqual({
      status: 0,
      message: UNREACHABLE,
    });
  });
});
