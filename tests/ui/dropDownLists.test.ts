// The open lists of the conversation screen's drop-downs in Chromium. Chromium draws a list in a
// popup of its own: each entry in the option's text colour, on the option's background when that
// is opaque, else on the select's when that is, else on white, whatever the page's colour scheme.
// Every entry must read on that, with the pointer over the picker (opened by a click) and away
// from it (opened by the keyboard).
import { expect, it } from 'vitest';
import type { Scene } from './conversationScreen.page.tsx';
import { probeSuite } from './conversationScreen.fixture.ts';

const suite = probeSuite();
const WAIT = { timeout: 5_000 };

/** Channels 0-255, alpha 0-1. */
type Rgba = [number, number, number, number];

const WHITE: Rgba = [255, 255, 255, 1];
/** WCAG's minimum for text of normal size. */
const MIN_CONTRAST = 4.5;

/** Each kind of drop-down the scene shows, by its accessible label. */
const SHOWN = [
  ['room picker of a person in a room', 'Move Ann to another room'],
  ['room picker of a person on their own', 'Move Bob to another room'],
  ['microphone', 'Microphone'],
  ['headphones', 'Headphones'],
  ['game output', 'Send my mic to'],
] as const;

const scene: Scene = {
  guests: [
    { id: 'ann', name: 'Ann' },
    { id: 'bob', name: 'Bob' },
  ],
  layout: {
    rooms: [
      { id: 'r1', name: 'Kitchen', members: ['me', 'ann'] },
      { id: 'r2', name: 'Den', members: [] },
    ],
  },
  mics: [{ id: 'desk', label: 'Desk mic' }],
  outputs: [
    { id: 'speakers', label: 'Speakers' },
    { id: 'cable', label: 'CABLE Input (VB-Audio Virtual Cable)' },
  ],
  settings: { gameMode: true },
};

interface ListView {
  hovered: boolean;
  selectBackground: Rgba;
  entries: { text: string; colour: Rgba; background: Rgba }[];
}

/** The select's and its listed options' computed colours, as the popup is given them. */
function readList(select: HTMLSelectElement): ListView {
  // A canvas turns any CSS colour into sRGB channels.
  const context = document.createElement('canvas').getContext('2d', { willReadFrequently: true })!;
  const rgba = (css: string): Rgba => {
    context.clearRect(0, 0, 1, 1);
    context.fillStyle = css;
    context.fillRect(0, 0, 1, 1);
    const [r, g, b, a] = context.getImageData(0, 0, 1, 1).data;
    return [r!, g!, b!, a! / 255];
  };
  return {
    hovered: select.matches(':hover'),
    selectBackground: rgba(getComputedStyle(select).backgroundColor),
    entries: [...select.options]
      .map((option) => [option, getComputedStyle(option)] as const)
      .filter(([, style]) => style.display !== 'none')
      .map(([option, style]) => ({
        text: option.text,
        colour: rgba(style.color),
        background: rgba(style.backgroundColor),
      })),
  };
}

/** `top` painted over the opaque `bottom`. */
function over(top: Rgba, bottom: Rgba): Rgba {
  const [r, g, b] = [0, 1, 2].map((n) => top[n]! * top[3] + bottom[n]! * (1 - top[3]));
  return [r!, g!, b!, 1];
}

function contrast(a: Rgba, b: Rgba): number {
  const luminance = (c: Rgba) => {
    const [r, g, b] = c.slice(0, 3).map((v) => {
      const s = v / 255;
      return s <= 0.04045 ? s / 12.92 : ((s + 0.055) / 1.055) ** 2.4;
    });
    return 0.2126 * r! + 0.7152 * g! + 0.0722 * b!;
  };
  const [light, dark] = [luminance(a), luminance(b)].sort((x, y) => y - x);
  return (light! + 0.05) / (dark! + 0.05);
}

const hex = (c: Rgba) => '#' + c.slice(0, 3).map((v) => Math.round(v).toString(16).padStart(2, '0')).join('');

it('draws every drop-down entry at a contrast of at least 4.5:1, pointer over the picker or away', async () => {
  const { page, probe } = await suite.open(scene);
  await expect.poll(() => probe.evaluate((p) => p.started()), WAIT).toBe(true);
  const selects = page.locator('select');
  const labels = await selects.evaluateAll((all) => all.map((select) => select.getAttribute('aria-label')));
  for (const [kind, label] of SHOWN) expect(labels, kind).toContain(label);

  const faults: string[] = [];
  for (const [n, label] of labels.entries()) {
    const select = selects.nth(n);
    for (const pointer of ['over', 'away'] as const) {
      // Open either way, the picker has the focus.
      await select.focus();
      if (pointer === 'over') await select.hover();
      else await page.mouse.move(0, 0);
      const list = await select.evaluate(readList);
      expect(list.hovered, `${label}: pointer ${pointer}`).toBe(pointer === 'over');
      expect(list.entries.length, `${label}: entries`).toBeGreaterThan(0);
      for (const entry of list.entries) {
        let background = WHITE;
        if (entry.background[3] === 1) background = entry.background;
        else if (list.selectBackground[3] === 1) background = list.selectBackground;
        const text = over(entry.colour, background);
        const ratio = contrast(text, background);
        if (ratio < MIN_CONTRAST) {
          faults.push(
            `${label}, "${entry.text}", pointer ${pointer}: ${hex(text)} on ${hex(background)} (${ratio.toFixed(2)}:1)`,
          );
        }
      }
    }
  }
  expect(faults).toEqual([]);
});
