// The bodies that travel on the service's API, both ways. The client does not check answers
// against these shapes: they describe what the service sends, and a successful answer whose body
// does not parse arrives as an empty object, so callers read fields that may be missing.

/** The signed-in account. The service may send more fields; the client keeps them untouched. */
export interface User {
  /** The display name; empty, null or absent while the account has none. */
  name?: string | null;
  /** An address the page can load as an image; null while the account has no picture. */
  avatarUrl: string | null;
  email: string;
}

export interface Room {
  /** Issued by the service; never "none". */
  id: string;
  name: string;
  /** Participant identities (media-room user ids), highest priority first. */
  members: string[];
}

/** The conversation's rooms in display order. Always travels beside a growing `version`. */
export interface Layout {
  rooms: Room[];
}

/** Everything a Conversation needs to enter the media room. */
export interface JoinInfo {
  /** The conversation code as the service knows it. */
  code: string;
  /** The LiveKit media server's address. */
  livekitUrl: string;
  /** The media access token for that server (not the sign-in token). */
  token: string;
  layout: Layout;
  version: number;
}

/** One edit of a conversation's layout, the body of `changeLayout`. */
export type LayoutChange =
  | {
      type: 'move';
      userId: string;
      /** Target room, or null for out of every room. */
      roomId: string | null;
      /** Position in the target room's member list after the move; absent = service's choice. */
      index?: number;
    }
  | { type: 'renameRoom'; roomId: string; name: string }
  | { type: 'createRoom' };

/** The body of `updateMe`: `avatar` (a JPEG data URL) only when a new picture was chosen. */
export interface ProfileUpdate {
  name: string;
  avatar?: string;
}

export interface RequestCodeBody {
  email: string;
}

export interface VerifyBody {
  email: string;
  code: string;
}

export interface VerifyAnswer {
  /** The sign-in token, opaque to the client. */
  token: string;
  user: User;
}

export interface UserAnswer {
  user: User;
}

export interface CreateConversationAnswer {
  code: string;
}

export interface LayoutAnswer {
  layout: Layout;
  version: number;
}
