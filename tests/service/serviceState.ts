// What the test service knows: accounts, sign-in codes and tokens, conversations and their
// layouts. Plain data and rules, no HTTP, so tests (and later the end-to-end hub) can read and
// seed it directly. Everything that would be random in a real service comes from counters, so
// runs are repeatable.
import type { Layout, LayoutChange, Room, User } from '../../web/api/types.ts';

export interface Account {
  id: string;
  email: string;
  name: string | null;
  /** The picture as sent (a data URL), served by the service at `avatarUrl`. */
  avatar: string | null;
  avatarUrl: string | null;
}

export interface Conversation {
  code: string;
  layout: Layout;
  /** Grows by one with every applied change. */
  version: number;
  /** Ids of the accounts that have joined, in order of first join. */
  joined: string[];
}

export interface SentCode {
  email: string;
  code: string;
}

/** A failure with the status and the sentence the service answers with. */
export class ServiceError extends Error {
  constructor(
    readonly status: number,
    message: string,
  ) {
    super(message);
  }
}

/**
 * The 32 characters of the codes this service issues, 6 to a code: A to Z and 0 to 9, which the
 * app takes, without O, 0, I and 1, which read alike.
 */
const CODE_ALPHABET = 'ABCDEFGHJKLMNPQRSTUVWXYZ23456789';
const EMAIL = /^[^\s@]+@[^\s@]+$/;
const AVATAR = /^data:(image\/[a-z+.-]+);base64,([A-Za-z0-9+/]+={0,2})$/;

export class ServiceState {
  readonly accounts = new Map<string, Account>();
  /** Sign-in token → account id. */
  readonly tokens = new Map<string, string>();
  readonly conversations = new Map<string, Conversation>();
  /** Every sign-in code "mailed", oldest first: what the tests read instead of mail. */
  readonly sentCodes: SentCode[] = [];
  private readonly pendingCodes = new Map<string, string>();
  private counter = 0;

  /** The latest code mailed to `email`, if any. */
  codeFor(email: string): string | undefined {
    return this.sentCodes.filter((sent) => sent.email === email).at(-1)?.code;
  }

  requestCode(email: unknown): void {
    if (typeof email !== 'string' || !EMAIL.test(email)) {
      throw new ServiceError(400, 'Enter a valid email address.');
    }
    // Six digits, varied but repeatable.
    const code = String(100000 + ((this.next() * 7919) % 900000));
    this.pendingCodes.set(email, code);
    this.sentCodes.push({ email, code });
  }

  verify(email: unknown, code: unknown): { token: string; user: User } {
    if (typeof email !== 'string' || typeof code !== 'string') {
      throw new ServiceError(400, 'Enter your email address and the code we sent you.');
    }
    if (this.pendingCodes.get(email) !== code) {
      throw new ServiceError(400, "That code isn't right. Check it or ask for a new one.");
    }
    this.pendingCodes.delete(email);
    return this.signIn(email);
  }

  /** Signs `email` in without a code (creating the account): for tests that start signed in. */
  signIn(email: string): { token: string; user: User } {
    const account = this.accountByEmail(email) ?? this.createAccount(email);
    const token = `tvy-${this.next()}-${account.id}`;
    this.tokens.set(token, account.id);
    return { token, user: userOf(account) };
  }

  /** The account a bearer `Authorization` header stands for; 401 when missing or unknown. */
  authenticate(authorization: string | undefined): Account {
    const token = authorization?.startsWith('Bearer ') ? authorization.slice(7) : undefined;
    const id = token === undefined ? undefined : this.tokens.get(token);
    const account = id === undefined ? undefined : this.accounts.get(id);
    if (!account) throw new ServiceError(401, 'Please sign in again.');
    return account;
  }

  /**
   * Stores the name and the picture as given. `avatarUrl` is the address at which the service
   * serves the picture; it changes with every new picture.
   */
  updateAccount(account: Account, fields: Record<string, unknown>, origin: string): void {
    const { name, avatar } = fields;
    if (name !== undefined && name !== null && typeof name !== 'string') {
      throw new ServiceError(400, 'Enter a name.');
    }
    if (avatar !== undefined && (typeof avatar !== 'string' || !AVATAR.test(avatar))) {
      throw new ServiceError(400, "That picture can't be used. Choose another one.");
    }
    if (name !== undefined) account.name = name;
    if (avatar !== undefined) {
      account.avatar = avatar;
      account.avatarUrl = `${origin}/avatars/${account.id}?v=${this.next()}`;
    }
  }

