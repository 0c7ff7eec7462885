// The conversation screen's rooms and people in Chromium, on a Conversation driven by the fake
// media room: who stands in which card as people come and go and the layout changes, and every
// layout edit the screen sends, with its failures.
import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import type { Layout, LayoutChange } from '../../web/api/types.ts';
import type { Guest, Outcome, Probe } from './conversationScreen.page.tsx';
import { probeSuite, type OpenProbe } from './conversationScreen.fixture.ts';

const suite = probeSuite();
const WAIT = { timeout: 5_000 };

const ann: Guest = { id: 'a', name: 'Ann' };
const bob: Guest = { id: 'b', name: 'Bob' };
const cat: Guest = { id: 'c', name: 'Cat' };

function layoutOf(...rooms: [id: string, name: string, members: string[]][]): Layout {
  return { rooms: rooms.map(([id, name, members]) => ({ id, name, members })) };
}

interface CardView {
  heading: string;
  imHere: boolean;
  /** "rank name marks": "1 Ann", "2 Me (you) muted speaking"; no rank on their own. */
  rows: string[];
}

/** The cards of the body as the user reads them. */
function cards(page: Page): Promise<CardView[]> {
  return page.evaluate(() =>
    [...document.querySelectorAll('.convo-body > section')].map((card) => ({
      heading:
        card.querySelector('h2')?.textContent ??
        `rename: ${card.querySelector<HTMLInputElement>('.rename input')?.value}`,
      imHere: [...card.querySelectorAll('button')].some((b) => b.textContent === "I'm here"),
      rows: [...card.querySelectorAll('li.person')].map((row) =>
        [
          row.querySelector('.rank')?.textContent,
          row.querySelector('.person-name')?.textContent,
          row.querySelector('.muted-badge') && 'muted',
          row.querySelector('.avatar.is-speaking') && 'speaking',
        ]
          .filter(Boolean)
          .join(' '),
      ),
    })),
  );
}

/** Waits until the cards read as expected; fails with the last reading after the time-out. */
async function expectCards(page: Page, expected: CardView[]): Promise<void> {
  await expect.poll(() => cards(page), WAIT).toEqual(expected);
}

const changes = (probe: OpenProbe['probe']) => probe.evaluate((p) => p.changes());

async function expectChanges(probe: OpenProbe['probe'], expected: LayoutChange[]): Promise<void> {
  await expect.poll(() => changes(probe), WAIT).toEqual(expected);
}

const settle = (probe: OpenProbe['probe'], n: number, outcome: Outcome) =>
  probe.evaluate((p, [i, o]) => p.settle(i, o), [n, outcome] as const);

const alerts = (page: Page) => page.getByRole('alert').allTextContents();

