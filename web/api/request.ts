import { answerError, unreachableError } from './apiError.ts';
import { tokenStore } from './tokenStore.ts';

/** The service's origin, fixed at build time; one trailing "/" is dropped so paths join it. */
export const API_BASE = __TOLVANY_API_BASE__.replace(/\/$/, '');

export type Method = 'GET' | 'POST';

/**
 * Sends one request to the service and resolves with the answer's parsed body. Rejects with an
 * ApiError: status 0 when no answer could be read, else the answer's status outside 200 to 299.
 * A body that does not parse, or parses to something other than an object, reads as {}.
 * `body` undefined sends no body; nothing is retried, cached or timed out.
 */
export async function request<T>(
  path: string,
  body?: unknown,
  method: Method = 'POST',
): Promise<T> {
  // Read first and once; a failure of local storage reaches the caller unchanged.
  const token = tokenStore.get();
  const headers: Record<string, string> = {};
  if (body !== undefined) headers['Content-Type'] = 'application/json';
  if (token) headers.Authorization = `Bearer ${token}`;

  let response: Response;
  try {
    const text = body === undefined ? undefined : JSON.stringify(body);
    response = await fetch(API_BASE + path, { method, headers, body: text });
  } catch {
    // No network, a refused connection, an answer the CORS rules withhold, or a request that
    // cannot be formed: all read as no answer.
    throw unreachableError();
  }

  // The body is read before the status is tested, for every answer.
  const parsed = await readBody(response);
  if (!response.ok) throw answerError(response.status, parsed);
  return parsed as T;
}

async function readBody(response: Response): Promise<Record<string, unknown>> {
  try {
    const value: unknown = await response.json();
    return typeof value === 'object' && value !== null && !Array.isArray(value)
      ? (value as Record<string, unknown>)
      : {};
  } catch {
    // Empty, not JSON, or cut off: dropped on purpose, the answer then reads as {}.
    return {};
  }
}
