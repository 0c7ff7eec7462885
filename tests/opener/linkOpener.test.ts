// The link opener's page script in the real Chromium, installed as the Linux window installs
// it (in the top-level document, before the page's scripts), with the host's opening command
// replaced by a recorder. Every page carries a sentinel "_blank" link; clicking it after the
// case's click and waiting for its request proves that the case's click sent nothing more.
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { launchBrowser, PAGE_ORIGIN, servePageOrigin, type TestBrowser } from '../support/browser.ts';

const SRC = join(import.meta.dirname, '..', '..', 'src');
const pageScript = readFileSync(join(SRC, 'shell', 'linux', 'top_level.js'), 'utf8').replace(
  '// __TOLVANY_SCRIPT__',
  readFileSync(join(SRC, 'opener', 'link_opener.js'), 'utf8'),
);

// Stands in for the host bridge: every request goes to the test, in order.
const recorderScript = `Object.defineProperty(globalThis, '__TOLVANY__', {
  value: Object.freeze({
    invoke(command, args) {
      return globalThis.__record(JSON.stringify({ command, args }));
    },
  }),
});`;

const SENTINEL = 'https://sentinel.example/';

function pageWith(body: string, head = ''): string {
  return `<!doctype html><html><head>${head}<title>t</title></head><body>${body}
<p><a id="sentinel" target="_blank" href="${SENTINEL}">sentinel</a></p></body></html>`;
}

interface Case {
  name: string;
  body: string;
  head?: string;
  click: (page: Page) => Promise<void>;
  opened: string[];
  // The address the page is on after the click: it followed the link, or stayed.
  after?: string;
}

const plain = (selector: string) => (page: Page) => page.click(selector);
const withKey =
  (selector: string, key: 'Control' | 'Shift' | 'Alt' | 'Meta') => (page: Page) =>
    page.click(selector, { modifiers: [key] });

const START = `${PAGE_ORIGIN}/`;
const NEXT = `${PAGE_ORIGIN}/next`;

