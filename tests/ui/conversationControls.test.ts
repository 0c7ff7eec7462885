// The conversation screen's controls, header and end view in Chromium, on a Conversation driven
// by the fake media room; and what a redraw may and may not do: keep the rows, the focus and the
// pictures in place, and never follow the level reports.
import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import type { Device } from '../../web/conversation/devices.ts';
import type { Scene } from './conversationScreen.page.tsx';
import { pictureUrl, probeSuite, type OpenProbe } from './conversationScreen.fixture.ts';

const suite = probeSuite();
const WAIT = { timeout: 5_000 };

const mics: Device[] = [
  { id: 'desk', label: 'Desk mic' },
  { id: 'usb', label: 'USB headset' },
];
const outputs: Device[] = [
  { id: 'speakers', label: 'Speakers' },
  { id: 'cable', label: 'CABLE Input (VB-Audio Virtual Cable)' },
];

const control = (page: Page, title: string) =>
  page.locator('.control', { has: page.locator('.control-title', { hasText: title }) });

/** Waits until the Conversation has started: connected, microphone open, devices listed. */
async function ready(probe: OpenProbe['probe']): Promise<void> {
  await expect.poll(() => probe.evaluate((p) => p.started()), WAIT).toBe(true);
}

describe('the controls', () => {
  it('mutes and unmutes with one pressed toggle, and marks my own row', async () => {
    const { page, probe } = await suite.open({ layout: { rooms: [] } });
    await ready(probe);
    const button = page.locator('button.btn-mute');
    const look = () =>
      button.evaluate((b) => [b.textContent, b.getAttribute('aria-pressed'), b.classList.contains('is-muted')]);
    const badge = page.locator('li.person', { hasText: '(you)' }).locator('.muted-badge');
    expect(await look()).toEqual(['Mute my mic', 'false', false]);
    expect(await badge.count()).toBe(0);

    await button.click();
    await expect.poll(look, WAIT).toEqual(["You're muted - click to unmute", 'true', true]);
    expect(await probe.evaluate((p) => p.state().muted)).toBe(true);
    expect(await badge.count()).toBe(1);

    await button.click();
    await expect.poll(look, WAIT).toEqual(['Mute my mic', 'false', false]);
    expect(await probe.evaluate((p) => p.state().muted)).toBe(false);
  });

  it.each([
    ['microphone', 'Microphone', '1.5', 'micLevel', 1.5, '150%'],
    ['microphone at nothing', 'Microphone', '0', 'micLevel', 0, '0%'],
    ['microphone at most', 'Microphone', '2', 'micLevel', 2, '200%'],
    ['headphones', 'Headphones', '0.35', 'outLevel', 0.35, '35%'],
  ] as const)('sets the %s level and shows it in percent', async (_c, title, value, key, level, shown) => {
    const { page, probe } = await suite.open({});
    await ready(probe);
    await control(page, title).getByRole('slider').fill(value);
    await expect.poll(() => control(page, title).locator('.slider-value').textContent(), WAIT).toBe(shown);
    expect(await probe.evaluate((p, k) => [p.stored()[k], p.state().settings[k]], key)).toEqual([level, level]);
  });

  it('hands on every step of a slider while it moves', async () => {
    const { page, probe } = await suite.open({});
    await ready(probe);
    const slider = control(page, 'Microphone').getByRole('slider');
    await slider.focus();
    for (const key of ['ArrowRight', 'ArrowRight', 'ArrowLeft']) await page.keyboard.press(key);
    await expect.poll(() => probe.evaluate((p) => p.stored().micLevel), WAIT).toBeCloseTo(1.05, 9);
    expect(await control(page, 'Microphone').locator('.slider-value').textContent()).toBe('105%');
  });

  it('switches the microphone and the headphones', async () => {
    const { page, probe } = await suite.open({ mics, outputs });
    await ready(probe);
    const mic = page.getByLabel('Microphone', { exact: true });
    const out = page.getByLabel('Headphones', { exact: true });
    expect(await mic.locator('option').allTextContents()).toEqual(['System default', 'Desk mic', 'USB headset']);
    await mic.selectOption('usb');
    await out.selectOption('cable');
    const saved = () => probe.evaluate((p) => [p.stored().micId, p.stored().outId]);
    await expect.poll(saved, WAIT).toEqual(['usb', 'cable']);
    // Once a listed device is chosen, the placeholder is gone and the picker shows the choice.
    await expect.poll(() => mic.locator('option').allTextContents(), WAIT).toEqual(['Desk mic', 'USB headset']);
    expect(await Promise.all([mic.inputValue(), out.inputValue()])).toEqual(['usb', 'cable']);
  });

  it('shows only "System default" before the device lists arrive, even with a saved device', async () => {
    const { page } = await suite.open({ mics, outputs, settings: { micId: 'usb' }, connect: 'hold' });
    await page.getByText('Connecting...').waitFor(WAIT);
    for (const name of ['Microphone', 'Headphones']) {
      expect(await page.getByLabel(name, { exact: true }).locator('option').allTextContents()).toEqual([
        'System default',
      ]);
    }
  });

  it('keeps a focused picker, the same element, when the device lists change', async () => {
    const { page, probe } = await suite.open({ mics, outputs });
    await ready(probe);
    const mic = page.getByLabel('Microphone', { exact: true });
    await mic.focus();
    const before = await mic.elementHandle();
    const more = [...mics, { id: 'new', label: 'New mic' }];
    await probe.evaluate((p, [m, o]) => p.devicesChange(m, o), [more, outputs] as const);
    await expect.poll(() => mic.locator('option').count(), WAIT).toBe(4);
    expect(await page.evaluate((el) => el!.isConnected && document.activeElement === el, before)).toBe(true);
  });

  it('turns game mode on with the cable it finds, shows the hint, and keeps the choice when off', async () => {
    const { page, probe } = await suite.open({ mics, outputs });
    await ready(probe);
    const game = page.getByLabel('Send my mic to', { exact: true });
    const hint = page.getByText('In the game, pick the same cable as your microphone.', { exact: false });
    expect(await game.count()).toBe(0);
    // A click on the label's text flips the switch.
    await page.getByText('Send my mic to a game, not to this conversation.').click();
    await expect.poll(() => game.count(), WAIT).toBe(1);
    expect(await page.getByRole('checkbox').isChecked()).toBe(true);
    expect(await game.inputValue()).toBe('cable');
    expect(await hint.textContent()).toBe(
      'In the game, pick the same cable as your microphone. ' +
        'No cable yet? VB-CABLE is free at https://vb-audio.com/Cable/.',
    );
    await page.getByRole('checkbox').click();
    await expect.poll(() => game.count(), WAIT).toBe(0);
    expect(await hint.count()).toBe(0);
    expect(await probe.evaluate((p) => [p.stored().gameMode, p.stored().gameOutId])).toEqual([false, 'cable']);
    // Back on, the saved cable is chosen again.
    await page.getByRole('checkbox').click();
    await expect.poll(() => game.count(), WAIT).toBe(1);
    expect(await game.inputValue()).toBe('cable');
  });

  it('offers "Pick the virtual cable..." when no output looks like one, then takes the pick', async () => {
    const { page, probe } = await suite.open({ mics, outputs: [outputs[0]!] });
    await ready(probe);
    await page.getByRole('checkbox').check();
    const game = page.getByLabel('Send my mic to', { exact: true });
    await expect.poll(() => game.locator('option').allTextContents(), WAIT).toEqual([
      'Pick the virtual cable...',
      'Speakers',
    ]);
    expect(await game.inputValue()).toBe('');
    await game.selectOption('speakers');
    await expect.poll(() => probe.evaluate((p) => p.stored().gameOutId), WAIT).toBe('speakers');
    expect(await game.locator('option').allTextContents()).toEqual(['Speakers']);
  });
});

