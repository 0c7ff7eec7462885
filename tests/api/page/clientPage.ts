// The entry of the small page bundle the cross-origin tests load: the real client, and a way to
// call one of its operations and get back a plain result the test can read.
import { api } from '../../../web/api/api.ts';
import { ApiError } from '../../../web/api/apiError.ts';
import { tokenStore } from '../../../web/api/tokenStore.ts';

export type Operation = keyof typeof api;

export type Outcome =
  | { resolved: unknown }
  | { rejected: { apiError: boolean; status?: number; message: string } };

async function call(operation: Operation, args: unknown[]): Promise<Outcome> {
  try {
    const run = api[operation] as (...a: unknown[]) => Promise<unknown>;
    return { resolved: await run(...args) };
  } catch (error) {
    const apiError = error instanceof ApiError;
    return {
      rejected: {
        apiError,
        status: apiError ? error.status : undefined,
        message: error instanceof Error ? error.message : String(error),
      },
    };
  }
}

const client = { call, tokenStore };
export type PageClient = typeof client;

(window as unknown as { tolvany: PageClient }).tolvany = client;
