// The service's API routes: each request is turned into one step of ServiceState and its
// result or failure into an answer. Failures carry an `error` sentence, as the real service's do.
import type { JoinInfo } from '../../web/api/types.ts';
import type { MediaRoomAccess } from './mediaAccess.ts';
import { ServiceError, userOf, type ServiceState } from './serviceState.ts';
import type { TestServiceOptions } from './testService.ts';

export interface ApiAnswer {
  status: number;
  /** A JSON body. */
  json?: unknown;
  /** A body sent as is. */
  raw?: string | Buffer;
  contentType?: string;
}

export interface ApiRequest {
  method: string;
  /** Still percent-encoded, without the query. */
  path: string;
  headers: Record<string, string | undefined>;
  body: string;
  /** The service's own origin, for the addresses it hands out. */
  origin: string;
  options: TestServiceOptions;
  /** The media server's side of joins and layout changes, when the service has one. */
  media: MediaRoomAccess | undefined;
}

const DEFAULT_LIVEKIT_URL = 'wss://livekit.test.invalid';

export async function routeApi(state: ServiceState, request: ApiRequest): Promise<ApiAnswer> {
  try {
    return await route(state, request);
  } catch (error) {
    if (error instanceof ServiceError) {
      return { status: error.status, json: { error: error.message } };
    }
    throw error;
  }
}

async function route(state: ServiceState, request: ApiRequest): Promise<ApiAnswer> {
  const { method, path, headers, media } = request;
  const segments = path.split('/').slice(1);
  const post = (): Record<string, unknown> => {
    if (method !== 'POST') throw new ServiceError(405, "That isn't possible here.");
    return jsonObject(request.body);
  };
  const account = () => state.authenticate(headers.authorization);

  if (path === '/api/auth/request-code') {
    state.requestCode(post().email);
    return { status: 204 };
  }
  if (path === '/api/auth/verify') {
    const body = post();
    return { status: 200, json: state.verify(body.email, body.code) };
  }
  if (path === '/api/me') {
    if (method === 'GET') return { status: 200, json: { user: userOf(account()) } };
    const body = post();
    const me = account();
    state.updateAccount(me, body, request.origin);
    return { status: 200, json: { user: userOf(me) } };
  }
  if (path === '/api/conversations') {
    post();
    account();
    return { status: 200, json: { code: state.createConversation().code } };
  }
  if (segments.length === 4 && segments[0] === 'api' && segments[1] === 'conversations') {
    const code = decodeCode(segments[2]!);
    if (segments[3] === 'join') {
      post();
      const me = account();
      const conversation = state.join(code, me);
      const token = media
        ? await media.joinToken(me, conversation.code)
        : (request.options.mediaToken?.(me, code) ?? `media-${code}-${me.id}`);
      const answer: JoinInfo = {
        code: conversation.code,
        livekitUrl: media?.url ?? request.options.livekitUrl ?? DEFAULT_LIVEKIT_URL,
        token,
        layout: conversation.layout,
        version: conversation.version,
      };
      return { status: 200, json: answer };
    }
    if (segments[3] === 'layout') {
      const change = post();
      const changed = state.changeLayout(code, account(), change);
      const { layout, version } = changed;
      // Everyone in the media room learns of the change through the room's metadata.
      await media?.publishLayout(changed.code, layout, version);
      return { status: 200, json: { layout, version } };
    }
  }
  if (segments.length === 2 && segments[0] === 'avatars' && method === 'GET') {
    const avatar = state.avatarOf(segments[1]!);
    if (avatar) return { status: 200, raw: avatar.bytes, contentType: avatar.type };
  }
  throw new ServiceError(404, "That isn't here.");
}

function jsonObject(text: string): Record<string, unknown> {
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    throw new ServiceError(400, "That request isn't valid.");
  }
  if (typeof value !== 'object' || value === null || Array.isArray(value)) {
    throw new ServiceError(400, "That request isn't valid.");
  }
  return value as Record<string, unknown>;
}

function decodeCode(segment: string): string {
  try {
    return decodeURIComponent(segment);
  } catch {
    throw new ServiceError(404, "There's no conversation with that code.");
  }
}
