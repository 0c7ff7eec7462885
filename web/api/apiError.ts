export const UNREACHABLE_MESSAGE = "Can't reach the server. Check your internet connection.";
export const FALLBACK_MESSAGE = 'Something went wrong.';

/**
 * The error every API operation rejects with. `status` is the answer's HTTP status (never 2xx),
 * or 0 when no answer could be read; `message` is a sentence the screens show unchanged.
 */
export class ApiError extends Error {
  readonly status: number;

  constructor(status: number, message: string) {
    super(message);
    this.name = 'ApiError';
    this.status = status;
  }
}

/** No answer could be read: no network, a refused connection, or one the CORS rules withhold. */
export function unreachableError(): ApiError {
  return new ApiError(0, UNREACHABLE_MESSAGE);
}

/**
 * A failed answer: its `error` sentence when the body has one (the empty string included),
 * otherwise the fallback sentence.
 */
export function answerError(status: number, body: Record<string, unknown>): ApiError {
  const error = body.error;
  // The service promises a string; anything else that is present is turned into text as-is.
  const message = error === undefined || error === null ? FALLBACK_MESSAGE : String(error);
  return new ApiError(status, message);
}