describe('who stands where', () => {
  type Step =
    | { join: Guest }
    | { leave: string }
    | { layout: Layout; version: number };

  const steps: [string, Step | null, CardView[]][] = [
    [
      'members in member order, the absent one skipped; the others on their own',
      null,
      [
        { heading: 'Kitchen', imHere: false, rows: ['1 Ann', '2 Me (you)'] },
        { heading: 'On their own', imHere: false, rows: ['Bob'] },
      ],
    ],
    [
      'somebody who joins outside every room is on their own, in the order of arrival',
      { join: cat },
      [
        { heading: 'Kitchen', imHere: false, rows: ['1 Ann', '2 Me (you)'] },
        { heading: 'On their own', imHere: false, rows: ['Bob', 'Cat'] },
      ],
    ],
    [
      'a new layout: an empty room gets no card, a room elsewhere offers "I\'m here"',
      {
        layout: layoutOf(
          ['r1', 'Kitchen', ['a', 'ghost', 'me']],
          ['r2', 'Den', []],
          ['r3', 'Attic', ['c', 'b']],
        ),
        version: 2,
      },
      [
        { heading: 'Kitchen', imHere: false, rows: ['1 Ann', '2 Me (you)'] },
        { heading: 'Attic', imHere: true, rows: ['1 Cat', '2 Bob'] },
      ],
    ],
    [
      'somebody who leaves is gone from their room, and the ranks close up',
      { leave: 'a' },
      [
        { heading: 'Kitchen', imHere: false, rows: ['1 Me (you)'] },
        { heading: 'Attic', imHere: true, rows: ['1 Cat', '2 Bob'] },
      ],
    ],
    [
      'an absent member who joins takes their place in the member order',
      { join: { id: 'ghost', name: 'Gus' } },
      [
        { heading: 'Kitchen', imHere: false, rows: ['1 Gus', '2 Me (you)'] },
        { heading: 'Attic', imHere: true, rows: ['1 Cat', '2 Bob'] },
      ],
    ],
    [
      'out of every room, I am on my own and every card offers "I\'m here"',
      { layout: layoutOf(['r1', 'Kitchen', ['ghost', 'a']], ['r3', 'Attic', ['c', 'b']]), version: 3 },
      [
        { heading: 'Kitchen', imHere: true, rows: ['1 Gus'] },
        { heading: 'Attic', imHere: true, rows: ['1 Cat', '2 Bob'] },
        { heading: 'On their own', imHere: false, rows: ['Me (you)'] },
      ],
    ],
    [
      'somebody in two rooms stands in both; my room is the first of them',
      { layout: layoutOf(['r1', 'Kitchen', ['me']], ['r3', 'Attic', ['c', 'me', 'b']]), version: 4 },
      [
        { heading: 'Kitchen', imHere: false, rows: ['1 Me (you)'] },
        { heading: 'Attic', imHere: true, rows: ['1 Cat', '2 Me (you)', '3 Bob'] },
        { heading: 'On their own', imHere: false, rows: ['Gus'] },
      ],
    ],
    [
      'no rooms at all: everybody on their own, in the order of the people list',
      { layout: layoutOf(), version: 5 },
      [{ heading: 'On their own', imHere: false, rows: ['Me (you)', 'Bob', 'Cat', 'Gus'] }],
    ],
  ];

  it('follows the participants and the layout, one step after another', async () => {
    const { page, probe } = await suite.open({
      guests: [ann, bob],
      layout: layoutOf(['r1', 'Kitchen', ['a', 'ghost', 'me']]),
    });
    for (const [step, action, expected] of steps) {
      if (action) {
        await probe.evaluate((p: Probe, a: Step) => {
          if ('join' in a) p.join(a.join);
          else if ('leave' in a) p.leave(a.leave);
          else p.pushLayout(a.layout, a.version);
        }, action);
      }
      await expectCards(page, expected).catch((error: Error) => {
        throw new Error(`${step}: ${error.message}`);
      });
    }
    // Without rooms there is nowhere to move anybody: no row has a room picker.
    expect(await page.locator('.move-select').count()).toBe(0);
  });

  it('shows the people as they speak and mute', async () => {
    const { page, probe } = await suite.open({
      guests: [ann, { ...bob, micOn: false }],
      layout: layoutOf(['r1', 'Kitchen', ['me', 'a', 'b']]),
    });
    await expectCards(page, [
      { heading: 'Kitchen', imHere: false, rows: ['1 Me (you)', '2 Ann', '3 Bob muted'] },
    ]);
    await probe.evaluate((p) => {
      p.speakers(['a']);
      p.spoke('b', true, false);
    });
    await page.getByRole('button', { name: 'Mute my mic' }).click();
    await expectCards(page, [
      {
        heading: 'Kitchen',
        imHere: false,
        rows: ['1 Me (you) muted', '2 Ann speaking', '3 Bob speaking'],
      },
    ]);
    // The badge is read as "Muted" and shows that word as its tooltip.
    const badge = page.locator('.muted-badge').first();
    expect(await badge.getAttribute('title')).toBe('Muted');
    expect(await badge.locator('.sr-only').textContent()).toBe('Muted');
  });

  it('shows only the header, the create button and the controls while connecting', async () => {
    const { page } = await suite.open({
      guests: [ann],
      layout: layoutOf(['r1', 'Kitchen', ['a', 'me']]),
      connect: 'hold',
    });
    await expect.poll(() => page.locator('p.banner').allTextContents(), WAIT).toEqual([
      'Connecting...',
    ]);
    expect(await cards(page)).toEqual([]);
    expect(await page.locator('.convo-body > *').allTextContents()).toEqual([
      '+ Create a room for where I am',
    ]);
    expect(await page.locator('footer.controls').count()).toBe(1);
    expect(await alerts(page)).toEqual([]);
  });

  it('shows "Reconnecting..." over the people still listed, and clears it when back', async () => {
    const { page, probe } = await suite.open({
      guests: [ann],
      layout: layoutOf(['r1', 'Kitchen', ['a', 'me']]),
    });
    await expectCards(page, [{ heading: 'Kitchen', imHere: false, rows: ['1 Ann', '2 Me (you)'] }]);
    expect(await page.locator('p.banner').count()).toBe(0);
    await probe.evaluate((p) => p.reconnecting());
    await expect.poll(() => page.locator('p.banner').allTextContents(), WAIT).toEqual([
      'Reconnecting...',
    ]);
    expect(await page.locator('p.banner').getAttribute('role')).toBeNull();
    expect(await cards(page)).toEqual([
      { heading: 'Kitchen', imHere: false, rows: ['1 Ann', '2 Me (you)'] },
    ]);
    await probe.evaluate((p) => p.reconnected());
    await expect.poll(() => page.locator('p.banner').count(), WAIT).toBe(0);
  });
});