describe('the banners', () => {
  it('shows the microphone and game-output failures as alerts, in that order', async () => {
    const { page, errors } = await suite.open({
      mics,
      outputs,
      micFailure: 'NotAllowedError',
      gameOutputFails: true,
      settings: { gameMode: true, gameOutId: 'cable' },
    });
    // The microphone never opens, so the start ends before game mode; picking the output again
    // applies it, and it fails too.
    await page.getByRole('alert').first().waitFor(WAIT);
    await page.getByLabel('Send my mic to', { exact: true }).selectOption('speakers');
    await expect.poll(() => page.getByRole('alert').allTextContents(), WAIT).toEqual([
      "The app isn't allowed to use the microphone. Allow it in your system settings, " +
        'then pick the microphone again.',
      "Couldn't send your mic to that device. Pick another one.",
    ]);
    expect(await page.locator('p.banner:not([role=alert])').count()).toBe(0);
    // The Conversation logs both failures to the console, as it must; nothing else is written.
    await expect.poll(() => errors.length, WAIT).toBe(2);
    expect(errors.splice(0)).toEqual(['NotAllowedError: refused', 'NotFoundError: no such sink']);
  });
});

describe('the header', () => {
  it('copies the code; "Copied!" lasts 1.5 s from the first of two quick copies', async () => {
    const { page } = await suite.open({}, async (p) => {
      await p.context().grantPermissions(['clipboard-read', 'clipboard-write']);
      await p.clock.install({ time: new Date('2030-01-01T10:00:00Z') });
    });
    // Time stands still but for the test's own steps.
    await page.clock.pauseAt(new Date('2030-01-01T10:00:10Z'));
    const link = page.locator('.code-row button');
    expect(await page.locator('.code').textContent()).toBe('ABC234');
    await link.click();
    await expect.poll(() => link.textContent(), WAIT).toBe('Copied!');
    expect(await page.evaluate(() => navigator.clipboard.readText())).toBe('ABC234');
    await page.clock.runFor(1_000);
    // The second copy must have landed before the clock runs on: its write, if it settled only
    // after the first timer ran out, would rightly show "Copied!" again. Clipboard requests are
    // answered in order, so once the text is back, the copy's own write has settled.
    await page.evaluate(() => navigator.clipboard.writeText('other'));
    await link.click();
    await expect.poll(() => page.evaluate(() => navigator.clipboard.readText()), WAIT).toBe('ABC234');
    await page.clock.runFor(499);
    expect(await link.textContent()).toBe('Copied!');
    await page.clock.runFor(2);
    await expect.poll(() => link.textContent(), WAIT).toBe('Copy');
  });
});

