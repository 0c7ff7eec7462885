// The API client in Node against the test service: every operation, the headers it sends, and
// how each kind of answer turns into a result or an ApiError. The client is built for
// https://api.test.invalid; the fake network sends its requests to the service instead.
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { api } from '../../web/api/api.ts';
import { ApiError } from '../../web/api/apiError.ts';
import { API_BASE } from '../../web/api/request.ts';
import { tokenStore } from '../../web/api/tokenStore.ts';
import type { JoinInfo, LayoutChange } from '../../web/api/types.ts';
import {
  startTestService,
  type OddAnswer,
  type RecordedRequest,
  type TestService,
} from '../service/testService.ts';
import { MemoryStorage } from '../support/memoryStorage.ts';

const UNREACHABLE = "Can't reach the server. Check your internet connection.";
const realFetch = globalThis.fetch;

let service: TestService;

beforeAll(async () => {
  service = await startTestService();
});
afterAll(async () => {
  await service?.close();
});
beforeEach(() => {
  service.resetOddAnswers();
  vi.stubGlobal('localStorage', new MemoryStorage());
  vi.stubGlobal('fetch', (url: string, init: RequestInit) =>
    realFetch(url.replace(API_BASE, service.origin), init),
  );
});
afterEach(() => {
  vi.unstubAllGlobals();
});

/** The last request the service saw. */
function lastRequest(): RecordedRequest {
  return service.requests.at(-1)!;
}

async function rejection(promise: Promise<unknown>): Promise<ApiError> {
  const error: unknown = await promise.then(
    () => expect.fail('resolved'),
    (e: unknown) => e,
  );
  expect(error).toBeInstanceOf(ApiError);
  return error as ApiError;
}

/** Signs in through the client, as the sign-in screen does, and stores the token. */
async function signIn(email: string) {
  await api.requestCode(email);
  const answer = await api.verify(email, service.codeFor(email)!);
  tokenStore.set(answer.token);
  return answer;
}

/** Each operation with the request it must make; `code` is a conversation's code. */
const operations: [
  name: keyof typeof api,
  call: (code: string) => Promise<unknown>,
  method: string,
  path: string,
  body: unknown,
][] = [
  [
    'requestCode',
    () => api.requestCode('x@example.org'),
    'POST',
    '/api/auth/request-code',
    { email: 'x@example.org' },
  ],
  [
    'verify',
    () => api.verify('x@example.org', '123456'),
    'POST',
    '/api/auth/verify',
    { email: 'x@example.org', code: '123456' },
  ],
  ['me', () => api.me(), 'GET', '/api/me', undefined],
  ['updateMe', () => api.updateMe({ name: 'X' }), 'POST', '/api/me', { name: 'X' }],
  ['createConversation', () => api.createConversation(), 'POST', '/api/conversations', {}],
  ['join', (code) => api.join(code), 'POST', '/api/conversations/CODE/join', {}],
  [
    'changeLayout',
    (code) => api.changeLayout(code, { type: 'createRoom' }),
    'POST',
    '/api/conversations/CODE/layout',
    { type: 'createRoom' },
  ],
];

describe('operations', () => {
  it('signs in with the mailed six-digit code and reads the own account', async () => {
    await expect(api.requestCode('ada@example.org')).resolves.toEqual({});
    const code = service.codeFor('ada@example.org')!;
    expect(code).toMatch(/^\d{6}$/);

    const { token, user } = await api.verify('ada@example.org', code);
    expect(token).toEqual(expect.any(String));
    expect(user).toMatchObject({ email: 'ada@example.org', name: null, avatarUrl: null });
    tokenStore.set(token);
    await expect(api.me()).resolves.toEqual({ user });
  });

  it('stores the name and picture as given and serves the picture at avatarUrl', async () => {
    await signIn('grace@example.org');
    const jpeg = Buffer.from([0xff, 0xd8, 0xff, 0xe0, 1, 2, 3, 0xff, 0xd9]);
    const avatar = `data:image/jpeg;base64,${jpeg.toString('base64')}`;

    const { user } = await api.updateMe({ name: '  Grace H. ', avatar });
    expect(user.name).toBe('  Grace H. ');
    const picture = await realFetch(user.avatarUrl!);
    expect(picture.headers.get('content-type')).toBe('image/jpeg');
    expect(Buffer.from(await picture.arrayBuffer())).toEqual(jpeg);

    // Without `avatar` the picture stays.
    const renamed = await api.updateMe({ name: 'Grace' });
    expect(renamed.user).toMatchObject({ name: 'Grace', avatarUrl: user.avatarUrl });
    await expect(api.me()).resolves.toEqual({ user: renamed.user });
  });

  it('creates a conversation with a code of A-Z and 0-9 and joins it', async () => {
    await signIn('join@example.org');
    const { code } = await api.createConversation();
    expect(code).toMatch(/^[A-Z0-9]{6,8}$/);
    await expect(api.join(code)).resolves.toEqual({
      code,
      livekitUrl: 'wss://livekit.test.invalid',
      token: expect.any(String),
      layout: { rooms: [] },
      version: 1,
    } satisfies JoinInfo);
  });

  it('applies each layout change and answers with a growing version', async () => {
    const { token } = await signIn('layout@example.org');
    const me = service.state.authenticate(`Bearer ${token}`).id;
    const { code } = await api.createConversation();
    const joined = await api.join(code);

    const created = await api.changeLayout(code, { type: 'createRoom' });
    const room = created.layout.rooms[0]!;
    expect(room.members).toEqual([me]);
    expect(created.version).toBeGreaterThan(joined.version);

    const steps: [LayoutChange, string[]][] = [
      [{ type: 'move', userId: 'bob', roomId: room.id }, [me, 'bob']],
      [{ type: 'move', userId: 'bob', roomId: room.id, index: 0 }, ['bob', me]],
      [{ type: 'move', userId: 'bob', roomId: null }, [me]],
    ];
    let version = created.version;
    for (const [change, members] of steps) {
      const answer = await api.changeLayout(code, change);
      expect(answer.layout.rooms[0]!.members).toEqual(members);
      expect(answer.version).toBeGreaterThan(version);
      version = answer.version;
    }

    const rename: LayoutChange = { type: 'renameRoom', roomId: room.id, name: 'Den' };
    const renamed = await api.changeLayout(code, rename);
    expect(renamed.layout.rooms).toEqual([{ ...room, name: 'Den', members: [me] }]);
    // A later join sees the layout as it now is.
    await expect(api.join(code)).resolves.toMatchObject(renamed);
  });

  it.each(['AB/CD 12', 'AB CD', 'A/B'])(
    'percent-encodes the code %j in the path of join and changeLayout',
    async (code) => {
      await signIn('codes@example.org');
      service.state.createConversation(code);
      const inPath = code.replaceAll('/', '%2F').replaceAll(' ', '%20');

      await expect(api.join(code)).resolves.toMatchObject({ code });
      expect(lastRequest().rawPath).toBe(`/api/conversations/${inPath}/join`);
      await api.changeLayout(code, { type: 'createRoom' });
      expect(lastRequest().rawPath).toBe(`/api/conversations/${inPath}/layout`);
    },
  );
});

