import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { MemoryStorage } from '../../tests/support/memoryStorage.ts';
import { DEFAULT_SETTINGS, loadSettings, saveSettings, SETTINGS_KEY } from './settings.ts';

let storage: MemoryStorage;
beforeEach(() => {
  storage = new MemoryStorage();
  vi.stubGlobal('localStorage', storage);
});
afterEach(() => {
  vi.unstubAllGlobals();
});

const stored = () =>
  JSON.parse(storage.items.get(SETTINGS_KEY) ?? 'null') as Record<string, unknown> | null;

describe('loadSettings', () => {
  it('gives exactly the defaults when nothing is stored', () => {
    expect(loadSettings()).toStrictEqual({
      micId: null,
      outId: null,
      micLevel: 1,
      outLevel: 1,
      lastCode: null,
      gameMode: false,
      gameOutId: null,
    });
  });

  it.each([
    ['text that is not JSON', '{micLevel: 2'],
    ['an empty text', ''],
    ['JSON null', 'null'],
    ['a number', '42'],
    ['a string', '"abc"'],
    ['a list', '[1, 2]'],
  ])('reads %s as the defaults', (_, text) => {
    storage.items.set(SETTINGS_KEY, text);
    expect(loadSettings()).toStrictEqual(DEFAULT_SETTINGS);
  });

  it('gives the defaults when local storage cannot be read', () => {
    storage.failing = true;
    expect(loadSettings()).toStrictEqual(DEFAULT_SETTINGS);
  });

  it('overlays stored fields over the defaults, null and foreign types included', () => {
    storage.items.set(
      SETTINGS_KEY,
      JSON.stringify({ micLevel: 1.5, outLevel: null, gameMode: 'yes', theme: 'dark' }),
    );
    expect(loadSettings()).toStrictEqual({
      ...DEFAULT_SETTINGS,
      micLevel: 1.5,
      outLevel: null,
      gameMode: 'yes',
      theme: 'dark',
    });
  });

  it('returns a new record each time, which the caller may change', () => {
    const first = loadSettings();
    first.micLevel = 2;
    expect(loadSettings().micLevel).toBe(1);
    expect(DEFAULT_SETTINGS.micLevel).toBe(1);
  });
});

describe('saveSettings', () => {
  it('writes the whole record with the defaults filled in for an empty change', () => {
    expect(saveSettings({})).toStrictEqual(DEFAULT_SETTINGS);
    expect(stored()).toStrictEqual(DEFAULT_SETTINGS);
  });

  it('replaces a stored text that is not JSON with the defaults plus the saved fields', () => {
    storage.items.set(SETTINGS_KEY, 'not json');
    saveSettings({ micId: 'usb' });
    expect(stored()).toStrictEqual({ ...DEFAULT_SETTINGS, micId: 'usb' });
  });

  it('keeps fields of other callers and fields it does not know', () => {
    storage.items.set(SETTINGS_KEY, JSON.stringify({ theme: 'dark' }));
    saveSettings({ micId: 'usb', micLevel: 0.5 });
    // Another caller saves from its own, older copy of the record: nothing it did not pass changes.
    saveSettings({ lastCode: 'ABC123' });
    const result = saveSettings({ gameMode: true });
    const expected = {
      ...DEFAULT_SETTINGS,
      micId: 'usb',
      micLevel: 0.5,
      lastCode: 'ABC123',
      gameMode: true,
      theme: 'dark',
    };
    expect(result).toStrictEqual(expected);
    expect(stored()).toStrictEqual(expected);
  });

  it('reads the stored record afresh, also when it was written behind its back', () => {
    saveSettings({ micLevel: 0.5 });
    storage.items.set(SETTINGS_KEY, JSON.stringify({ ...stored(), outId: 'speakers' }));
    expect(saveSettings({ outLevel: 0.2 })).toMatchObject({ micLevel: 0.5, outId: 'speakers' });
  });

  it('lets a given null win over a stored value', () => {
    saveSettings({ micId: 'usb' });
    expect(saveSettings({ micId: null }).micId).toBeNull();
    expect(loadSettings().micId).toBeNull();
  });

  it('passes a failure to write on to the caller', () => {
    storage.failing = true;
    expect(() => saveSettings({ micLevel: 2 })).toThrow(DOMException);
  });
});