describe('the end of the conversation', () => {
  it.each<[string, Scene, 'leave' | 'lose' | null, string, string | null]>([
    ['"Leave" ends it at once, without an error', {}, 'leave', 'You left the conversation', null],
    ['a lost connection', {}, 'lose', 'Disconnected', 'The connection to the conversation was lost.'],
    [
      'a failed connection',
      { connect: 'fail' },
      null,
      'Disconnected',
      "Couldn't connect to the conversation. Try again.",
    ],
  ])('%s shows the end view; "Back to start" goes home', async (_c, scene, action, heading, error) => {
    const { page, probe } = await suite.open(scene);
    if (action === 'leave') await page.getByRole('button', { name: 'Leave' }).click();
    if (action === 'lose') {
      await ready(probe);
      await probe.evaluate((p) => p.loseConnection());
    }
    await page.getByRole('heading', { level: 1 }).waitFor(WAIT);
    expect(await page.getByRole('heading', { level: 1 }).textContent()).toBe(heading);
    expect(await page.locator('p.error').allTextContents()).toEqual(error ? [error] : []);
    // The end card tells, it does not alarm.
    expect(await page.getByRole('alert').count()).toBe(0);
    expect(await page.locator('.convo, footer').count()).toBe(0);
    expect(await probe.evaluate((p) => p.leftCalls)).toBe(0);
    await page.getByRole('button', { name: 'Back to start' }).click();
    expect(await probe.evaluate((p) => p.leftCalls)).toBe(1);
  });
});