describe('moving people', () => {
  // Members [A, X, B, C] with X absent show Ann, Bob, Cat ranked 1, 2, 3.
  const scene = {
    guests: [ann, bob, cat],
    layout: layoutOf(['r1', 'Kitchen', ['a', 'x', 'b', 'c']], ['r2', 'Den', ['me']]),
  };

  it.each([
    ['Cat up takes Bob’s place', 'Move Cat up', 'c', 2],
    ['Ann down takes Bob’s place', 'Move Ann down', 'a', 2],
    ['Bob up takes Ann’s place', 'Move Bob up', 'b', 0],
    ['Bob down takes Cat’s place', 'Move Bob down', 'b', 3],
  ])('sends the neighbour’s index in the full member list: %s', async (_case, button, userId, index) => {
    const { page, probe } = await suite.open(scene);
    await page.getByRole('button', { name: button }).click();
    await expectChanges(probe, [{ type: 'move', userId, roomId: 'r1', index }]);
    // The screen waits for the layout that comes back: nothing moves by itself.
    expect((await cards(page))[0]?.rows).toEqual(['1 Ann', '2 Bob', '3 Cat']);
  });

  it('offers no step beyond the ends of a room', async () => {
    const { page } = await suite.open(scene);
    const disabled = (name: string) => page.getByRole('button', { name }).isDisabled();
    await page.getByText('Cat').waitFor(WAIT);
    expect(
      await Promise.all(
        ['Move Ann up', 'Move Ann down', 'Move Cat up', 'Move Cat down'].map(disabled),
      ),
    ).toEqual([true, false, false, true]);
    // Alone in the Den, I can move neither way.
    expect(await Promise.all(['Move Me up', 'Move Me down'].map(disabled))).toEqual([true, true]);
  });

  const pickerScene = {
    guests: [ann, bob, cat],
    layout: layoutOf(['r1', 'Kitchen', ['a', 'me']], ['r2', 'Den', []], ['r3', 'Attic', ['b']]),
  };

  it('lists every other room, empty ones too, and "Out of this room" only from inside one', async () => {
    const { page } = await suite.open(pickerScene);
    const options = (name: string) =>
      page.getByLabel(`Move ${name} to another room`).locator('option').allTextContents();
    await page.getByText('Cat').waitFor(WAIT);
    expect(await options('Ann')).toEqual(['⋯', 'To Den', 'To Attic', 'Out of this room']);
    expect(await options('Bob')).toEqual(['⋯', 'To Kitchen', 'To Den', 'Out of this room']);
    expect(await options('Cat')).toEqual(['⋯', 'To Kitchen', 'To Den', 'To Attic']);
    const picker = page.getByLabel('Move Ann to another room');
    expect(await picker.getAttribute('title')).toBe('Move Ann to another room');
    // The "⋯" face can never be chosen.
    expect(await picker.locator('option').first().evaluate((o: HTMLOptionElement) => o.disabled)).toBe(true);
  });

  it.each([
    ['a room', 'Ann', 'To Den', { type: 'move', userId: 'a', roomId: 'r2' }],
    ['out of the room', 'Bob', 'Out of this room', { type: 'move', userId: 'b', roomId: null }],
    ['from on their own into a room', 'Cat', 'To Attic', { type: 'move', userId: 'c', roomId: 'r3' }],
  ])('moves a person to %s without an index and shows "⋯" again', async (_c, name, label, change) => {
    const { page, probe } = await suite.open(pickerScene);
    const picker = page.getByLabel(`Move ${name} to another room`);
    await picker.selectOption({ label });
    await expectChanges(probe, [change as LayoutChange]);
    expect(await picker.evaluate((s: HTMLSelectElement) => [s.value, s.selectedIndex])).toEqual(['', 0]);
  });

  it('"I\'m here" moves me into that room, without an index', async () => {
    const { page, probe } = await suite.open(pickerScene);
    const attic = page.locator('section', { has: page.getByRole('heading', { name: 'Attic' }) });
    await attic.getByRole('button', { name: "I'm here" }).click();
    await expectChanges(probe, [{ type: 'move', userId: 'me', roomId: 'r3' }]);
  });

  it('creates a room, which gets a card only once somebody present stands in it', async () => {
    const { page, probe } = await suite.open({ guests: [ann], layout: layoutOf() });
    await page.getByRole('button', { name: '+ Create a room for where I am' }).click();
    await expectChanges(probe, [{ type: 'createRoom' }]);
    await settle(probe, 0, { answer: { layout: layoutOf(['r9', 'New room', ['gone']]), version: 2 } });
    // Until then the new room is only a target of the room pickers.
    const annPicker = page.getByLabel('Move Ann to another room');
    await expect.poll(() => annPicker.locator('option').allTextContents(), WAIT).toEqual([
      '⋯',
      'To New room',
    ]);
    expect((await cards(page)).map((card) => card.heading)).toEqual(['On their own']);
    await probe.evaluate((p) => p.pushLayout({ rooms: [{ id: 'r9', name: 'New room', members: ['me'] }] }, 3));
    await expectCards(page, [
      { heading: 'New room', imHere: false, rows: ['1 Me (you)'] },
      { heading: 'On their own', imHere: false, rows: ['Ann'] },
    ]);
  });
});

