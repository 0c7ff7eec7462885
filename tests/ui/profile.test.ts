// The profile screen in the real page: pictures from real files of every shape, files that are
// not pictures, the editing form, and names of every kind.
import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { blackPng, encodePng, type Rgba } from '../support/png.ts';
import { seedUser, useApp } from './app.ts';

const NOT_AN_IMAGE = "That file didn't open as an image. Try a JPEG or PNG.";
const RED: Rgba = [220, 30, 30, 255];
const GREEN: Rgba = [30, 200, 60, 255];
const BLUE: Rgba = [40, 80, 230, 255];
const WHITE: Rgba = [255, 255, 255, 255];
const CLEAR: Rgba = [255, 255, 255, 0];

const app = useApp();
let users = 0;

const button = (page: Page, name: string) => page.getByRole('button', { name, exact: true });
const nameField = (page: Page) => page.getByPlaceholder('What your friends call you');

/** A new account with the given profile, signed in on a new page. */
async function openAs(profile: { name?: string | null; avatar?: string | null }) {
  const email = `user${++users}@example.org`;
  const { token, id } = seedUser(app.service, email, profile);
  const run = await app.open({ token });
  return { ...run, email, account: () => app.service.state.accounts.get(id)! };
}

function profileSaves(): number {
  return app.service.requests.filter((r) => r.method === 'POST' && r.rawPath === '/api/me').length;
}

async function choose(page: Page, name: string, buffer: Buffer, mimeType = 'image/png') {
  await page.locator('input[type=file]').setInputFiles({ name, mimeType, buffer });
}

/** Decodes a picture in the page: its type, size and the colours at five places. */
function decoded(page: Page, dataUrl: string) {
  return page.evaluate(async (url) => {
    const blob = await (await fetch(url)).blob();
    const bitmap = await createImageBitmap(blob);
    const canvas = new OffscreenCanvas(bitmap.width, bitmap.height);
    const context = canvas.getContext('2d')!;
    context.drawImage(bitmap, 0, 0);
    const at = (x: number, y: number) => [...context.getImageData(x, y, 1, 1).data.slice(0, 3)];
    return {
      type: blob.type,
      size: [bitmap.width, bitmap.height],
      samples: [at(128, 128), at(12, 128), at(243, 128), at(128, 12), at(128, 243)],
    };
  }, dataUrl);
}

function near(actual: number[], expected: readonly number[]) {
  return actual.every((value, i) => Math.abs(value - expected[i]!) <= 24);
}

describe('a chosen picture', () => {
  const stripes = (inside: (x: number, y: number) => boolean) => (x: number, y: number) =>
    inside(x, y) ? GREEN : RED;
  it.each([
    // Centre, left, right, top and bottom of the stored picture.
    ['wider than tall loses its side strips', encodePng(300, 100, stripes((x) => x >= 100 && x < 200)), [GREEN, GREEN, GREEN, GREEN, GREEN]],
    ['taller than wide loses its top and bottom', encodePng(100, 300, stripes((_x, y) => y >= 100 && y < 200)), [GREEN, GREEN, GREEN, GREEN, GREEN]],
    ['with transparency comes out black where it is clear', encodePng(64, 64, (x) => (x < 32 ? CLEAR : WHITE)), [null, [0, 0, 0], WHITE, null, null]],
    ['smaller than 256 is enlarged', encodePng(10, 10, () => BLUE), [BLUE, BLUE, BLUE, BLUE, BLUE]],
    ['of 10000 × 10000 pixels is shrunk', blackPng(10_000, 10_000), [[0, 0, 0], [0, 0, 0], [0, 0, 0], [0, 0, 0], [0, 0, 0]]],
  ])('%s, stored as a 256 × 256 JPEG', async (_case, file, expected) => {
    const { page, account } = await openAs({ name: 'Pic', avatar: null });
    await choose(page, 'picture.png', file);
    const preview = page.getByRole('img', { name: 'Your avatar' });
    // Decoding the largest picture takes seconds on a loaded machine.
    await preview.waitFor({ timeout: 30_000 });
    expect(await preview.getAttribute('src')).toMatch(/^data:image\/jpeg;base64,/);
    await button(page, 'Continue').click();
    await page.locator('.me-card').waitFor();

    const stored = account().avatar!;
    const bytes = Buffer.from(stored.split(',')[1]!, 'base64');
    expect([bytes[0], bytes[1], bytes[2]]).toEqual([0xff, 0xd8, 0xff]);
    const picture = await decoded(page, stored);
    expect(picture.type).toBe('image/jpeg');
    expect(picture.size).toEqual([256, 256]);
    picture.samples.forEach((sample, i) => {
      const want = expected[i];
      if (want) expect(near(sample, want), `sample ${i}: ${sample} is not ${want}`).toBe(true);
    });
  });
});

