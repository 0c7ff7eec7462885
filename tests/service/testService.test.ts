// The test service's own rules that the client tests and later screen and end-to-end tests
// rely on: its cross-origin answers and the effect of each layout change.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Room } from '../../web/api/types.ts';
import { applyChange, ServiceError, ServiceState } from './serviceState.ts';
import { startTestService, type TestService } from './testService.ts';

describe('cross-origin answers', () => {
  let service: TestService;
  let token: string;
  beforeAll(async () => {
    service = await startTestService();
    token = service.state.signIn('cors@example.org').token;
  });
  afterAll(async () => {
    await service?.close();
  });

  it('answers a preflight naming Authorization and Content-Type for the page origin', async () => {
    const answer = await fetch(`${service.origin}/api/me`, {
      method: 'OPTIONS',
      headers: {
        Origin: 'http://tolvany.localhost',
        'Access-Control-Request-Method': 'POST',
        'Access-Control-Request-Headers': 'authorization,content-type',
      },
    });
    expect(answer.status).toBe(204);
    expect(answer.headers.get('access-control-allow-origin')).toBe('http://tolvany.localhost');
    const allowed = answer.headers.get('access-control-allow-headers')!.toLowerCase().split(/,\s*/);
    expect(allowed).toEqual(expect.arrayContaining(['authorization', 'content-type']));
  });

  it.each([
    ['a success', 'GET', '/api/me', true, 200],
    ['a 401', 'GET', '/api/me', false, 401],
    ['a 400', 'POST', '/api/auth/request-code', false, 400],
    ['a 404', 'POST', '/api/conversations/NOPE99/join', true, 404],
    ['a 405', 'GET', '/api/conversations', true, 405],
  ])('puts Access-Control-Allow-Origin and an error sentence on %s', async (...row) => {
    const [, method, path, auth, status] = row;
    const answer = await fetch(service.origin + path, {
      method,
      headers: auth ? { Authorization: `Bearer ${token}` } : {},
      body: method === 'POST' ? '{}' : undefined,
    });
    expect(answer.status).toBe(status);
    expect(answer.headers.get('access-control-allow-origin')).toBe('http://tolvany.localhost');
    const body = (await answer.json()) as { error?: unknown };
    if (status >= 400) expect(body.error).toEqual(expect.stringMatching(/\.$/));
  });

  it('names the origin it is given', async () => {
    const other = await startTestService({ allowedOrigin: 'http://other.localhost' });
    try {
      const answer = await fetch(`${other.origin}/api/me`);
      expect(answer.headers.get('access-control-allow-origin')).toBe('http://other.localhost');
    } finally {
      await other.close();
    }
  });
});

describe('sign-in codes', () => {
  it('mails six digits per request and takes only the latest, once', () => {
    const state = new ServiceState();
    state.requestCode('ada@example.org');
    const first = state.codeFor('ada@example.org')!;
    state.requestCode('ada@example.org');
    const latest = state.codeFor('ada@example.org')!;
    expect(first).toMatch(/^\d{6}$/);
    expect(latest).toMatch(/^\d{6}$/);
    expect(latest).not.toBe(first);

    expect(() => state.verify('ada@example.org', first)).toThrow(ServiceError);
    expect(state.verify('ada@example.org', latest).user.email).toBe('ada@example.org');
    expect(() => state.verify('ada@example.org', latest)).toThrow(ServiceError);
  });
});

describe('conversation codes', () => {
  it('issues different codes of 6 characters without O, 0, I or 1, which read alike', () => {
    const state = new ServiceState();
    const codes = Array.from({ length: 4000 }, () => state.createConversation().code);
    for (const code of codes) expect(code).toMatch(/^[A-HJ-NP-Z2-9]{6}$/);
    expect(new Set(codes).size).toBe(codes.length);
  });
});

describe('layout changes', () => {
  const rooms: Room[] = [
    { id: 'r1', name: 'Lounge', members: ['a', 'b', 'c'] },
    { id: 'r2', name: 'Attic', members: ['d'] },
  ];
  const apply = (change: unknown, requester = 'b') =>
    applyChange(rooms, change, requester, () => 7);
  const members = (result: Room[]) => Object.fromEntries(result.map((r) => [r.id, r.members]));
  const move = (userId: string, roomId: string | null, index?: number) => ({
    type: 'move',
    userId,
    roomId,
    ...(index === undefined ? {} : { index }),
  });

  it.each([
    ['moves up within a room to the index', move('c', 'r1', 1), [['a', 'c', 'b'], ['d']]],
    ['moves down within a room to the index', move('a', 'r1', 1), [['b', 'a', 'c'], ['d']]],
    ['moves to another room, last without an index', move('a', 'r2'), [['b', 'c'], ['d', 'a']]],
    ['moves to another room at the index', move('d', 'r1', 0), [['d', 'a', 'b', 'c'], []]],
    ['moves out of every room with roomId null', move('b', null), [['a', 'c'], ['d']]],
    ['puts an index past the end last', move('x', 'r2', 9), [['a', 'b', 'c'], ['d', 'x']]],
  ])('%s', (_, change, [r1, r2]) => {
    expect(members(apply(change))).toEqual({ r1, r2 });
    expect(rooms[0]!.members).toEqual(['a', 'b', 'c']);
  });

  it('creates a room with the requester in it, out of the room they were in', () => {
    expect(apply({ type: 'createRoom' }, 'b').slice(1)).toEqual([
      { id: 'r2', name: 'Attic', members: ['d'] },
      { id: 'room-7', name: 'Room 3', members: ['b'] },
    ]);
  });

  it('renames a room', () => {
    const result = apply({ type: 'renameRoom', roomId: 'r2', name: 'Kitchen' });
    expect(result.map((r) => r.name)).toEqual(['Lounge', 'Kitchen']);
  });

  it.each([
    ['a move to an unknown room', move('a', 'r9'), 404],
    ['a negative index', move('a', 'r1', -1), 400],
    ['an index that is not whole', move('a', 'r1', 0.5), 400],
    ['an empty name', { type: 'renameRoom', roomId: 'r1', name: ' ' }, 400],
    ['an unknown type', { type: 'dissolve' }, 400],
    ['a list', [], 400],
  ])('refuses %s with a sentence', (_, change, status) => {
    let error: unknown;
    try {
      apply(change);
    } catch (e) {
      error = e;
    }
    expect(error).toBeInstanceOf(ServiceError);
    expect((error as ServiceError).status).toBe(status);
    expect((error as ServiceError).message).toMatch(/\.$/);
  });

  it('raises the version by one with each change', () => {
    const state = new ServiceState();
    const { code, version } = state.createConversation();
    const me = state.authenticate(`Bearer ${state.signIn('v@example.org').token}`);
    expect(state.changeLayout(code, me, { type: 'createRoom' }).version).toBe(version + 1);
    expect(state.changeLayout(code, me, { type: 'createRoom' }).version).toBe(version + 2);
  });
});
