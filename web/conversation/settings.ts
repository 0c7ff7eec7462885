// The user's persisted choices: one JSON object in the page origin's local storage. The record
// carries no version and no checks; whatever is stored reads back unchanged, fields we do not
// know included, so that older and newer builds never erase each other's fields.

export const SETTINGS_KEY = 'tvy.settings';

export interface Settings {
  /** Device id of the chosen microphone; null for the platform's default microphone. */
  micId: string | null;
  /** Device id on which the others' voices play; null for the platform's default. */
  outId: string | null;
  /** Linear gain after the gate, 0 to 2. */
  micLevel: number;
  /** Playback volume of everybody who is not a room-mate, 0 to 1. */
  outLevel: number;
  /** The conversation code of the last join. */
  lastCode: string | null;
  gameMode: boolean;
  /** Device id of the output that receives the gated microphone in game mode. */
  gameOutId: string | null;
}

export const DEFAULT_SETTINGS: Readonly<Settings> = Object.freeze({
  micId: null,
  outId: null,
  micLevel: 1,
  outLevel: 1,
  lastCode: null,
  gameMode: false,
  gameOutId: null,
});

/** The own fields of a stored JSON object; any other JSON value (null, a number, a list) has none. */
function fieldsOf(value: unknown): Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value)
    ? (value as Record<string, unknown>)
    : {};
}

/**
 * The stored settings over the defaults, as a new record the caller may change. Never throws:
 * unavailable storage or a text that does not parse gives the defaults, and the stored text stays
 * as it is until the next save.
 */
export function loadSettings(): Settings {
  let stored: unknown;
  try {
    stored = JSON.parse(localStorage.getItem(SETTINGS_KEY) ?? '{}');
  } catch {
    // Unreadable settings are dropped on purpose: the user starts from the defaults.
    return { ...DEFAULT_SETTINGS };
  }
  return { ...DEFAULT_SETTINGS, ...fieldsOf(stored) } as Settings;
}

/**
 * Merges `changes` into the record stored now, writes the whole record back and returns it.
 * A failure to write (storage full or unavailable) reaches the caller.
 */
export function saveSettings(changes: Partial<Settings>): Settings {
  const next: Settings = { ...loadSettings(), ...changes };
  localStorage.setItem(SETTINGS_KEY, JSON.stringify(next));
  return next;
}
