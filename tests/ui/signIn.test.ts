// Signing in, in the real page against the test service: the mailed code read back from the
// service, the auto-submit on the sixth digit, the failures' sentences, and where the sign-in
// token may appear.
import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { encodePng } from '../support/png.ts';
import { useApp, WAIT } from './app.ts';

const WRONG_CODE = "That code isn't right. Check it or ask for a new one.";
const UNREACHABLE = "Can't reach the server. Check your internet connection.";

const app = useApp();

const emailField = (page: Page) => page.getByLabel('Email');
const codeField = (page: Page) => page.locator('input.code-input');
const button = (page: Page, name: string) => page.getByRole('button', { name, exact: true });
const alertText = (page: Page) => page.getByRole('alert').textContent();

/** The codes sent for verification so far, oldest first. */
function verified(): string[] {
  return app.service.requests
    .filter((request) => request.method === 'POST' && request.rawPath === '/api/auth/verify')
    .map((request) => (JSON.parse(request.body) as { code: string }).code);
}

/** Opens the app and asks for a code for `email`; resolves on the code step. */
async function codeStep(email: string): Promise<Page> {
  const { page } = await app.open();
  await emailField(page).fill(email);
  await button(page, 'Email me a code').click();
  await codeField(page).waitFor();
  return page;
}

it('takes a new user from the mailed code through the profile to home; the token goes nowhere else', async () => {
  const email = 'newcomer@example.org';
  const run = await app.open();
  const { page } = run;
  const request = button(page, 'Email me a code');
  expect(await request.isDisabled()).toBe(true);
  await emailField(page).fill('   ');
  expect(await request.isDisabled()).toBe(true);
  await emailField(page).fill(email);
  await request.click();

  await codeField(page).waitFor();
  expect(await page.locator('label.field strong').textContent()).toBe(email);
  expect(await codeField(page).evaluate((field) => field === document.activeElement)).toBe(true);
  expect(await button(page, 'Continue').isDisabled()).toBe(true);

  // A wrong code goes out by itself on its sixth digit and stays in the field.
  const before = verified().length;
  await codeField(page).pressSequentially('000000');
  await page.getByRole('alert').waitFor();
  expect(await alertText(page)).toBe(WRONG_CODE);
  expect(await codeField(page).inputValue()).toBe('000000');

  const code = app.service.codeFor(email)!;
  await codeField(page).fill('');
  await codeField(page).pressSequentially(code);
  await page.getByRole('heading', { name: 'Almost there!' }).waitFor();
  expect(verified().slice(before)).toEqual(['000000', code]);

  // The first-run form: no way on before a name and a picture, and no way back.
  const save = button(page, 'Continue');
  expect(await save.isDisabled()).toBe(true);
  expect(await page.getByText('You need a picture to continue.').count()).toBe(1);
  expect(await button(page, 'Back').count()).toBe(0);
  await page.getByPlaceholder('What your friends call you').fill(' Ada Lovelace ');
  expect(await save.isDisabled()).toBe(true);
  const picture = encodePng(40, 30, () => [200, 40, 40, 255]);
  await page.locator('input[type=file]').setInputFiles({ name: 'me.png', mimeType: 'image/png', buffer: picture });
  await page.getByRole('img', { name: 'Your avatar' }).waitFor();
  expect(await button(page, 'Change picture').count()).toBe(1);
  await save.click();

  await page.locator('.me-card').waitFor();
  expect(await page.locator('.me-text strong').textContent()).toBe(' Ada Lovelace ');
  expect(await page.locator('.me-text span').textContent()).toBe(email);
  const account = [...app.service.state.accounts.values()].find((a) => a.email === email)!;
  expect(account.name).toBe(' Ada Lovelace ');
  expect(account.avatar).toMatch(/^data:image\/jpeg;base64,/);

  // The token is in its own key and in the service's Authorization headers, nowhere else.
  const storage = await run.storage();
  const token = storage['tvy.token']!;
  expect(app.service.state.tokens.has(token)).toBe(true);
  const elsewhere = await page.evaluate(() => [
    document.cookie,
    location.href,
    document.body.innerHTML,
    JSON.stringify({ ...sessionStorage }),
    JSON.stringify(performance.getEntries().map((entry) => entry.name)),
  ]);
  const { ['tvy.token']: _own, ...otherKeys } = storage;
  for (const text of [...run.console, ...elsewhere, JSON.stringify(otherKeys)]) {
    expect(text).not.toContain(token);
  }
  for (const sent of app.service.requests) {
    expect(sent.rawPath + sent.body).not.toContain(token);
  }
});

