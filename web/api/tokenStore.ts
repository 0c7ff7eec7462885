/** The local-storage key of the sign-in token, in the page origin's storage. */
export const TOKEN_KEY = 'tvy.token';

/**
 * The sign-in token, kept as the bare string in local storage and nowhere else, so a change
 * takes effect with the next request. Failures of local storage are not caught.
 */
export const tokenStore = {
  get(): string | null {
    return localStorage.getItem(TOKEN_KEY);
  },
  set(token: string): void {
    localStorage.setItem(TOKEN_KEY, token);
  },
  clear(): void {
    localStorage.removeItem(TOKEN_KEY);
  },
};
