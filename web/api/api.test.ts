import { afterEach, beforeEach, expect, it, vi } from 'vitest';
import { MemoryStorage } from '../../tests/support/memoryStorage.ts';
import { api } from './api.ts';

let urls: string[];
beforeEach(() => {
  urls = [];
  vi.stubGlobal('localStorage', new MemoryStorage());
  vi.stubGlobal('fetch', async (url: string) => {
    urls.push(url);
    return Response.json({});
  });
});
afterEach(() => {
  vi.unstubAllGlobals();
});

/**
 * The rule codes must follow in a path: letters, digits and - _ . ! ~ * ' ( ) stay; every other
 * character becomes its UTF-8 bytes as %XX with upper-case hex digits.
 */
function percentEncoded(code: string): string {
  let out = '';
  for (const char of code) {
    if (/^[A-Za-z0-9\-_.!~*'()]$/.test(char)) out += char;
    else {
      for (const byte of new TextEncoder().encode(char)) {
        out += '%' + byte.toString(16).toUpperCase().padStart(2, '0');
      }
    }
  }
  return out;
}

it('percent-encodes every character of a code by the path rule', async () => {
  // Every character of the basic plane but the lone surrogates, and a few beyond it.
  let code = '';
  for (let unit = 0; unit <= 0xffff; unit++) {
    if (unit < 0xd800 || unit > 0xdfff) code += String.fromCharCode(unit);
  }
  code += '😀𝄞\u{10ffff}';
  const expected = percentEncoded(code);

  await api.join(code);
  await api.changeLayout(code, { type: 'createRoom' });
  expect(urls).toEqual([
    `https://api.test.invalid/api/conversations/${expected}/join`,
    `https://api.test.invalid/api/conversations/${expected}/layout`,
  ]);
});

it.each([
  ['join', () => api.join('AB\ud800CD')],
  ['changeLayout', () => api.changeLayout('\udc00', { type: 'createRoom' })],
])('%s rejects a code that cannot be encoded as no answer, sending nothing', async (_, call) => {
  await expect(call()).rejects.toMatchObject({
    name: 'ApiError',
    status: 0,
    message: "Can't reach the server. Check your internet connection.",
  });
  expect(urls).toEqual([]);
});
