// Which screen the app shows, and every way from one screen to the next. Knows nothing of React:
// `Root` draws `screen` and hands the screens' callbacks to the methods here.
import { ApiError } from '../api/apiError.ts';
import type { JoinInfo, User } from '../api/types.ts';
import type { Conversation } from '../conversation/conversation.ts';
import type { Settings } from '../conversation/settings.ts';
import { failureMessage, userOf } from './answers.ts';

/** The root's only state; replaced as a whole at every transition, never stored. */
export type Screen =
  | { readonly name: 'loading' }
  | { readonly name: 'offline'; readonly message: string }
  | { readonly name: 'signIn' }
  | { readonly name: 'profile'; readonly user: User; readonly editing: boolean }
  | { readonly name: 'home'; readonly user: User }
  | { readonly name: 'conversation'; readonly user: User; readonly convo: Conversation };

export type ScreenOf<Name extends Screen['name']> = Extract<Screen, { name: Name }>;

/** A name and a picture are both set; a name of white space alone counts as set. */
export function isProfileComplete(user: User): boolean {
  return Boolean(user.name) && Boolean(user.avatarUrl);
}

/** Home for a complete profile, else the profile screen's first-run form. */
export function screenForUser(user: User): ScreenOf<'home'> | ScreenOf<'profile'> {
  return isProfileComplete(user) ? { name: 'home', user } : { name: 'profile', user, editing: false };
}

const NO_ANSWER_MESSAGE = "Can't reach the server.";

/** What the root reaches outside itself; tests replace all of it. */
export interface RootDeps {
  tokenStore: { get(): string | null; clear(): void };
  me(): Promise<unknown>;
  saveSettings(changes: Partial<Settings>): unknown;
  createConversation(join: JoinInfo): Conversation;
}

/**
 * The screen state machine. Every callback names the screen it came from, and one that arrives
 * after that screen was left (a late save, join or sign-in answer) is dropped: only the screen
 * on show moves the app on.
 */
export class RootFlow {
  private current: Screen = { name: 'loading' };
  private readonly listeners = new Set<() => void>();
  private started = false;

  constructor(private readonly deps: RootDeps) {}

  get screen(): Screen {
    return this.current;
  }

  readonly subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => {
      this.listeners.delete(listener);
    };
  };

  /** Runs the account load once, however often it is called. */
  start(): void {
    if (this.started) return;
    this.started = true;
    void this.load();
  }

  /** "Try again" on the offline view: the whole load again, token check included. */
  retry(from: Screen): void {
    if (from === this.current && from.name === 'offline') void this.load();
  }

  signedIn(from: ScreenOf<'signIn'>, user: User): void {
    this.move(from, screenForUser(user));
  }

  /** A save's answer; the first-run form again when the profile is still incomplete. */
  saved(from: ScreenOf<'profile'>, user: User): void {
    this.move(from, screenForUser(user));
  }

  /** "Back" from the editing form: home with the record from before the edit. */
  cancelEdit(from: ScreenOf<'profile'>): void {
    this.move(from, { name: 'home', user: from.user });
  }

  editProfile(from: ScreenOf<'home'>): void {
    this.move(from, { name: 'profile', user: from.user, editing: true });
  }

  /** Clears the sign-in token; the Settings, and so the last code, stay. */
  signOut(from: ScreenOf<'home'>): void {
    if (from !== this.current) return;
    this.deps.tokenStore.clear();
    this.show({ name: 'signIn' });
  }

  /**
   * Enters the conversation of a join answer: saves its code as the last code, creates the
   * Conversation and starts it without waiting. Runs synchronously, so a failure to save or to
   * create reaches the home screen, which shows it and stays.
   */
  joined(from: ScreenOf<'home'>, join: JoinInfo): void {
    if (from !== this.current) return;
    this.deps.saveSettings({ lastCode: join.code });
    const convo = this.deps.createConversation(join);
    // The Conversation reports its own failures in its state; it never rejects.
    void convo.start();
    this.show({ name: 'conversation', user: from.user, convo });
  }

  /** "Back to start" after the conversation ended; the Conversation is dropped. */
  left(from: ScreenOf<'conversation'>): void {
    this.move(from, { name: 'home', user: from.user });
  }

  private async load(): Promise<void> {
    this.show({ name: 'loading' });
    try {
      if (!this.deps.tokenStore.get()) {
        this.show({ name: 'signIn' });
        return;
      }
      this.show(screenForUser(userOf(await this.deps.me())));
    } catch (error) {
      if (error instanceof ApiError && error.status === 401) {
        this.deps.tokenStore.clear();
        this.show({ name: 'signIn' });
      } else {
        this.show({ name: 'offline', message: failureMessage(error, NO_ANSWER_MESSAGE) });
      }
    }
  }

  private move(from: Screen, to: Screen): void {
    if (from === this.current) this.show(to);
  }

  private show(screen: Screen): void {
    this.current = screen;
    for (const listener of [...this.listeners]) listener();
  }
}
