// The whole app in the real page: the account load and its failures, the home screen's start,
// join and rejoin into a conversation and back, and signing out.
import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import type { OddAnswer } from '../service/testService.ts';
import { seedUser, useApp } from './app.ts';

const UNREACHABLE = "Can't reach the server. Check your internet connection.";
const CONNECT_FAILED = "Couldn't connect to the conversation. Try again.";

const app = useApp();
let users = 0;

const button = (page: Page, name: string | RegExp) =>
  page.getByRole('button', { name, exact: typeof name === 'string' });
const codeField = (page: Page) => page.getByLabel('Conversation code');

function newEmail(): string {
  return `root${++users}@example.org`;
}

function sent(path: string, method = 'POST') {
  return app.service.requests.filter((r) => r.method === method && r.rawPath === path);
}

/** Settings as the page stored them. */
async function settings(storage: Record<string, string>): Promise<Record<string, unknown>> {
  return JSON.parse(storage['tvy.settings'] ?? '{}') as Record<string, unknown>;
}

async function home(seed: { settings?: Record<string, unknown> } = {}) {
  const email = newEmail();
  const { token } = seedUser(app.service, email, { name: 'Ada' });
  const run = await app.open({ token, ...seed });
  await run.page.locator('.me-card').waitFor();
  return { ...run, email, token };
}

describe('the account load', () => {
  it('clears a stored token that the service refuses and shows sign-in', async () => {
    const run = await app.open({ token: 'tvy-forgotten' });
    await run.page.getByLabel('Email').waitFor();
    expect((await run.storage())['tvy.token']).toBeUndefined();
  });

  it('reaches home again after a reload with one request for the account', async () => {
    const { page } = await home();
    const before = sent('/api/me', 'GET').length;
    await page.reload();
    await page.locator('.me-card').waitFor();
    expect(sent('/api/me', 'GET').length).toBe(before + 1);
  });

  it.each([
    ['no answer', { hangUp: true }, UNREACHABLE],
    ['an error answer', { status: 503, body: '{"error":"Back in five minutes."}', contentType: 'application/json' }, 'Back in five minutes.'],
    ['an error answer without a sentence', { status: 500, body: 'Internal error', contentType: 'text/plain' }, 'Something went wrong.'],
    ['an answer without the user', { status: 200, body: '{}', contentType: 'application/json' }, 'Something went wrong.'],
    ['an answer with a broken user', { status: 200, body: '{"user":{"name":["A"]}}', contentType: 'application/json' }, 'Something went wrong.'],
  ] satisfies [string, OddAnswer, string][])(
    'shows %s on the offline view, keeps the token, and "Try again" recovers',
    async (_case, answer, sentence) => {
      const { token } = seedUser(app.service, newEmail());
      // Every try: the browser sends a request again once when its connection drops unanswered.
      app.service.answerOddly({ path: '/api/me' }, answer, Infinity);
      const run = await app.open({ token });
      const { page } = run;
      const message = page.locator('main .card p.error');
      await message.waitFor();
      expect(await message.textContent()).toBe(sentence);
      expect(await message.getAttribute('role')).toBeNull();
      expect((await run.storage())['tvy.token']).toBe(token);

      app.service.resetOddAnswers();
      const held = app.service.holdAnswer({ path: '/api/me' });
      await button(page, 'Try again').click();
      await held.arrived;
      expect(await page.locator('main').textContent()).toBe('Loading...');
      held.release();
      await page.locator('.me-card').waitFor();
    },
  );
});