const cases: Case[] = [
  {
    name: 'a plain click on a "_blank" https link sends it and the page stays',
    body: '<a id="l" target="_blank" href="https://example.com/a?b#c">l</a>',
    click: plain('#l'),
    opened: ['https://example.com/a?b#c'],
  },
  {
    name: 'a plain click on a link without a target sends nothing and the page follows it',
    body: `<a id="l" href="${NEXT}">l</a>`,
    click: plain('#l'),
    opened: [],
    after: NEXT,
  },
  {
    name: 'a Ctrl-click on an http link without a target sends it',
    body: '<a id="l" href="http://example.com/">l</a>',
    click: withKey('#l', 'Control'),
    opened: ['http://example.com/'],
  },
  {
    name: 'a Shift-click on a mail link without a target sends it',
    body: '<a id="l" href="mailto:someone@example.com">l</a>',
    click: withKey('#l', 'Shift'),
    opened: ['mailto:someone@example.com'],
  },
  {
    name: 'a Ctrl-click on a telephone link sends it',
    body: '<a id="l" href="tel:+15550100">l</a>',
    click: withKey('#l', 'Control'),
    opened: ['tel:+15550100'],
  },
  {
    name: 'an Alt-click on a "_blank" link sends nothing',
    body: '<a id="l" target="_blank" href="https://example.com/">l</a>',
    click: withKey('#l', 'Alt'),
    opened: [],
  },
  {
    name: 'a Meta-click on a "_blank" link sends nothing',
    body: '<a id="l" target="_blank" href="https://example.com/">l</a>',
    click: withKey('#l', 'Meta'),
    opened: [],
  },
  {
    name: 'a click whose default the page cancelled sends nothing',
    body: `<a id="l" target="_blank" href="https://example.com/">l</a>
<script>document.getElementById('l').addEventListener('click', (e) => e.preventDefault());</script>`,
    click: plain('#l'),
    opened: [],
  },
  {
    name: 'a click on a span inside a "_blank" link sends the link',
    body: '<a target="_blank" href="https://example.com/inner"><span id="l">inner</span></a>',
    click: plain('#l'),
    opened: ['https://example.com/inner'],
  },
  {
    name: 'a "_blank" link in a shadow tree is found through the composed path',
    body: `<div id="host"></div><script>
const root = document.getElementById('host').attachShadow({ mode: 'open' });
root.innerHTML = '<a id="l" target="_blank" href="https://example.com/shadow">shadow</a>';
</script>`,
    click: (page) => page.click('#host >> text=shadow'),
    opened: ['https://example.com/shadow'],
  },
  {
    name: 'a base target of "_blank" sends a link without a target of its own',
    head: '<base target="_blank">',
    body: '<a id="l" href="https://example.com/base">l</a>',
    click: plain('#l'),
    opened: ['https://example.com/base'],
  },
  {
    // The script sends nothing; what the browser then does with the link is its own.
    name: 'a link with an empty target of its own is judged by it, not by the base target',
    head: '<base target="_blank">',
    body: `<a id="l" target="" href="${NEXT}">l</a>`,
    click: plain('#l'),
    opened: [],
  },
  {
    name: 'a relative "_blank" link resolves against the page',
    body: '<a id="l" target="_blank" href="docs/page?x=1">l</a>',
    click: plain('#l'),
    opened: [`${PAGE_ORIGIN}/docs/page?x=1`],
  },
  {
    name: 'an upper-case scheme is sent as URL parsing writes it',
    body: '<a id="l" target="_blank" href="HTTPS://Example.COM/Path">l</a>',
    click: plain('#l'),
    opened: ['https://example.com/Path'],
  },
  {
    name: 'a "_blank" link of another scheme is left to the browser',
    body: '<a id="l" target="_blank" href="file:///etc/hostname">l</a>',
    click: plain('#l'),
    opened: [],
  },
  {
    name: 'a target other than exactly "_blank" is not a new window',
    body: `<a id="l" target="_BLANK" href="${NEXT}">l</a>`,
    click: plain('#l'),
    opened: [],
  },
  {
    name: 'a "_blank" link inside a frame is left to the browser: the script acts on top only',
    body: `<iframe srcdoc='<a id="l" target="_blank" href="https://example.com/framed">framed</a>'></iframe>`,
    click: (page) => page.frameLocator('iframe').locator('#l').click(),
    opened: [],
  },
];

describe('link opener page script', () => {
  let browser: TestBrowser;
  let requests: { command: string; args: { url: string } }[];

  beforeAll(async () => {
    browser = await launchBrowser();
    await browser.context.exposeBinding('__record', (_source, text: string) => {
      requests.push(JSON.parse(text));
    });
    await browser.context.addInitScript(recorderScript);
    await browser.context.addInitScript(pageScript);
  });
  afterAll(async () => {
    await browser?.close();
  });

  it.each(cases)('$name', async ({ body, head, click, opened, after }) => {
    requests = [];
    const page = await browser.context.newPage();
    // Popups that the browser opens for links left to it are closed at once.
    page.on('popup', (popup) => void popup.close());
    const html = pageWith(body, head);
    await servePageOrigin(page, {
      '/index.html': { body: html, contentType: 'text/html' },
      '/next': { body: pageWith('<p>next</p>'), contentType: 'text/html' },
    });
    await page.goto(START);

    await click(page);
    if (after) await page.waitForURL(after, { timeout: 10_000 });
    await page.click('#sentinel');
    await expect.poll(() => requests.at(-1)?.args.url, { timeout: 10_000 }).toBe(SENTINEL);

    expect(requests.map((r) => r.command)).toEqual(
      Array(opened.length + 1).fill('plugin:opener|open_url'),
    );
    expect(requests.map((r) => r.args.url)).toEqual([...opened, SENTINEL]);
    expect(page.url()).toBe(after ?? START);
    await page.close();
  });
});