describe('what each operation sends', () => {
  it.each(operations)(
    '%s: its method, path and body, with the stored token',
    async (_, call, method, path, body) => {
      const { token } = await signIn('sender@example.org');
      const { code } = service.state.createConversation();
      await call(code).catch(() => {});
      const sent = lastRequest();
      expect([sent.method, sent.rawPath]).toEqual([method, path.replace('CODE', code)]);
      expect(sent.body === '' ? undefined : JSON.parse(sent.body)).toEqual(body);
      const contentType = body === undefined ? undefined : 'application/json';
      expect(sent.headers['content-type']).toBe(contentType);
      expect(sent.headers.authorization).toBe(`Bearer ${token}`);
    },
  );

  it.each([
    ['no token is stored', () => tokenStore.clear()],
    ['the stored token is empty', () => tokenStore.set('')],
  ])('sends no Authorization when %s', async (_, setUp) => {
    await signIn('empty@example.org');
    setUp();
    await rejection(api.me());
    expect(lastRequest().headers.authorization).toBeUndefined();
  });
});

describe('failures', () => {
  it('answers 401 to a missing, unknown or cleared token', async () => {
    for (const token of [null, 'not-a-token']) {
      if (token === null) tokenStore.clear();
      else tokenStore.set(token);
      const error = await rejection(api.me());
      expect([error.status, error.message]).toEqual([401, 'Please sign in again.']);
    }
    await signIn('cleared@example.org');
    await expect(api.me()).resolves.toBeDefined();
    tokenStore.clear();
    expect((await rejection(api.me())).status).toBe(401);
  });

  it('passes the service sentence of a 400 on unchanged', async () => {
    await api.requestCode('wrong@example.org');
    const error = await rejection(api.verify('wrong@example.org', '000000'));
    expect([error.status, error.message]).toEqual([
      400,
      "That code isn't right. Check it or ask for a new one.",
    ]);
  });

  const html = { contentType: 'text/html', body: '<h1>Bad gateway</h1>' };
  const json = (body: string) => ({ contentType: 'application/json', body });
  it.each([
    ['a 500 with a body that is not JSON', { status: 500, ...html }, 'Something went wrong.'],
    ['an empty error sentence', { status: 422, ...json('{"error":""}') }, ''],
    ['an error without a sentence', { status: 503, ...json('{}') }, 'Something went wrong.'],
  ] satisfies [string, OddAnswer & { status: number }, string][])(
    'rejects on %s',
    async (_, answer, message) => {
      await signIn('odd@example.org');
      service.answerOddly({ path: '/api/conversations' }, answer);
      const error = await rejection(api.createConversation());
      expect([error.status, error.message]).toEqual([answer.status, message]);
    },
  );

  it('resolves a 204 with no body, and a success whose body is not JSON, as {}', async () => {
    const path = '/api/auth/request-code';
    service.answerOddly({ path }, { status: 204 });
    await expect(api.requestCode('quiet@example.org')).resolves.toEqual({});
    service.answerOddly({ path }, { status: 200, body: 'OK', contentType: 'text/plain' });
    await expect(api.requestCode('quiet@example.org')).resolves.toEqual({});
  });

  it.each(operations)('%s rejects with status 0 when the connection fails', async (_, call) => {
    service.answerOddly({}, { hangUp: true }, Infinity);
    const error = await rejection(call('ABCDEF'));
    expect([error.status, error.message]).toEqual([0, UNREACHABLE]);
  });
});
