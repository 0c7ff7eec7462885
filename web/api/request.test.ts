import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { MemoryStorage } from '../../tests/support/memoryStorage.ts';
import { ApiError } from './apiError.ts';
import { API_BASE, request } from './request.ts';

// The unit tests build with __TOLVANY_API_BASE__ = "https://api.test.invalid".
const UNREACHABLE = "Can't reach the server. Check your internet connection.";

interface Sent {
  url: string;
  method: string | undefined;
  headers: Record<string, string>;
  body: unknown;
}

let storage: MemoryStorage;
let sent: Sent[];
let answer: () => Response | Promise<Response>;
// What the fake network saw of the storage at the moment of sending.
let readsWhenSent: number[];

beforeEach(() => {
  storage = new MemoryStorage();
  sent = [];
  readsWhenSent = [];
  answer = () => Response.json({});
  vi.stubGlobal('localStorage', storage);
  vi.stubGlobal('fetch', async (url: string, init: RequestInit) => {
    readsWhenSent.push(storage.reads.length);
    sent.push({
      url,
      method: init.method,
      headers: { ...(init.headers as Record<string, string>) },
      body: init.body,
    });
    return answer();
  });
});
afterEach(() => {
  vi.unstubAllGlobals();
});

async function failure(promise: Promise<unknown>): Promise<ApiError> {
  const error = await promise.then(
    () => {
      throw new Error('resolved');
    },
    (e: unknown) => e,
  );
  expect(error).toBeInstanceOf(ApiError);
  expect(error).toBeInstanceOf(Error);
  return error as ApiError;
}

/** A body stream that delivers part of a JSON text, then breaks. */
function cutOffBody(): ReadableStream<Uint8Array> {
  return new ReadableStream({
    pull(controller) {
      controller.enqueue(new TextEncoder().encode('{"user":{"na'));
      controller.error(new TypeError('connection reset'));
    },
  });
}

describe('sending', () => {
  it('joins API_BASE and the path with nothing in between', async () => {
    await request('/api/me', undefined, 'GET');
    expect(API_BASE).toBe('https://api.test.invalid');
    expect(sent[0]!.url).toBe('https://api.test.invalid/api/me');
  });

  it('reads the token once, before sending', async () => {
    storage.items.set('tvy.token', 't1');
    await request('/api/conversations', {});
    expect(storage.reads).toEqual(['tvy.token']);
    expect(readsWhenSent).toEqual([1]);
  });

  it.each([
    ['no token, no body', null, undefined, 'GET', {}],
    ['an empty token, a body', '', {}, 'POST', { 'Content-Type': 'application/json' }],
    ['a token, no body', 'abc.def', undefined, 'GET', { Authorization: 'Bearer abc.def' }],
    [
      'a token and a body',
      'abc',
      { email: 'a@b.c' },
      'POST',
      { 'Content-Type': 'application/json', Authorization: 'Bearer abc' },
    ],
  ] as const)('with %s sends exactly the headers it needs', async (...row) => {
    const [, token, body, method, headers] = row;
    if (token !== null) storage.items.set('tvy.token', token);
    await request('/api/x', body, method);
    expect(sent[0]).toEqual({
      url: 'https://api.test.invalid/api/x',
      method,
      headers,
      body: body === undefined ? undefined : JSON.stringify(body),
    });
  });

  it('posts unless told otherwise', async () => {
    await request('/api/conversations', {});
    expect(sent[0]!.method).toBe('POST');
  });

  it('lets a failure to read the token through, and sends nothing', async () => {
    const denied = new DOMException('denied', 'SecurityError');
    vi.stubGlobal('localStorage', {
      getItem: () => {
        throw denied;
      },
    });
    await expect(request('/api/me', undefined, 'GET')).rejects.toBe(denied);
    expect(sent).toEqual([]);
  });
});

describe('answers', () => {
  it.each([
    ['an object', () => Response.json({ user: { name: 'Ada' } }), { user: { name: 'Ada' } }],
    ['204 with no body', () => new Response(null, { status: 204 }), {}],
    ['a body that is not JSON', () => new Response('<html>ok</html>'), {}],
    ['JSON null', () => new Response('null'), {}],
    ['a JSON number', () => new Response('42'), {}],
    ['a JSON list', () => new Response('[1,2]'), {}],
    ['a body cut off', () => new Response(cutOffBody()), {}],
  ])('a success with %s resolves with the object or {}', async (_, make, expected) => {
    answer = make;
    await expect(request('/api/x', {})).resolves.toEqual(expected);
  });

  it.each([
    ['400 with a sentence', 400, '{"error":"That code isn\'t right."}', "That code isn't right."],
    ['500 with a body that is not JSON', 500, '<h1>Internal error</h1>', 'Something went wrong.'],
    ['409 with an empty error', 409, '{"error":""}', ''],
    ['403 with a null error', 403, '{"error":null}', 'Something went wrong.'],
    ['401 without a body', 401, null, 'Something went wrong.'],
    ['502 with JSON null', 502, 'null', 'Something went wrong.'],
    ['404 with a list', 404, '["error"]', 'Something went wrong.'],
    ['400 cut off', 400, cutOffBody, 'Something went wrong.'],
  ])('%s rejects with that status and message', async (_, status, body, message) => {
    let read = false;
    answer = () => {
      const response = new Response(typeof body === 'function' ? body() : body, { status });
      const json = response.json.bind(response);
      response.json = () => ((read = true), json());
      return response;
    };
    const error = await failure(request('/api/x', {}));
    expect([error.status, error.message]).toEqual([status, message]);
    // The body is read before the status is tested.
    expect(read).toBe(true);
  });

  it.each([
    ['the network refuses', () => Promise.reject(new TypeError('Failed to fetch'))],
    ['fetch throws at once', () => { throw new TypeError('Invalid URL'); }],
  ])('when %s, rejects with status 0', async (_, make) => {
    answer = make;
    const error = await failure(request('/api/me', undefined, 'GET'));
    expect([error.status, error.message]).toEqual([0, UNREACHABLE]);
  });

  it('rejects with status 0 when the body cannot be written as JSON, sending nothing', async () => {
    const error = await failure(request('/api/me', { n: 1n }));
    expect([error.status, error.message]).toEqual([0, UNREACHABLE]);
    expect(sent).toEqual([]);
  });
});
