// What the code fields keep of what is typed or pasted.

/** The sign-in code: ASCII digits only, at most the first 6 of them. */
export function signInDigits(value: string): string {
  return value.replace(/[^0-9]/g, '').slice(0, 6);
}

/**
 * A conversation code: upper-cased by the Unicode default mapping (the same in every locale),
 * then only the letters A to Z and the digits 0 to 9 are kept.
 */
export function conversationCode(value: string): string {
  return value.toUpperCase().replace(/[^A-Z0-9]/g, '');
}
