import { afterAll, beforeAll, expect, it } from 'vitest';
import { launchBrowser, PAGE_ORIGIN, servePageOrigin, type TestBrowser } from './browser.ts';

let browser: TestBrowser;
beforeAll(async () => {
  browser = await launchBrowser();
});
afterAll(async () => {
  await browser?.close();
});

it('serves a page on the page origin as a secure context', async () => {
  const page = await browser.context.newPage();
  await servePageOrigin(page, {
    '/index.html': { body: '<!doctype html><title>t</title><p>hi</p>', contentType: 'text/html' },
  });
  await page.goto(`${PAGE_ORIGIN}/`);
  expect(await page.evaluate(() => [window.isSecureContext, location.origin])).toEqual([
    true,
    PAGE_ORIGIN,
  ]);
});
