// The service's side of the media server, as a real service does it with livekit-server-sdk: an
// access token per join (identity = user id, name = display name, metadata = {avatarUrl}), and
// the room's metadata ({layout, version}) set through the room service after every layout change.
import { AccessToken, RoomServiceClient, TwirpError } from 'livekit-server-sdk';
import type { Layout } from '../../web/api/types.ts';
import type { Account } from './serviceState.ts';

/** Where the media server is and the key pair its tokens are signed with. */
export interface MediaServerAccess {
  /** The address handed out in join answers ("ws://127.0.0.1:PORT"). */
  url: string;
  apiKey: string;
  apiSecret: string;
}

export interface MediaRoomAccess {
  readonly url: string;
  joinToken(account: Account, room: string): Promise<string>;
  /** Sets the room's metadata to the layout; versions older than one already set are skipped. */
  publishLayout(room: string, layout: Layout, version: number): Promise<void>;
}

export function mediaRoomAccess(access: MediaServerAccess): MediaRoomAccess {
  const rooms = new RoomServiceClient(access.url.replace(/^ws/, 'http'), access.apiKey, access.apiSecret);
  /** Per room: the updates in order, and the newest version sent. */
  const queues = new Map<string, { last: Promise<void>; version: number }>();

  return {
    url: access.url,
    joinToken(account, room) {
      const token = new AccessToken(access.apiKey, access.apiSecret, {
        identity: account.id,
        name: account.name ?? '',
        metadata: JSON.stringify({ avatarUrl: account.avatarUrl }),
      });
      token.addGrant({ roomJoin: true, room, canPublish: true, canSubscribe: true, canPublishData: true });
      return token.toJwt();
    },
    publishLayout(room, layout, version) {
      const queue = queues.get(room) ?? { last: Promise.resolve(), version: -Infinity };
      queues.set(room, queue);
      const update = async () => {
        if (version <= queue.version) return;
        try {
          await rooms.updateRoomMetadata(room, JSON.stringify({ layout, version }));
          queue.version = version;
        } catch (error) {
          // Nobody is in the media room yet: those who join get the layout with their join answer.
          if (error instanceof TwirpError && error.status === 404) return;
          throw error;
        }
      };
      queue.last = queue.last.then(update, update);
      return queue.last;
    },
  };
}