describe('a file that is not a picture', () => {
  it.each([
    ['a text file named .png', Buffer.from('hello, not a picture'), 'image/png'],
    ['an empty file', Buffer.alloc(0), 'image/jpeg'],
    ['a picture cut short', blackPng(5000, 5000, 10), 'image/png'],
    ['a PDF', Buffer.from('%PDF-1.4\n%âãÏÓ\n1 0 obj <<>> endobj\ntrailer <<>>\n%%EOF'), 'application/pdf'],
  ])('(%s) shows the sentence and saves nothing; a real picture then clears it', async (_case, file, type) => {
    const { page } = await openAs({ name: 'Nope', avatar: null });
    const saves = profileSaves();
    await choose(page, 'file.png', file, type);
    await page.getByRole('alert').waitFor();
    expect(await page.getByRole('alert').textContent()).toBe(NOT_AN_IMAGE);
    expect(await page.getByRole('img', { name: 'Your avatar' }).count()).toBe(0);
    expect(await button(page, 'Continue').isDisabled()).toBe(true);
    await nameField(page).press('Enter');

    await choose(page, 'good.png', encodePng(20, 20, () => BLUE));
    await page.getByRole('img', { name: 'Your avatar' }).waitFor();
    expect(await page.getByRole('alert').count()).toBe(0);
    expect(profileSaves()).toBe(saves);
  });

  it('leaves the picture shown before in place', async () => {
    const { page } = await openAs({ name: 'Keep' });
    await button(page, 'Edit').click();
    const shown = await page.getByRole('img', { name: 'Your avatar' }).getAttribute('src');
    await choose(page, 'broken.png', Buffer.from('broken'));
    await page.getByRole('alert').waitFor();
    expect(await page.getByRole('img', { name: 'Your avatar' }).getAttribute('src')).toBe(shown);
    expect(await button(page, 'Save').isEnabled()).toBe(true);
  });
});

describe('the editing form', () => {
  it('"Back" returns home unsaved; "Save" without a new picture sends the name alone', async () => {
    const { page, account } = await openAs({ name: 'Grace' });
    await button(page, 'Edit').click();
    await page.getByRole('heading', { name: 'Your profile' }).waitFor();
    expect(await nameField(page).inputValue()).toBe('Grace');
    expect(await button(page, 'Change picture').count()).toBe(1);
    await nameField(page).fill('Grace H.');
    const saves = profileSaves();
    await button(page, 'Back').click();
    await page.locator('.me-card').waitFor();
    expect(await page.locator('.me-text strong').textContent()).toBe('Grace');
    expect(profileSaves()).toBe(saves);

    await button(page, 'Edit').click();
    expect(await nameField(page).inputValue()).toBe('Grace');
    await nameField(page).fill('Grace H.');
    await nameField(page).press('Enter');
    await page.locator('.me-card').waitFor();
    expect(await page.locator('.me-text strong').textContent()).toBe('Grace H.');
    const sent = app.service.requests.filter((r) => r.method === 'POST' && r.rawPath === '/api/me');
    expect(JSON.parse(sent.at(-1)!.body)).toEqual({ name: 'Grace H.' });
    expect(account().name).toBe('Grace H.');
  });

  it.each([
    ['a failed save', { status: 503, body: '{"error":"The service is resting."}', contentType: 'application/json' }, 'The service is resting.'],
    ['an answer without the user', { status: 200, body: '{"ok":true}', contentType: 'application/json' }, 'Something went wrong.'],
  ])('keeps the form filled in after %s', async (_case, answer, sentence) => {
    const { page } = await openAs({ name: 'Linus' });
    await button(page, 'Edit').click();
    await nameField(page).fill('Linus T.');
    app.service.answerOddly({ method: 'POST', path: '/api/me' }, answer);
    await button(page, 'Save').click();
    await page.getByRole('alert').waitFor();
    expect(await page.getByRole('alert').textContent()).toBe(sentence);
    expect(await nameField(page).inputValue()).toBe('Linus T.');
    expect(await button(page, 'Save').isEnabled()).toBe(true);
  });

  it('cannot save a name of white space alone', async () => {
    const { page } = await openAs({ name: 'Ada' });
    await button(page, 'Edit').click();
    await nameField(page).fill('   ');
    expect(await button(page, 'Save').isDisabled()).toBe(true);
  });
});

describe('names', () => {
  it.each([
    ['emoji', '👩‍🚀 Ada 🎮', '👩‍🚀 Ada 🎮'],
    ['right-to-left text', 'مرحبا Ada שלום', 'مرحبا Ada שלום'],
    ['more than 30 characters typed', 'Ada Augusta King, Countess of Lovelace', 'Ada Augusta King, Countess of '],
  ])('takes %s as typed and shows it on one line at home', async (_case, typed, kept) => {
    const { page, account } = await openAs({ name: null });
    await nameField(page).pressSequentially(typed);
    expect(await nameField(page).inputValue()).toBe(kept);
    await button(page, 'Continue').click();
    await page.locator('.me-card').waitFor();
    expect(account().name).toBe(kept);
    expect(await page.locator('.me-text strong').textContent()).toBe(kept);
  });

  it('cuts a long stored name with an ellipsis, at every window width, without widening the page', async () => {
    const { page } = await openAs({ name: 'W'.repeat(200), avatar: undefined });
    await page.locator('.me-card').waitFor();
    for (const width of [480, 360]) {
      await page.setViewportSize({ width, height: 700 });
      const look = await page.evaluate(() => {
        const name = document.querySelector('.me-text strong')!;
        const edit = [...document.querySelectorAll('button')].find((b) => b.textContent === 'Edit')!;
        const card = document.querySelector('.me-card')!.getBoundingClientRect();
        return {
          cut: name.scrollWidth > name.clientWidth,
          pageWidth: document.documentElement.scrollWidth,
          editInside: edit.getBoundingClientRect().right <= card.right,
          overflow: getComputedStyle(name).textOverflow,
        };
      });
      expect(look).toEqual({ cut: true, pageWidth: width, editInside: true, overflow: 'ellipsis' });
    }
  });
});
