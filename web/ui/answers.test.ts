import { describe, expect, it } from 'vitest';
import { ApiError } from '../api/apiError.ts';
import { failureMessage, joinInfoOf, newCodeOf, signInOf } from './answers.ts';

const user = { id: 'u1', name: 'Ada', avatarUrl: null, email: 'ada@test' };
const join = {
  code: 'ABC234',
  livekitUrl: 'wss://media.test',
  token: 'media',
  layout: { rooms: [{ id: 'r1', name: 'Den', members: ['u1'] }] },
  version: 3,
};

describe('reading answers', () => {
  it('keeps a usable answer, unknown user fields included, and fills a missing picture with null', () => {
    expect(signInOf({ token: 't', user: { id: 'u1', email: 'ada@test' } })).toEqual({
      token: 't',
      user: { id: 'u1', email: 'ada@test', avatarUrl: null },
    });
    expect(joinInfoOf({ ...join, extra: 1 })).toEqual(join);
    expect(newCodeOf({ code: 'XYZ789' })).toBe('XYZ789');
  });

  it.each([
    ['a verify answer without a token', () => signInOf({ user })],
    ['a verify answer with an empty token', () => signInOf({ token: '', user })],
    ['a verify answer without a user', () => signInOf({ token: 't' })],
    ['a user whose e-mail is a number', () => signInOf({ token: 't', user: { ...user, email: 5 } })],
    ['a start answer without a code', () => newCodeOf({})],
    ['a join answer without a media address', () => joinInfoOf({ ...join, livekitUrl: undefined })],
    ['a join answer without a media token', () => joinInfoOf({ ...join, token: '' })],
    ['a join answer without a code', () => joinInfoOf({ ...join, code: null })],
    ['a join answer without a layout', () => joinInfoOf({ ...join, layout: undefined })],
    ['a join answer with a broken room', () => joinInfoOf({ ...join, layout: { rooms: [{ id: 'r1' }] } })],
    ['a join answer without a version', () => joinInfoOf({ ...join, version: '3' })],
    ['an answer that is a list', () => joinInfoOf([join])],
  ])('turns %s into a failure with a sentence', (_case, read) => {
    expect(read).toThrow('Something went wrong.');
  });
});

describe('the sentence of a failure', () => {
  it.each([
    ['a service sentence', new ApiError(400, "That code isn't right."), "That code isn't right."],
    ['an empty service sentence', new ApiError(400, ''), 'Something went wrong.'],
    ['a storage failure', new DOMException('The quota has been exceeded.', 'QuotaExceededError'), 'The quota has been exceeded.'],
    ['an error without a message', new Error(''), 'Something went wrong.'],
    ['a thrown text', 'boom', 'Something went wrong.'],
  ])('of %s is %j', (_case, error, sentence) => {
    expect(failureMessage(error)).toBe(sentence);
  });
});