describe('the home screen', () => {
  it('starts a conversation: the last code is saved, the conversation shown, and offered again after it', async () => {
    const run = await home();
    const { page } = run;
    expect(await button(page, /^Rejoin/).count()).toBe(0);
    await button(page, 'Start a conversation').click();

    await button(page, 'Back to start').waitFor({ timeout: 30_000 });
    // The code saved is the one the new conversation was joined with.
    const lastCode = (await settings(await run.storage())).lastCode as string;
    expect(app.service.state.conversations.has(lastCode)).toBe(true);
    expect(sent(`/api/conversations/${lastCode}/join`)).toHaveLength(1);
    expect(await page.getByRole('heading', { name: 'Disconnected' }).count()).toBe(1);
    expect(await page.getByText(CONNECT_FAILED).count()).toBe(1);

    await button(page, 'Back to start').click();
    await page.locator('.me-card').waitFor();
    expect(await page.locator('.me-text strong').textContent()).toBe('Ada');
    const rejoin = button(page, `Rejoin ${lastCode}`);
    expect(await rejoin.isEnabled()).toBe(true);
    const joins = sent(`/api/conversations/${lastCode}/join`).length;
    await rejoin.click();
    await button(page, 'Back to start').waitFor({ timeout: 30_000 });
    expect(sent(`/api/conversations/${lastCode}/join`).length).toBe(joins + 1);
  });

  it('joins by a typed code, shown in upper case without the hyphen, only from 6 characters on', async () => {
    const run = await home();
    const { page } = run;
    app.service.state.createConversation('ABC234');
    const join = button(page, 'Join');
    await codeField(page).pressSequentially('abc-23');
    expect(await codeField(page).inputValue()).toBe('ABC23');
    expect(await join.isDisabled()).toBe(true);
    await codeField(page).press('Enter');
    await codeField(page).pressSequentially('4');
    expect(await codeField(page).inputValue()).toBe('ABC234');
    expect(sent('/api/conversations/ABC23/join')).toHaveLength(0);
    await codeField(page).press('Enter');
    await button(page, 'Back to start').waitFor({ timeout: 30_000 });
    expect((await settings(await run.storage())).lastCode).toBe('ABC234');
  });

  it.each([
    ['a pasted code with spaces and lower case', ' xy9z8w ', 'XY9Z8W'],
    ['accents, emoji and right-to-left letters', 'é😀שab1', 'AB1'],
    ['a paste longer than 8 characters, cut before it is cleaned', ' xy 9z8 w ', 'XY9Z8'],
  ])('cleans %s', async (_case, pasted, kept) => {
    const { page } = await home();
    await codeField(page).focus();
    await page.keyboard.insertText(pasted);
    expect(await codeField(page).inputValue()).toBe(kept);
  });

  it.each([
    ['an unknown code', 'NOPE99', undefined, "There's no conversation with that code."],
    ['a join answer without the media address', 'ABC777', { status: 200, body: '{"code":"ABC777","token":"t","layout":{"rooms":[]},"version":1}', contentType: 'application/json' }, 'Something went wrong.'],
    ['a join answer with a broken layout', 'ABC777', { status: 200, body: '{"code":"ABC777","livekitUrl":"ws://x","token":"t","layout":{},"version":1}', contentType: 'application/json' }, 'Something went wrong.'],
  ] satisfies [string, string, OddAnswer | undefined, string][])(
    'stays home after %s with the code kept, its sentence shown and the buttons enabled again',
    async (_case, code, answer, sentence) => {
      const run = await home();
      const { page } = run;
      if (answer) app.service.answerOddly({ path: `/api/conversations/${code}/join` }, answer);
      await codeField(page).fill(code);
      await button(page, 'Join').click();
      await page.getByRole('alert').waitFor();
      expect(await page.getByRole('alert').textContent()).toBe(sentence);
      expect(await codeField(page).inputValue()).toBe(code);
      expect(await button(page, 'Join').isEnabled()).toBe(true);
      expect(await button(page, 'Start a conversation').isEnabled()).toBe(true);
      expect((await settings(await run.storage())).lastCode ?? null).toBeNull();
    },
  );

  it('shows a start whose answer lacks the code as a sentence, and joins nothing', async () => {
    const { page } = await home();
    app.service.answerOddly({ path: '/api/conversations' }, { status: 200, body: '{}', contentType: 'application/json' });
    await button(page, 'Start a conversation').click();
    await page.getByRole('alert').waitFor();
    expect(await page.getByRole('alert').textContent()).toBe('Something went wrong.');
  });

  it('keeps the rejoin button after a refused rejoin', async () => {
    const { page } = await home({ settings: { lastCode: 'GONE42' } });
    await button(page, 'Rejoin GONE42').click();
    await page.getByRole('alert').waitFor();
    expect(await page.getByRole('alert').textContent()).toBe("There's no conversation with that code.");
    expect(await button(page, 'Rejoin GONE42').isEnabled()).toBe(true);
  });

  it.each([
    ['no last code', {}],
    ['an empty last code', { lastCode: '' }],
    ['unreadable settings', 'not json'],
  ])('offers no rejoin with %s', async (_case, stored) => {
    const email = newEmail();
    const { token } = seedUser(app.service, email);
    const { page } = await app.open({ token });
    await page.evaluate((value) => localStorage.setItem('tvy.settings', typeof value === 'string' ? value : JSON.stringify(value)), stored);
    await page.reload();
    await page.locator('.me-card').waitFor();
    expect(await button(page, /^Rejoin/).count()).toBe(0);
  });

  it('lets no second start or join begin while one runs; typing, "Edit" and "Sign out" stay usable', async () => {
    const { page } = await home({ settings: { lastCode: 'ABC999' } });
    app.service.state.createConversation('ABC999');
    const held = app.service.holdAnswer({ path: '/api/conversations/ABC999/join' });
    await button(page, 'Rejoin ABC999').click();
    await held.arrived;
    await codeField(page).pressSequentially('zz9999');
    const state = await Promise.all(
      ['Start a conversation', 'Join', 'Rejoin ABC999', 'Edit', 'Sign out'].map((name) => button(page, name).isEnabled()),
    );
    expect(state).toEqual([false, false, false, true, true]);
    expect(await codeField(page).inputValue()).toBe('ZZ9999');
    held.release();
    await button(page, 'Back to start').waitFor({ timeout: 30_000 });
  });

  it('signs out clearing the token but keeping the settings, so the next user may rejoin', async () => {
    const kept = { lastCode: 'XYZ789', micLevel: 1.5 };
    const run = await home({ settings: kept });
    const { page } = run;
    await button(page, 'Sign out').click();
    await page.getByLabel('Email').waitFor();
    const storage = await run.storage();
    expect(storage['tvy.token']).toBeUndefined();
    expect(await settings(storage)).toMatchObject(kept);

    const email = newEmail();
    seedUser(app.service, email, { name: 'Grace' });
    await page.getByLabel('Email').fill(email);
    await button(page, 'Email me a code').click();
    await page.locator('input.code-input').waitFor();
    await page.locator('input.code-input').pressSequentially(app.service.codeFor(email)!);
    await page.locator('.me-card').waitFor();
    expect(await page.locator('.me-text strong').textContent()).toBe('Grace');
    expect(await button(page, 'Rejoin XYZ789').count()).toBe(1);
  });
});

