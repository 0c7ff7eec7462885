import { afterEach, beforeEach, expect, it, vi } from 'vitest';
import { MemoryStorage } from '../../tests/support/memoryStorage.ts';
import { TOKEN_KEY, tokenStore } from './tokenStore.ts';

let storage: MemoryStorage;
beforeEach(() => {
  storage = new MemoryStorage();
  vi.stubGlobal('localStorage', storage);
});
afterEach(() => {
  vi.unstubAllGlobals();
});

it('stores the token as the bare string under "tvy.token"', () => {
  expect(TOKEN_KEY).toBe('tvy.token');
  tokenStore.set('a"b c');
  expect(storage.items.get('tvy.token')).toBe('a"b c');
  tokenStore.set('second');
  expect(tokenStore.get()).toBe('second');
});

it('keeps no copy in memory: every get reads storage', () => {
  expect(tokenStore.get()).toBeNull();
  storage.items.set('tvy.token', 'written elsewhere');
  expect(tokenStore.get()).toBe('written elsewhere');
  tokenStore.clear();
  expect(storage.items.has('tvy.token')).toBe(false);
  expect(tokenStore.get()).toBeNull();
});

it('lets failures of local storage through', () => {
  const failure = new DOMException('denied', 'SecurityError');
  vi.stubGlobal('localStorage', {
    getItem: () => {
      throw failure;
    },
  });
  expect(() => tokenStore.get()).toThrow(failure);
});