describe('renaming a room', () => {
  const scene = {
    guests: [ann],
    layout: layoutOf(['r1', 'Kitchen', ['me']], ['r2', 'Den', ['a']]),
  };
  const field = (page: Page) => page.getByRole('textbox', { name: 'Room name' });
  /** Waits until the rename field is focused and holds `text`. */
  const expectField = (page: Page, text: string) =>
    expect
      .poll(
        () =>
          field(page).evaluate((el: HTMLInputElement) => [el === document.activeElement, el.value]),
        WAIT,
      )
      .toEqual([true, text]);

  async function startRename(page: Page, room: string) {
    const card = page.locator('section', { has: page.getByRole('heading', { name: room }) });
    await card.getByRole('button', { name: 'Rename' }).click();
  }

  type Finish = 'Enter' | 'Escape' | 'click elsewhere';
  const rename = (name: string): LayoutChange[] => [{ type: 'renameRoom', roomId: 'r1', name }];

  it.each<[string, string, Finish, LayoutChange[]]>([
    ['Enter sends the new name', 'Pantry', 'Enter', rename('Pantry')],
    ['leaving the field sends it', 'Pantry', 'click elsewhere', rename('Pantry')],
    ['Escape sends nothing', 'Pantry', 'Escape', []],
    ['spaces around the name are not sent', '  Pantry \t', 'Enter', rename('Pantry')],
    ['the unchanged name sends nothing', 'Kitchen', 'Enter', []],
    ['the same name with spaces around sends nothing', ' Kitchen  ', 'click elsewhere', []],
    ['white space only sends nothing', '   ', 'Enter', []],
    ['markup is sent as the text it is', '<b>Den</b> & co', 'Enter', rename('<b>Den</b> & co')],
  ])('%s', async (_case, typed, finish, expected) => {
    const { page, probe } = await suite.open(scene);
    await startRename(page, 'Kitchen');
    // The field opens focused, holding the current name.
    await expectField(page, 'Kitchen');
    const input = field(page);
    await input.fill(typed);
    if (finish === 'click elsewhere') await page.locator('.code').click();
    else await input.press(finish);
    await expect.poll(() => input.count(), WAIT).toBe(0);
    // Each rename commits at most once, and the card keeps the old name until the answer.
    expect(await changes(probe)).toEqual(expected);
    expect((await cards(page))[0]?.heading).toBe('Kitchen');
  });

  it('takes at most 40 characters', async () => {
    const { page, probe } = await suite.open(scene);
    await startRename(page, 'Kitchen');
    await field(page).fill('');
    await field(page).pressSequentially('x'.repeat(45));
    await field(page).press('Enter');
    await expectChanges(probe, rename('x'.repeat(40)));
  });

  it('commits the first rename when "Rename" is clicked on another room', async () => {
    const { page, probe } = await suite.open(scene);
    await startRename(page, 'Kitchen');
    await field(page).fill('Pantry');
    await startRename(page, 'Den');
    await expectChanges(probe, rename('Pantry'));
    await expectField(page, 'Den');
    expect((await cards(page)).map((card) => card.heading)).toEqual(['Kitchen', 'rename: Den']);
  });

  it('keeps the rename while its card is hidden, and shows it again with the text typed', async () => {
    const { page, probe } = await suite.open(scene);
    await startRename(page, 'Den');
    await field(page).fill('Pantry');
    await probe.evaluate((p) => p.leave('a'));
    await expect.poll(() => cards(page).then((all) => all.map((c) => c.heading)), WAIT).toEqual(['Kitchen']);
    await probe.evaluate((p) => p.join({ id: 'a', name: 'Ann' }));
    await expectField(page, 'Pantry');
    expect(await changes(probe)).toEqual([]);
    await field(page).press('Enter');
    await expectChanges(probe, [{ type: 'renameRoom', roomId: 'r2', name: 'Pantry' }]);
  });

  it('shows the new name once the layout comes back with it', async () => {
    const { page, probe } = await suite.open(scene);
    await startRename(page, 'Kitchen');
    await field(page).fill('Pantry');
    await field(page).press('Enter');
    await expectChanges(probe, rename('Pantry'));
    await settle(probe, 0, {
      answer: { layout: layoutOf(['r1', 'Pantry', ['me']], ['r2', 'Den', ['a']]), version: 2 },
    });
    await expect.poll(() => cards(page).then((all) => all.map((c) => c.heading)), WAIT).toEqual(['Pantry', 'Den']);
  });
});