describe('a narrow window', () => {
  /** What sticks out of a window `width` wide: the page's width and any element past its edge. */
  async function overflow(page: Page, width: number) {
    await page.setViewportSize({ width, height: 560 });
    return page.evaluate(() => {
      const past = [...document.querySelectorAll('#root *')]
        .filter((element) => element.getBoundingClientRect().right > innerWidth)
        .map((element) => element.outerHTML.slice(0, 60));
      return { pageWidth: document.documentElement.scrollWidth, past };
    });
  }

  const long = 'averylongaddresswithoutanyplacetobreakitatall@examplemailprovider.org';

  it.each([
    [
      'the code step with a long address',
      async (page: Page) => {
        app.service.state.signIn(long);
        await page.getByLabel('Email').fill(long);
        await button(page, 'Email me a code').click();
        await page.locator('input.code-input').waitFor();
      },
    ],
    [
      'the offline view with a long sentence',
      async (page: Page) => {
        const { token } = seedUser(app.service, newEmail());
        const error = `${'Unavailable'.repeat(12)} ${long}`;
        app.service.answerOddly({ path: '/api/me' }, { status: 503, body: JSON.stringify({ error }), contentType: 'application/json' });
        await page.evaluate((t) => localStorage.setItem('tvy.token', t), token);
        await page.reload();
        await page.locator('p.error').waitFor();
      },
    ],
    [
      'home with a long name, address and last code',
      async (page: Page) => {
        const { token } = seedUser(app.service, long, { name: 'N'.repeat(120) });
        await page.evaluate((t) => {
          localStorage.setItem('tvy.token', t);
          localStorage.setItem('tvy.settings', JSON.stringify({ lastCode: 'WWWWWWWW' }));
        }, token);
        await page.reload();
        await page.locator('.me-card').waitFor();
      },
    ],
    [
      'the first-run profile form',
      async (page: Page) => {
        const { token } = seedUser(app.service, newEmail(), { name: null, avatar: null });
        await page.evaluate((t) => localStorage.setItem('tvy.token', t), token);
        await page.reload();
        await page.getByRole('heading', { name: 'Almost there!' }).waitFor();
      },
    ],
  ])('keeps %s inside the window at 480 and 360 wide', async (_case, reach) => {
    const { page } = await app.open();
    await reach(page);
    for (const width of [480, 360]) {
      expect(await overflow(page, width)).toEqual({ pageWidth: width, past: [] });
    }
  });
});
