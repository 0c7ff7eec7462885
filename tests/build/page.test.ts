// The built front end as the host stores it: exactly four files, and a page of exactly the
// expected shape that loads its bundle and style sheet on the page origin and mounts into "root".
import { afterAll, beforeAll, expect, it } from 'vitest';
import {
  distFiles,
  launchBrowser,
  PAGE_ORIGIN,
  servePageOrigin,
  type TestBrowser,
} from '../support/browser.ts';

let browser: TestBrowser;
beforeAll(async () => {
  browser = await launchBrowser();
});
afterAll(async () => {
  await browser?.close();
});

it('holds exactly the page, the bundle, the style sheet and the worklet', () => {
  const paths = Object.keys(distFiles());
  const kinds = [
    /^\/index\.html$/,
    /^\/assets\/index-[\w-]{8}\.js$/,
    /^\/assets\/index-[\w-]{8}\.css$/,
    /^\/assets\/gate\.worklet-[\w-]{8}\.js$/,
  ];
  expect(paths).toHaveLength(4);
  for (const kind of kinds) expect(paths.filter((path) => kind.test(path))).toHaveLength(1);
});

it('serves a page of the expected shape that mounts the interface into "root"', async () => {
  const files = distFiles();
  const bundle = Object.keys(files).find((path) => /^\/assets\/index-.*\.js$/.test(path));
  const sheet = Object.keys(files).find((path) => /^\/assets\/index-.*\.css$/.test(path));
  const page = await browser.context.newPage();
  await servePageOrigin(page, files);
  const source = String(files['/index.html']!.body);
  expect(source.startsWith('<!doctype html>')).toBe(true);

  await page.goto(`${PAGE_ORIGIN}/`);
  // Without a stored token the app goes straight to sign-in.
  await page.waitForFunction(
    () => document.querySelector('#root h1')?.textContent === 'Tolvany',
    undefined,
    { timeout: 10_000 },
  );
  const shape = await page.evaluate(() => ({
    mode: document.compatMode,
    lang: document.documentElement.lang,
    head: [...document.head.children].map((element) => element.outerHTML),
    body: [...document.body.children].map((element) => `${element.tagName}#${element.id}`),
  }));
  expect(shape).toEqual({
    mode: 'CSS1Compat',
    lang: 'en',
    head: [
      '<meta charset="UTF-8">',
      '<meta name="viewport" content="width=device-width, initial-scale=1.0">',
      '<title>Tolvany</title>',
      `<script type="module" crossorigin="" src="${bundle}"></script>`,
      `<link rel="stylesheet" crossorigin="" href="${sheet}">`,
    ],
    body: ['DIV#root'],
  });
  // The page itself holds nothing in "root": what is there was drawn by the bundle.
  expect(source).toContain('<div id="root"></div>');
});
