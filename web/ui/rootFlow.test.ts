import { describe, expect, it, vi } from 'vitest';
import { ApiError } from '../api/apiError.ts';
import type { JoinInfo, User } from '../api/types.ts';
import type { Conversation } from '../conversation/conversation.ts';
import { isProfileComplete, RootFlow, screenForUser, type RootDeps, type Screen } from './rootFlow.ts';

const complete: User = { name: 'Ada', avatarUrl: 'https://pics.test/ada.jpg', email: 'ada@test' };
const join: JoinInfo = {
  code: 'ABC234',
  livekitUrl: 'wss://media.test',
  token: 'media-token',
  layout: { rooms: [] },
  version: 1,
};

/** A flow on fakes; `log` records the outside calls in order. */
function harness(options: { token?: string | null; me?: () => Promise<unknown> } = {}) {
  const log: string[] = [];
  let token = options.token === undefined ? 'signed-in' : options.token;
  const convo = {
    start: vi.fn(async () => {
      log.push('start');
    }),
  };
  const deps: RootDeps = {
    tokenStore: {
      get: () => token,
      clear: () => {
        log.push('clear token');
        token = null;
      },
    },
    me: vi.fn(options.me ?? (async () => ({ user: complete }))),
    saveSettings: vi.fn((changes) => {
      log.push(`save ${JSON.stringify(changes)}`);
    }),
    createConversation: vi.fn(() => {
      log.push('create');
      return convo as unknown as Conversation;
    }),
  };
  const flow = new RootFlow(deps);
  const seen: Screen[] = [];
  flow.subscribe(() => seen.push(flow.screen));
  return { flow, deps, log, seen, convo, token: () => token };
}

/** Waits until the account load has settled on a screen other than "loading". */
async function loaded(flow: RootFlow): Promise<Screen> {
  await vi.waitFor(() => expect(flow.screen.name).not.toBe('loading'), { timeout: 1000, interval: 1 });
  return flow.screen;
}

async function at<Name extends Screen['name']>(flow: RootFlow, name: Name) {
  const screen = await loaded(flow);
  expect(screen.name).toBe(name);
  return screen as Extract<Screen, { name: Name }>;
}

describe('isProfileComplete', () => {
  it.each([
    ['name and picture', { name: 'Ada', avatarUrl: 'x' }, true],
    ['a name of white space alone', { name: '  ', avatarUrl: 'x' }, true],
    ['no name field', { avatarUrl: 'x' }, false],
    ['a null name', { name: null, avatarUrl: 'x' }, false],
    ['an empty name', { name: '', avatarUrl: 'x' }, false],
    ['a null picture', { name: 'Ada', avatarUrl: null }, false],
    ['an empty picture', { name: 'Ada', avatarUrl: '' }, false],
  ])('%s: %s', (_case, fields, expected) => {
    const user = { email: 'ada@test', ...fields } as User;
    expect(isProfileComplete(user)).toBe(expected);
    expect(screenForUser(user)).toEqual(
      expected ? { name: 'home', user } : { name: 'profile', user, editing: false },
    );
  });
});

describe('the account load', () => {
  it.each([
    ['no stored token', null],
    ['an empty stored token', ''],
  ])('with %s shows sign-in without asking the service', async (_case, token) => {
    const { flow, deps, seen } = harness({ token });
    flow.start();
    await at(flow, 'signIn');
    expect(deps.me).not.toHaveBeenCalled();
    expect(seen.map((screen) => screen.name)).toEqual(['loading', 'signIn']);
  });

  it.each([
    ['a complete profile', complete, 'home'],
    ['no picture yet', { ...complete, avatarUrl: null }, 'profile'],
    ['no name yet', { ...complete, name: '' }, 'profile'],
  ])('with %s goes to %s', async (_case, user, expected) => {
    const { flow } = harness({ me: async () => ({ user }) });
    flow.start();
    expect(await loaded(flow)).toEqual(screenForUser(user));
    expect(flow.screen.name).toBe(expected);
  });

  it('clears a token the service refuses and shows sign-in', async () => {
    const { flow, log, token } = harness({
      me: async () => {
        throw new ApiError(401, 'Please sign in again.');
      },
    });
    flow.start();
    await at(flow, 'signIn');
    expect(log).toEqual(['clear token']);
    expect(token()).toBeNull();
  });

  it.each([
    ['no answer', new ApiError(0, "Can't reach the server. Check your internet connection."), "Can't reach the server. Check your internet connection."],
    ['an error answer', new ApiError(503, 'We are down for maintenance.'), 'We are down for maintenance.'],
    ['a 403 answer', new ApiError(403, 'Forbidden.'), 'Forbidden.'],
    ['an error answer without a sentence', new ApiError(500, ''), "Can't reach the server."],
    ['storage that cannot be read', new DOMException('The operation is insecure.', 'SecurityError'), 'The operation is insecure.'],
    ['an error without a message', new Error(''), "Can't reach the server."],
  ])('after %s shows the offline view with its sentence and keeps the token', async (_case, failure, message) => {
    const { flow, log } = harness({
      me: async () => {
        throw failure;
      },
    });
    flow.start();
    expect(await loaded(flow)).toEqual({ name: 'offline', message });
    expect(log).toEqual([]);
  });

  it.each([
    ['no user', {}],
    ['a user that is not a record', { user: 'Ada' }],
    ['a name that is not text', { user: { ...complete, name: { first: 'Ada' } } }],
    ['a picture address that is not text', { user: { ...complete, avatarUrl: 7 } }],
  ])('takes an answer with %s as a failure with a sentence', async (_case, answer) => {
    const { flow } = harness({ me: async () => answer });
    flow.start();
    expect(await loaded(flow)).toEqual({ name: 'offline', message: 'Something went wrong.' });
  });

  it('runs once however often it is started', async () => {
    const { flow, deps } = harness();
    flow.start();
    flow.start();
    await at(flow, 'home');
    flow.start();
    expect(deps.me).toHaveBeenCalledTimes(1);
  });

  it('"Try again" repeats the whole load, token check included', async () => {
    let answers = 0;
    const { flow, deps, seen } = harness({
      me: async () => {
        if (++answers === 1) throw new ApiError(0, 'No answer.');
        return { user: complete };
      },
    });
    flow.start();
    const offline = await at(flow, 'offline');
    flow.retry(offline);
    flow.retry(offline);
    await at(flow, 'home');
    expect(deps.me).toHaveBeenCalledTimes(2);
    expect(seen.map((screen) => screen.name)).toEqual(['loading', 'offline', 'loading', 'home']);
  });
});