  /** The picture's bytes and type, for the service's avatar address. */
  avatarOf(id: string): { type: string; bytes: Buffer } | undefined {
    const match = AVATAR.exec(this.accounts.get(id)?.avatar ?? '');
    return match ? { type: match[1]!, bytes: Buffer.from(match[2]!, 'base64') } : undefined;
  }

  /** A new conversation with no rooms at version 1; `code` lets tests pick any code at all. */
  createConversation(code?: string): Conversation {
    while (code === undefined || this.conversations.has(code)) code = conversationCode(this.next());
    const conversation: Conversation = { code, layout: { rooms: [] }, version: 1, joined: [] };
    this.conversations.set(code, conversation);
    return conversation;
  }

  conversation(code: string): Conversation {
    const conversation = this.conversations.get(code);
    if (!conversation) throw new ServiceError(404, "There's no conversation with that code.");
    return conversation;
  }

  join(code: string, account: Account): Conversation {
    const conversation = this.conversation(code);
    if (!conversation.joined.includes(account.id)) conversation.joined.push(account.id);
    return conversation;
  }

  /** Applies one edit on behalf of `account` and raises the version. */
  changeLayout(code: string, account: Account, change: unknown): Conversation {
    const conversation = this.conversation(code);
    const rooms = applyChange(conversation.layout.rooms, change, account.id, () => this.next());
    conversation.layout = { rooms };
    conversation.version += 1;
    return conversation;
  }

  private accountByEmail(email: string): Account | undefined {
    for (const account of this.accounts.values()) if (account.email === email) return account;
    return undefined;
  }

  private createAccount(email: string): Account {
    const id = `user-${this.next()}`;
    const account: Account = { id, email, name: null, avatar: null, avatarUrl: null };
    this.accounts.set(id, account);
    return account;
  }

  private next(): number {
    return ++this.counter;
  }
}

/** The account as the API returns it. */
export function userOf(account: Account): User & { id: string } {
  return { id: account.id, email: account.email, name: account.name, avatarUrl: account.avatarUrl };
}

/**
 * A 6-character code from a counter. An odd multiplier spreads it out and, as 32^6 = 2^30, is one
 * to one modulo 32^6, so any 2^30 successive counters give different codes.
 */
function conversationCode(n: number): string {
  let value = (BigInt(n) * 2654435761n) % 32n ** 6n;
  let code = '';
  for (let i = 0; i < 6; i++) {
    code = CODE_ALPHABET[Number(value % 32n)]! + code;
    value /= 32n;
  }
  return code;
}

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

/** The rooms after `change`, as a new list; the old one is left untouched. */
export function applyChange(
  current: readonly Room[],
  change: unknown,
  requesterId: string,
  nextId: () => number,
): Room[] {
  const rooms = current.map((room) => ({ ...room, members: [...room.members] }));
  if (!isRecord(change)) throw new ServiceError(400, "That change isn't possible.");
  const edit = change as LayoutChange;
  const roomById = (id: unknown): Room => {
    const room = rooms.find((r) => r.id === id);
    if (!room) throw new ServiceError(404, "That room doesn't exist any more.");
    return room;
  };
  const removeEverywhere = (userId: string) => {
    for (const room of rooms) room.members = room.members.filter((m) => m !== userId);
  };

  switch (edit.type) {
    case 'move': {
      const { userId, roomId, index } = edit;
      if (typeof userId !== 'string' || userId === '') {
        throw new ServiceError(400, "That person can't be moved.");
      }
      if (index !== undefined && !(Number.isInteger(index) && index >= 0)) {
        throw new ServiceError(400, "That position isn't possible.");
      }
      const target = roomId === null ? null : roomById(roomId);
      removeEverywhere(userId);
      if (target) {
        // Without an index the person goes last; a position past the end means last as well.
        const at = Math.min(index ?? target.members.length, target.members.length);
        target.members.splice(at, 0, userId);
      }
      return rooms;
    }
    case 'renameRoom': {
      const room = roomById(edit.roomId);
      if (typeof edit.name !== 'string' || edit.name.trim() === '') {
        throw new ServiceError(400, 'Enter a name for the room.');
      }
      room.name = edit.name;
      return rooms;
    }
    case 'createRoom': {
      removeEverywhere(requesterId);
      const id = `room-${nextId()}`;
      rooms.push({ id, name: `Room ${rooms.length + 1}`, members: [requesterId] });
      return rooms;
    }
    default:
      throw new ServiceError(400, "That change isn't possible.");
  }
}