describe('the code field', () => {
  it.each([
    ['letters and spaces typed', 'a1b 2-c3', '123'],
    ['digits of other scripts and punctuation', '١٢٣4.5', '45'],
  ])('keeps only digits: %s', async (_case, typed, kept) => {
    const page = await codeStep('digits@example.org');
    await codeField(page).pressSequentially(typed);
    expect(await codeField(page).inputValue()).toBe(kept);
  });

  it('takes a pasted code with a space as its first five digits, and waits for the sixth', async () => {
    const email = 'paste@example.org';
    const page = await codeStep(email);
    const code = app.service.codeFor(email)!;
    const before = verified().length;
    await codeField(page).focus();
    await page.keyboard.insertText(`${code.slice(0, 3)} ${code.slice(3)}`);
    expect(await codeField(page).inputValue()).toBe(code.slice(0, 5));
    await codeField(page).pressSequentially(code.slice(5));
    await page.getByRole('heading', { name: 'Almost there!' }).waitFor();
    expect(verified().slice(before)).toEqual([code]);
  });

  it('starts no second verify while one runs; "Continue" then sends the code in the field', async () => {
    const page = await codeStep('race@example.org');
    const before = verified().length;
    const held = app.service.holdAnswer({ path: '/api/auth/verify' });
    await codeField(page).pressSequentially('111111');
    await held.arrived;
    expect(await button(page, 'Checking...').isDisabled()).toBe(true);
    await codeField(page).press('Backspace');
    await codeField(page).pressSequentially('2');
    expect(await codeField(page).inputValue()).toBe('111112');
    held.release();
    await page.getByRole('alert').waitFor();
    expect(verified().slice(before)).toEqual(['111111']);
    await button(page, 'Continue').click();
    await expect.poll(() => verified().slice(before), { timeout: WAIT }).toEqual(['111111', '111112']);
  });
});

describe('the e-mail step', () => {
  it('refuses an address without an at sign with the page\'s own message, sending nothing', async () => {
    const { page } = await app.open();
    const sent = app.service.requests.length;
    await emailField(page).fill('ada.example.org');
    await button(page, 'Email me a code').click();
    expect(await emailField(page).evaluate((field: HTMLInputElement) => field.validationMessage)).not.toBe('');
    await emailField(page).press('Enter');
    expect(await codeField(page).count()).toBe(0);
    expect(app.service.requests.length).toBe(sent);
  });

  it('shows a failed request in the e-mail step and keeps the address', async () => {
    const { page } = await app.open();
    // Every try: the browser sends a request again once when its connection drops unanswered.
    app.service.answerOddly({ path: '/api/auth/request-code' }, { hangUp: true }, Infinity);
    await emailField(page).fill('offline@example.org');
    await button(page, 'Email me a code').click();
    await page.getByRole('alert').waitFor();
    expect(await alertText(page)).toBe(UNREACHABLE);
    expect(await emailField(page).inputValue()).toBe('offline@example.org');
    expect(await button(page, 'Email me a code').isEnabled()).toBe(true);
  });

  it('keeps a failed verify\'s sentence under the field after "Use a different email"', async () => {
    const page = await codeStep('back@example.org');
    await codeField(page).pressSequentially('000000');
    await page.getByRole('alert').waitFor();
    await button(page, 'Use a different email').click();
    await emailField(page).waitFor();
    expect(await emailField(page).evaluate((field) => field === document.activeElement)).toBe(true);
    expect(await emailField(page).inputValue()).toBe('back@example.org');
    expect(await alertText(page)).toBe(WRONG_CODE);
    // The next request clears it.
    await button(page, 'Email me a code').click();
    await codeField(page).waitFor();
    expect(await page.getByRole('alert').count()).toBe(0);
  });
});

it('sends a new code: both buttons wait meanwhile, then the field is empty and the new code works', async () => {
  const email = 'resend@example.org';
  const page = await codeStep(email);
  await codeField(page).pressSequentially('12');
  const held = app.service.holdAnswer({ path: '/api/auth/request-code' });
  await button(page, 'Send a new code').click();
  await held.arrived;
  expect(await button(page, 'Checking...').isDisabled()).toBe(true);
  expect(await button(page, 'Send a new code').isDisabled()).toBe(true);
  const first = app.service.codeFor(email);
  held.release();
  await button(page, 'Continue').waitFor();
  await expect.poll(() => codeField(page).inputValue(), { timeout: WAIT }).toBe('');
  const second = app.service.codeFor(email)!;
  expect(second).not.toBe(first);
  await codeField(page).pressSequentially(second);
  await page.getByRole('heading', { name: 'Almost there!' }).waitFor();
});

it('stores no token and shows a sentence when the verify answer lacks one', async () => {
  const run = await app.open();
  const { page } = run;
  await emailField(page).fill('odd@example.org');
  await button(page, 'Email me a code').click();
  await codeField(page).waitFor();
  app.service.answerOddly(
    { path: '/api/auth/verify' },
    { status: 200, body: '{"user":{"name":"Odd","email":"odd@example.org"}}', contentType: 'application/json' },
  );
  await codeField(page).pressSequentially('123456');
  await page.getByRole('alert').waitFor();
  expect(await alertText(page)).toBe('Something went wrong.');
  expect((await run.storage())['tvy.token']).toBeUndefined();
});