describe('leaving while connecting', () => {
  it('shows "You left the conversation" at once, then the failure of the aborted connection', async () => {
    const { page } = await suite.open({ connect: 'hold' });
    await page.getByText('Connecting...').waitFor(WAIT);
    // Every heading the end view shows, in order, however quickly one follows the other.
    await page.evaluate(() => {
      const seen: string[] = [];
      (window as unknown as { headings: string[] }).headings = seen;
      new MutationObserver(() => {
        const text = document.querySelector('h1')?.textContent;
        if (text && text !== seen.at(-1)) seen.push(text);
      }).observe(document.body, { subtree: true, childList: true, characterData: true });
    });
    await page.getByRole('button', { name: 'Leave' }).click();
    await page.getByText("Couldn't connect to the conversation. Try again.").waitFor(WAIT);
    expect(await page.evaluate(() => (window as unknown as { headings: string[] }).headings)).toEqual([
      'You left the conversation',
      'Disconnected',
    ]);
  });
});

describe('redrawing', () => {
  const guests = ['Ann', 'Bob', 'Cat', 'Dan'].map((name, n) => ({
    id: name.toLowerCase(),
    name,
    avatarUrl: pictureUrl(n),
  }));
  const scene: Scene = {
    me: { name: 'Me', avatarUrl: pictureUrl(4) },
    guests,
    layout: { rooms: [{ id: 'r1', name: 'Kitchen', members: ['ann', 'me', 'bob'] }] },
  };

  it('updates the rows in place: focus, pickers and pictures stay while others change', async () => {
    const { page, probe } = await suite.open(scene);
    const requested: string[] = [];
    page.on('request', (request) => {
      if (request.url().includes('/avatars/')) requested.push(new URL(request.url()).pathname);
    });
    await ready(probe);
    const pictures = () =>
      page.waitForFunction(
        () => [...document.images].every((image) => image.complete && image.naturalWidth > 0),
        undefined,
        WAIT,
      );
    await pictures();
    const picker = page.getByLabel('Move Bob to another room');
    await picker.focus();
    const marked = await page.evaluate(() => {
      const all = [...document.querySelectorAll('li.person img, li.person select, li.person button')];
      for (const element of all) (element as unknown as { mark: boolean }).mark = true;
      return all.length;
    });
    const loadedBefore = requested.length;
    await probe.evaluate((p) => {
      p.speakers(['ann', 'cat']);
      p.spoke('dan', true, true);
      p.join({ id: 'eve', name: 'Eve', avatarUrl: '/avatars/5.png' });
      const kitchen = { id: 'r1', name: 'Kitchen', members: ['bob', 'ann', 'me'] };
      p.pushLayout({ rooms: [kitchen, { id: 'r2', name: 'Den', members: ['eve'] }] }, 2);
    });
    // The redraws happened: Ann and Cat speak, Dan too and muted, Bob went first in the
    // Kitchen, and Eve has a room of her own.
    await expect.poll(() => page.locator('.avatar.is-speaking').count(), WAIT).toBe(3);
    await page.getByRole('heading', { name: 'Den' }).waitFor(WAIT);
    await pictures();
    const result = await page.evaluate(() => {
      const kept = [...document.querySelectorAll('li.person img, li.person select, li.person button')]
        .filter((element) => (element as unknown as { mark?: boolean }).mark).length;
      const focused = document.activeElement;
      return {
        kept,
        focused: focused?.getAttribute('aria-label'),
        focusedKept: (focused as unknown as { mark?: boolean } | null)?.mark === true,
      };
    });
    expect(result).toEqual({ kept: marked, focused: 'Move Bob to another room', focusedKept: true });
    // Only the newcomer's picture was fetched; nobody else's was loaded again.
    expect(requested.slice(loadedBefore)).toEqual(['/avatars/5.png']);
  });

  it('is not redrawn by 10 s of level reports while my speaking flag stays the same', async () => {
    const { page, probe } = await suite.open(scene);
    await ready(probe);
    // The first report that hears me turns my speaking flag on: that is one change of state.
    await probe.evaluate((p) => p.report({ level: -20, voice: true, open: true }));
    const myRing = page.locator('li.person', { hasText: '(you)' }).locator('.avatar.is-speaking');
    await expect.poll(() => myRing.count(), WAIT).toBe(1);
    const before = await probe.evaluate((p) => p.commits.length);
    // Ten seconds of reports at 48 kHz (one every 21.33 ms on the page clock), each delivered in
    // a task of its own so that any redraw they caused would be committed in between.
    const bar = await probe.evaluate(async (p) => {
      const nextTask = () => new Promise<void>((done) => {
        const channel = new MessageChannel();
        channel.port1.onmessage = () => done();
        channel.port2.postMessage(null);
      });
      for (let n = 0; n < 469; n++) {
        p.report({ level: -30 + (n % 20), voice: true, open: n % 2 === 0 });
        await nextTask();
      }
      p.report({ level: -45, voice: true, open: false });
      await nextTask();
      const element = document.querySelector<HTMLElement>('.meter-bar')!;
      return [element.style.width, element.classList.contains('is-open')];
    });
    // The meter followed every report (the last one: -45 dBFS, closed) without a redraw.
    expect(bar).toEqual(['25%', false]);
    expect(await probe.evaluate((p) => p.commits.length)).toBe(before);
  });

  it('sets the meter bar by each report: width by level, colour by the gate', async () => {
    const { probe } = await suite.open(scene);
    await ready(probe);
    // Each report, then the bar's width and whether it shows the open colour.
    const rows: [number, boolean, string, boolean][] = [
      [-45, false, '25%', false],
      [-45, true, '25%', true],
      [-30, true, '50%', true],
      [-70, true, '0%', true],
      [-100, false, '0%', false],
      [3, false, '100%', false],
      [0, true, '100%', true],
    ];
    const seen = await probe.evaluate((p, reports) => {
      const bar = document.querySelector<HTMLElement>('.meter-bar')!;
      return reports.map(([level, open]) => {
        p.report({ level, voice: true, open });
        return [bar.style.width, bar.classList.contains('is-open')];
      });
    }, rows.map(([level, open]) => [level, open] as const));
    expect(seen).toEqual(rows.map(([, , width, open]) => [width, open]));
  });

  it('is not redrawn by level messages from room-mates, and nothing on the page changes', async () => {
    const { probe } = await suite.open(scene);
    await ready(probe);
    const before = await probe.evaluate((p) => {
      const changes = { count: 0 };
      new MutationObserver((records) => {
        changes.count += records.length;
      }).observe(document, { subtree: true, childList: true, attributes: true, characterData: true });
      (window as unknown as { changes: typeof changes }).changes = changes;
      return { commits: p.commits.length, peers: p.peerReports() };
    });
    // Two mates' messages for about two seconds, each in a task of its own, so that any redraw
    // they caused would be committed in between.
    await probe.evaluate(async (p) => {
      const nextTask = () => new Promise<void>((done) => {
        const channel = new MessageChannel();
        channel.port1.onmessage = () => done();
        channel.port2.postMessage(null);
      });
      for (let n = 0; n < 100; n++) {
        p.leveled('ann', -30 + (n % 20), n % 3 === 0);
        await nextTask();
        p.leveled('bob', -50 + (n % 7), n % 2 === 0);
        await nextTask();
      }
    });
    expect(await probe.evaluate((p) => p.peerReports())).toBe(before.peers + 200);
    const after = await probe.evaluate((p) => ({
      commits: p.commits.length,
      changes: (window as unknown as { changes: { count: number } }).changes.count,
    }));
    expect(after).toEqual({ commits: before.commits, changes: 0 });
  });
});

