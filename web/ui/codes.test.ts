import { describe, expect, it } from 'vitest';
import { conversationCode, signInDigits } from './codes.ts';

describe('the sign-in code field keeps', () => {
  it.each([
    ['123456', '123456'],
    ['12a3 4-5', '12345'],
    [' 123 456 ', '123456'],
    ['1234567', '123456'],
    ['١٢٣٤٥٦', ''], // digits of other scripts are not ASCII digits
    ['１２３', ''],
    ['abc', ''],
  ])('of %j: %j', (typed, kept) => {
    expect(signInDigits(typed)).toBe(kept);
  });
});

describe('the conversation code field keeps', () => {
  it.each([
    ['abc-234', 'ABC234'],
    ['  xy z 9 ', 'XYZ9'],
    ['été2024', 'T2024'],
    ['straße', 'STRASSE'], // the default upper case of ß is SS
    ['ﬁx', 'FIX'],
    ['ıi', 'II'], // dotless and dotted i both become I, whatever the locale
    ['😀ab🎮12', 'AB12'],
    ['שלום ab', 'AB'],
  ])('of %j: %j', (typed, kept) => {
    expect(conversationCode(typed)).toBe(kept);
  });
});
