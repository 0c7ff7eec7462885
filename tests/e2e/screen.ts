// The app's screens as a user reads them, for the end-to-end tests: what the page shows now
// (the home screen, a running conversation with its cards, or the end view), and an init script
// that keeps what showed only for a moment (the connection banners, the speaking rings).
import type { Page } from 'playwright-core';

/** One person row of a card. */
export interface PersonView {
  name: string;
  /** The row says "(you)". */
  me: boolean;
  muted: boolean;
  speaking: boolean;
}

/** One card of the conversation screen: a room, or the people on their own. */
export interface CardView {
  heading: string;
  people: PersonView[];
}

export type ScreenStatus = 'home' | 'connecting' | 'reconnecting' | 'connected' | 'ended' | 'other';

export interface ScreenView {
  status: ScreenStatus;
  /** The conversation code in the header. */
  code: string | null;
  /** The sentences of the error banners (alerts), in order. */
  alerts: string[];
  cards: CardView[];
  /** The end view's sentence: null after leaving. */
  endError: string | null;
}

/** Everyone the conversation screen shows, card by card. */
export const peopleOf = (view: ScreenView): PersonView[] => view.cards.flatMap((card) => card.people);

/** The row of the person with this name, if shown. */
export const personNamed = (view: ScreenView, name: string): PersonView | undefined =>
  peopleOf(view).find((person) => person.name === name);

/** The reading of the page, as one function that runs in the page (and in the recorder). */
function readScreen(): ScreenView {
  const text = (element: Element | null | undefined) => element?.textContent?.trim() ?? '';
  const convo = document.querySelector('main.convo');
  const view: ScreenView = { status: 'other', code: null, alerts: [], cards: [], endError: null };
  if (convo) {
    const banner = convo.querySelector('.banner:not(.banner-error)');
    const shown = text(banner);
    view.status = shown.startsWith('Connecting') ? 'connecting' : shown.startsWith('Reconnecting') ? 'reconnecting' : 'connected';
    view.code = text(convo.querySelector('.convo-header .code')) || null;
    view.alerts = [...convo.querySelectorAll('[role="alert"]')].map(text);
    view.cards = [...convo.querySelectorAll('.convo-body > section')].map((card) => ({
      heading: text(card.querySelector('h2')),
      people: [...card.querySelectorAll('li.person')].map((row) => {
        const label = text(row.querySelector('.person-name'));
        const me = label.endsWith('(you)');
        return {
          name: me ? label.slice(0, -'(you)'.length).trim() : label,
          me,
          muted: row.querySelector('.muted-badge') !== null,
          speaking: row.querySelector('.avatar.is-speaking') !== null,
        };
      }),
    }));
    return view;
  }
  const heading = text(document.querySelector('main h1'));
  if (heading === 'Disconnected' || heading === 'You left the conversation') {
    view.status = 'ended';
    view.endError = text(document.querySelector('main .error')) || null;
  } else if ([...document.querySelectorAll('main button')].some((b) => text(b) === 'Start a conversation')) {
    view.status = 'home';
  }
  return view;
}

export function readScreenOf(page: Page): Promise<ScreenView> {
  return page.evaluate(readScreen);
}

/** What the recorder keeps in the page. */
interface ScreenRecord {
  /** Each conversation status and end sentence the screen showed, changes only, in order. */
  story: [string, string | null][];
  /** The names that any drawing so far showed with a speaking ring. */
  speaking: string[];
}

/**
 * Init script (runs before the page's own scripts): after every change of the page, reads the
 * screen and keeps the conversation's status story and who was ever shown speaking.
 */
export function recordScreenSource(): string {
  return `(() => {
    const readScreen = ${readScreen.toString()};
    const record = { story: [], speaking: [] };
    window.__screen = record;
    const note = () => {
      const view = readScreen();
      if (view.status === 'home' || view.status === 'other') return;
      const last = record.story[record.story.length - 1];
      const entry = [view.status, view.endError];
      if (!last || last[0] !== entry[0] || last[1] !== entry[1]) record.story.push(entry);
      for (const card of view.cards) {
        for (const person of card.people) {
          if (person.speaking && !record.speaking.includes(person.name)) record.speaking.push(person.name);
        }
      }
    };
    new MutationObserver(note).observe(document, {
      subtree: true, childList: true, attributes: true, attributeFilter: ['class'], characterData: true,
    });
  })();`;
}

export function screenRecord(page: Page): Promise<ScreenRecord> {
  return page.evaluate(() => (window as unknown as { __screen: ScreenRecord }).__screen);
}