describe('a layout change that fails', () => {
  const scene = { guests: [ann], layout: layoutOf(['r1', 'Kitchen', ['a']]) };
  const create = (page: Page) =>
    page.getByRole('button', { name: '+ Create a room for where I am' }).click();

  it.each<[string, Outcome, string]>([
    [
      'the service’s sentence',
      { apiError: { status: 409, message: 'That room is gone.' } },
      'That room is gone.',
    ],
    [
      'the service’s answer without a sentence',
      { apiError: { status: 500, message: 'Something went wrong.' } },
      'Something went wrong.',
    ],
    ['no answer', { unreachable: true }, "Can't reach the server. Check your internet connection."],
    ['a failure that is no error object', { thrown: 'nope' }, "That change didn't go through."],
  ])('shows %s until the next change is sent', async (_case, outcome, sentence) => {
    const { page, probe } = await suite.open(scene);
    await create(page);
    await expectChanges(probe, [{ type: 'createRoom' }]);
    await settle(probe, 0, outcome);
    await expect.poll(() => alerts(page), WAIT).toEqual([sentence]);
    // The layout on screen is left as it was.
    expect(await cards(page)).toEqual([
      { heading: 'Kitchen', imHere: true, rows: ['1 Ann'] },
      { heading: 'On their own', imHere: false, rows: ['Me (you)'] },
    ]);
    await create(page);
    await expect.poll(() => alerts(page), WAIT).toEqual([]);
  });

  it('shows the failure that came back last; a later success does not hide it', async () => {
    const { page, probe } = await suite.open(scene);
    const imHere = page.getByRole('button', { name: "I'm here" });
    await create(page);
    await imHere.click();
    await expectChanges(probe, [{ type: 'createRoom' }, { type: 'move', userId: 'me', roomId: 'r1' }]);
    await settle(probe, 1, { apiError: { status: 409, message: 'Second.' } });
    await expect.poll(() => alerts(page), WAIT).toEqual(['Second.']);
    await settle(probe, 0, { apiError: { status: 409, message: 'First.' } });
    await expect.poll(() => alerts(page), WAIT).toEqual(['First.']);

    await create(page);
    await create(page);
    await expect.poll(() => changes(probe).then((all) => all.length), WAIT).toBe(4);
    expect(await alerts(page)).toEqual([]);
    await settle(probe, 2, { apiError: { status: 409, message: 'Third.' } });
    await expect.poll(() => alerts(page), WAIT).toEqual(['Third.']);
    const created = layoutOf(['r1', 'Kitchen', ['a']], ['r2', 'Room 2', []]);
    await settle(probe, 3, { answer: { layout: created, version: 2 } });
    // The success redraws the screen (Ann's picker gains the new room); the banner stays.
    await expect.poll(() => page.getByLabel('Move Ann to another room').locator('option').count(), WAIT).toBe(3);
    expect(await alerts(page)).toEqual(['Third.']);
  });
});
