import { request } from './request.ts';
import type {
  CreateConversationAnswer,
  JoinInfo,
  LayoutAnswer,
  LayoutChange,
  ProfileUpdate,
  UserAnswer,
  VerifyAnswer,
} from './types.ts';

/** A conversation's path; the code is percent-encoded as a URI component. */
function conversationPath(code: string, action: 'join' | 'layout'): string {
  return `/api/conversations/${encodeURIComponent(code)}/${action}`;
}

/**
 * The service's seven operations. Each makes exactly one request and rejects with an ApiError;
 * the caller decides what the answer or the failure means.
 */
export const api = {
  /** Asks the service to mail a sign-in code. Any 2xx answer counts as done; it is not read. */
  requestCode(email: string): Promise<unknown> {
    return request('/api/auth/request-code', { email });
  },
  verify(email: string, code: string): Promise<VerifyAnswer> {
    return request('/api/auth/verify', { email, code });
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
    return request(conversationPath(code, 'join'), {});
  },
  changeLayout(code: string, change: LayoutChange): Promise<LayoutAnswer> {
    return request(conversationPath(code, 'layout'), change);
  },
};
