// What the screens need from the service's answers. The API client hands answers on unchecked,
// so each answer a screen acts on is read here once; one that lacks what the screen needs turns
// into a failure with a sentence, never a blank or broken screen.
import { ApiError, FALLBACK_MESSAGE } from '../api/apiError.ts';
import type { JoinInfo, User, VerifyAnswer } from '../api/types.ts';
import { decodeLayoutAnswer } from '../conversation/roomMates.ts';

/** A successful answer that does not hold what was asked for. */
export class AnswerError extends Error {
  constructor() {
    super(FALLBACK_MESSAGE);
    this.name = 'AnswerError';
  }
}

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

function isOptionalText(value: unknown): value is string | null | undefined {
  return value === undefined || value === null || typeof value === 'string';
}

function isText(value: unknown): value is string {
  return typeof value === 'string' && value !== '';
}

/**
 * The User of an answer's `user` field. Name, picture and e-mail may be missing (the profile
 * screen asks for the first two); any of them that is not text makes the answer unusable. Fields
 * the client does not know stay untouched.
 */
export function userOf(answer: unknown): User {
  const user = isRecord(answer) ? answer.user : undefined;
  if (
    !isRecord(user) ||
    !isOptionalText(user.name) ||
    !isOptionalText(user.avatarUrl) ||
    !isOptionalText(user.email)
  ) {
    throw new AnswerError();
  }
  return { ...user, avatarUrl: user.avatarUrl ?? null, email: user.email ?? '' } as User;
}

/** The verify answer: a non-empty sign-in token and a usable User. */
export function signInOf(answer: unknown): VerifyAnswer {
  if (!isRecord(answer) || !isText(answer.token)) throw new AnswerError();
  return { token: answer.token, user: userOf(answer) };
}

/** The code of a new conversation. */
export function newCodeOf(answer: unknown): string {
  if (!isRecord(answer) || !isText(answer.code)) throw new AnswerError();
  return answer.code;
}

/** The join answer, with a layout the conversation screen can draw. */
export function joinInfoOf(answer: unknown): JoinInfo {
  const layout = decodeLayoutAnswer(answer);
  if (
    !isRecord(answer) ||
    !layout ||
    !isText(answer.code) ||
    !isText(answer.livekitUrl) ||
    !isText(answer.token)
  ) {
    throw new AnswerError();
  }
  return {
    code: answer.code,
    livekitUrl: answer.livekitUrl,
    token: answer.token,
    layout: layout.layout,
    version: layout.version,
  };
}

/**
 * The sentence a screen shows for a failure: the failure's own message (an ApiError's sentence,
 * for one), else `fallback` when it carries none.
 */
export function failureMessage(error: unknown, fallback = FALLBACK_MESSAGE): string {
  return error instanceof Error && error.message !== '' ? error.message : fallback;
}
