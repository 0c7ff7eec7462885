import { unreachableError } from './apiError.ts';
import { request } from './request.ts';
import type {
  CreateConversationAnswer,
  JoinInfo,
  LayoutAnswer,
  LayoutChange,
  ProfileUpdate,
  RequestCodeBody,
  UserAnswer,
  VerifyAnswer,
  VerifyBody,
} from './types.ts';

/**
 * A request on one conversation; the code is percent-encoded as a URI component. A code that
 * cannot be encoded (a lone surrogate has no UTF-8 form) makes a request that cannot be formed:
 * like any other, it rejects as no answer instead of throwing.
 */
function conversationRequest<T>(
  code: string,
  action: 'join' | 'layout',
  body: unknown,
): Promise<T> {
  let path: string;
  try {
    path = `/api/conversations/${encodeURIComponent(code)}/${action}`;
  } catch {
    return Promise.reject(unreachableError());
  }
  return request(path, body);
}

/**
 * The service's seven operations. Each makes exactly one request and rejects with an ApiError;
 * the caller decides what the answer or the failure means.
 */
export const api = {
  /** Asks the service to mail a sign-in code. Any 2xx answer counts as done; it is not read. */
  requestCode(email: string): Promise<unknown> {
    return request('/api/auth/request-code', { email } satisfies RequestCodeBody);
  },
  verify(email: string, code: string): Promise<VerifyAnswer> {
    return request('/api/auth/verify', { email, code } satisfies VerifyBody);
  },
  me(): Promise<UserAnswer> {
    return request('/api/me', undefined, 'GET');
  },
  /** Sends the fields unchanged: `avatar` only when a new picture was chosen. */
  updateMe(fields: ProfileUpdate): Promise<UserAnswer> {
    return request('/api/me', fields);
  },
  createConversation(): Promise<CreateConversationAnswer> {
    return request('/api/conversations', {});
  },
  join(code: string): Promise<JoinInfo> {
    return conversationRequest(code, 'join', {});
  },
  changeLayout(code: string, change: LayoutChange): Promise<LayoutAnswer> {
    return conversationRequest(code, 'layout', change);
  },
};