describe('outside input', () => {
  const hostile = [
    '<img src=x onerror="window.injected=1">',
    '\u202Eevil\u202C and \u200Fright-to-left\u200F',
    '👩‍👩‍👧‍👦 family 🎮',
    `A${'very long name '.repeat(20)}Z`,
  ];
  const roomName = `<b>Room</b> & "co" ${'and more words '.repeat(10)}`;

  it('shows names and room names as text, never as markup', async () => {
    const { page, probe } = await suite.open({
      me: { name: hostile[0]! },
      guests: hostile.slice(1).map((name, n) => ({ id: `g${n}`, name })),
      layout: {
        rooms: [
          { id: 'r1', name: roomName, members: ['me', 'g0', 'g1'] },
          { id: 'r2', name: '<script>x()</script>', members: [] },
        ],
      },
    });
    await ready(probe);
    const names = await page.locator('.person-name').allTextContents();
    expect(names).toEqual([`${hostile[0]} (you)`, hostile[1], hostile[2], hostile[3]]);
    expect(await page.getByRole('heading', { level: 2 }).first().textContent()).toBe(roomName);
    const picker = page.getByLabel(`Move ${hostile[3]} to another room`);
    expect(await picker.locator('option').allTextContents()).toEqual([
      '⋯',
      `To ${roomName}`,
      'To <script>x()</script>',
    ]);
    const injected = () => [document.querySelectorAll('img, b, script:not([src])').length, 'injected' in window];
    expect(await page.evaluate(injected)).toEqual([0, false]);
  });

  it.each([
    [480, 820],
    [360, 560],
  ])('keeps the layout at %d × %d: rows in their cards, names on one line, all in reach', async (width, height) => {
    const { page, probe } = await suite.open({
      guests: hostile.map((name, n) => ({ id: `g${n}`, name })),
      layout: {
        rooms: [
          { id: 'r1', name: roomName, members: ['me', 'g0', 'g1'] },
          { id: 'r2', name: 'Den', members: [] },
        ],
      },
    });
    await page.setViewportSize({ width, height });
    await ready(probe);
    const faults = await page.evaluate(() => {
      const found: string[] = [];
      const box = (element: Element) => element.getBoundingClientRect();
      if (document.documentElement.scrollWidth > window.innerWidth) found.push('the page scrolls sideways');
      for (const card of document.querySelectorAll('section.room')) {
        const outer = box(card);
        for (const inside of card.querySelectorAll('li.person, li.person > *, .room-header > *, h2')) {
          const inner = box(inside);
          if (inner.left < outer.left - 0.5 || inner.right > outer.right + 0.5) {
            found.push(`${inside.className || inside.tagName} leaves its card`);
          }
        }
      }
      for (const button of document.querySelectorAll('.icon-btn, .move-select')) {
        const { width: w, height: h } = box(button);
        if (Math.round(w) !== (button.matches('.icon-btn') ? 32 : 36) || Math.round(h) !== 32) {
          found.push(`${button.className} is ${w} × ${h}`);
        }
      }
      // However short the window, the first row of people shows, and the controls can be
      // scrolled to.
      const body = box(document.querySelector('.convo-body')!);
      if (!(box(document.querySelector('li.person')!).top < body.bottom - 20)) found.push('no row shows');
      const footer = document.querySelector('footer')!.getBoundingClientRect().bottom + window.scrollY;
      if (document.scrollingElement!.scrollHeight < footer) found.push('the controls are cut off');
      // Names are cut on one line; the buttons' words are never broken.
      const oneLine = '.person-name, .room-title h2, .room-title .link, .code-row > *, .btn-small, .btn-danger';
      for (const element of document.querySelectorAll(oneLine)) {
        const range = document.createRange();
        range.selectNodeContents(element);
        const lines = new Set([...range.getClientRects()].map((rect) => Math.round(rect.bottom)));
        if (lines.size !== 1) found.push(`"${element.textContent}" takes ${lines.size} lines`);
      }
      return found;
    });
    expect(faults).toEqual([]);
  });
});