describe('the transitions', () => {
  async function home() {
    const h = harness();
    h.flow.start();
    return { ...h, home: await at(h.flow, 'home') };
  }

  it('signs in to the screen the user needs', async () => {
    const { flow } = harness({ token: null });
    flow.start();
    const signIn = await at(flow, 'signIn');
    const incomplete = { ...complete, avatarUrl: null };
    flow.signedIn(signIn, incomplete);
    expect(flow.screen).toEqual({ name: 'profile', user: incomplete, editing: false });
  });

  it('edits the profile and comes back with the record from before the edit', async () => {
    const { flow, home: from, deps } = await home();
    flow.editProfile(from);
    const profile = flow.screen as Extract<Screen, { name: 'profile' }>;
    expect(profile).toEqual({ name: 'profile', user: complete, editing: true });
    flow.cancelEdit(profile);
    expect(flow.screen).toEqual({ name: 'home', user: complete });
    expect(deps.saveSettings).not.toHaveBeenCalled();
  });

  it.each([
    ['complete', { ...complete, name: 'Ada L.' }, { name: 'home', user: { ...complete, name: 'Ada L.' } }],
    ['still incomplete', { ...complete, avatarUrl: '' }, { name: 'profile', user: { ...complete, avatarUrl: '' }, editing: false }],
  ])('after a save with a %s answer shows the screen for it, not the editing form', async (_case, user, expected) => {
    const { flow, home: from } = await home();
    flow.editProfile(from);
    flow.saved(flow.screen as Extract<Screen, { name: 'profile' }>, user);
    expect(flow.screen).toEqual(expected);
  });

  it('signs out by clearing the token and nothing else', async () => {
    const { flow, home: from, log, deps } = await home();
    flow.signOut(from);
    expect(flow.screen).toEqual({ name: 'signIn' });
    expect(log).toEqual(['clear token']);
    expect(deps.saveSettings).not.toHaveBeenCalled();
  });

  it('enters a conversation: last code saved, created, started, then shown', async () => {
    const { flow, home: from, log, convo } = await home();
    flow.joined(from, join);
    expect(log).toEqual(['save {"lastCode":"ABC234"}', 'create', 'start']);
    expect(flow.screen).toEqual({ name: 'conversation', user: complete, convo });
  });

  it('leaves the conversation for home with the same user record', async () => {
    const { flow, home: from } = await home();
    flow.joined(from, join);
    flow.left(flow.screen as Extract<Screen, { name: 'conversation' }>);
    expect(flow.screen).toEqual({ name: 'home', user: from.user });
    expect((flow.screen as Extract<Screen, { name: 'home' }>).user).toBe(from.user);
  });

  it.each([
    ['saving the last code', 'saveSettings' as const, []],
    ['creating the Conversation', 'createConversation' as const, ['save {"lastCode":"ABC234"}']],
  ])('stays home when %s fails, and hands the failure to the home screen', async (_case, step, done) => {
    const { flow, home: from, deps, log } = await home();
    vi.mocked(deps[step]).mockImplementation(() => {
      throw new Error('quota exceeded');
    });
    expect(() => flow.joined(from, join)).toThrow('quota exceeded');
    expect(flow.screen).toBe(from);
    expect(log).toEqual(done);
  });

  it('drops an answer that arrives after its screen was left', async () => {
    const { flow, home: from, deps, log } = await home();
    flow.signOut(from);
    flow.joined(from, join);
    flow.editProfile(from);
    expect(flow.screen).toEqual({ name: 'signIn' });
    expect(deps.createConversation).not.toHaveBeenCalled();
    expect(log).toEqual(['clear token']);
  });
});
