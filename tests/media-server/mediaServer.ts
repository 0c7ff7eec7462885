// A stand-in for the LiveKit media server, for end-to-end tests: on 127.0.0.1 and a free port,
// it speaks the signalling protocol of the unmodified client library (`/rtc/v1`, one peer
// connection, protobuf over WebSocket), carries real WebRTC audio and data through werift,
// checks access tokens, and serves the room-service call that sets a room's metadata. Tests
// read its rooms and the data packets it routed, and inject faults.
import { createServer, type IncomingMessage, type ServerResponse } from 'node:http';
import type { AddressInfo } from 'node:net';
import type { Duplex } from 'node:stream';
import {
  DisconnectReason,
  LeaveRequest_Action,
  UpdateRoomMetadataRequest,
} from '@livekit/protocol';
import { TokenVerifier, type ClaimGrants } from 'livekit-server-sdk';
import { WebSocketServer } from 'ws';
import { FaultyDelivery, type DataFault, type RoutedPacket, type SentPacket } from './dataRouting.ts';
import { decodeJoinRequest } from './joinRequest.ts';
import { Room, type RoomHost } from './room.ts';
import { ParticipantSession, type Grant } from './session.ts';

export interface MediaServerOptions {
  apiKey?: string;
  apiSecret?: string;
  /** How long a participant whose socket dropped stays in its room (default 10 s). */
  resumeWindowMs?: number;
  pingIntervalS?: number;
  pingTimeoutS?: number;
}

/** A join the server refuses on the upgrade, with the status `/rtc/v1/validate` then gives. */
export interface Refusal {
  status: number;
  message: string;
}

/**
 * Where a join's socket is cut: before the server's first message, right after the join answer,
 * or when the client first announces its microphone (connected, not yet published).
 */
export type JoinCut = 'beforeJoin' | 'afterJoin' | 'atPublish';

export interface JoinFaultOptions {
  /** How many joins (default 1). */
  times?: number;
  /** Only joins of this identity. */
  identity?: string;
}

export interface MediaServer {
  /** The address a client connects to: "ws://127.0.0.1:PORT". */
  readonly url: string;
  /** The same server for the room-service API: "http://127.0.0.1:PORT". */
  readonly httpUrl: string;
  readonly apiKey: string;
  readonly apiSecret: string;
  readonly rooms: ReadonlyMap<string, Room>;
  /** Every data packet routed so far, oldest first. */
  readonly dataLog: RoutedPacket[];
  /** Every copy of a data packet sent to a recipient, in the order they went out (after faults). */
  readonly sentLog: SentPacket[];
  /** Faults on the way of data packets to their recipients; the first that matches applies. */
  dataFaults: DataFault[];
  /** Refuses the next joins (of one identity, when given). */
  refuseJoins(refusal: Refusal, options?: JoinFaultOptions): void;
  /** Cuts the next joins (of one identity, when given) at the given point. */
  cutJoins(at: JoinCut, options?: JoinFaultOptions): void;
  /**
   * Drops a participant: "remove" takes it out of the room and tells it so (it does not come
   * back); "cut" ends its socket and peer connection without a word (its client reconnects).
   */
  drop(room: string, identity: string, how: 'remove' | 'cut'): Promise<void>;
  close(): Promise<void>;
}

const JSON_TYPE = 'application/json';

export async function startMediaServer(options: MediaServerOptions = {}): Promise<MediaServer> {
  const apiKey = options.apiKey ?? 'test-key';
  const apiSecret = options.apiSecret ?? 'test-secret-that-is-long-enough-for-hs256';
  const verifier = new TokenVerifier(apiKey, apiSecret);
  const rooms = new Map<string, Room>();
  const delivery = new FaultyDelivery();
  const host: RoomHost = {
    delivery,
    dataLog: [],
    pingIntervalS: options.pingIntervalS ?? 5,
    pingTimeoutS: options.pingTimeoutS ?? 15,
    resumeWindowMs: options.resumeWindowMs ?? 10_000,
  };
  const refusals: { refusal: Refusal; left: number; identity?: string }[] = [];
  /** Tokens whose join was refused, so that the validate call explains the refusal. */
  const refusedTokens = new Map<string, Refusal>();
  const cuts: { at: JoinCut; left: number; identity?: string }[] = [];
  const pending = new Set<Promise<unknown>>();

  const track = <T>(promise: Promise<T>): Promise<T> => {
    pending.add(promise);
    void promise.finally(() => pending.delete(promise)).catch(() => {});
    return promise;
  };

  const roomNamed = (name: string): Room => {
    let room = rooms.get(name);
    if (!room) {
      room = new Room(name, host);
      rooms.set(name, room);
    }
    return room;
  };

  /** The grant of a join token, or a refusal. */
  const admission = async (token: string | null): Promise<Grant | Refusal> => {
    if (!token) return { status: 401, message: 'no access token' };
    let claims: ClaimGrants;
    try {
      claims = await verifier.verify(token);
    } catch (error) {
      return { status: 401, message: `invalid token: ${(error as Error).message}` };
    }
    const video = claims.video;
    if (!claims.sub || !video?.roomJoin || !video.room) {
      return { status: 401, message: 'the token does not allow joining a room' };
    }
    return {
      identity: claims.sub,
      name: claims.name ?? '',
      metadata: claims.metadata ?? '',
      room: video.room,
      canPublish: video.canPublish ?? true,
      canSubscribe: video.canSubscribe ?? true,
      canPublishData: video.canPublishData ?? true,
    };
  };

  /** The first fault of the list that applies to a join of `identity`, used once. */
  const take = <T extends { left: number; identity?: string }>(list: T[], identity: string): T | undefined => {
    const entry = list.find((e) => e.identity === undefined || e.identity === identity);
    if (!entry) return undefined;
    if (--entry.left <= 0) list.splice(list.indexOf(entry), 1);
    return entry;
  };

  const sockets = new WebSocketServer({ noServer: true });

  const refuseUpgrade = (socket: Duplex, refusal: Refusal) => {
    socket.end(
      `HTTP/1.1 ${refusal.status} Refused\r\nConnection: close\r\nContent-Type: text/plain\r\n` +
        `Content-Length: ${Buffer.byteLength(refusal.message)}\r\n\r\n${refusal.message}`,
    );
  };

  const upgrade = async (request: IncomingMessage, socket: Duplex, head: Buffer) => {
    const url = new URL(request.url ?? '/', 'http://127.0.0.1');
    if (url.pathname !== '/rtc/v1') {
      refuseUpgrade(socket, { status: 404, message: 'not found' });
      return;
    }
    const token = url.searchParams.get('access_token');
    const grant = await admission(token);
    if ('status' in grant) {
      refuseUpgrade(socket, grant);
      return;
    }
    const refusal = take(refusals, grant.identity);
    if (refusal) {
      refusedTokens.set(token!, refusal.refusal);
      refuseUpgrade(socket, refusal.refusal);
      return;
    }
    const join = decodeJoinRequest(url.searchParams.get('join_request'));
    if (!join) {
      refuseUpgrade(socket, { status: 400, message: 'no join request' });
      return;
    }
    sockets.handleUpgrade(request, socket, head, (ws) => {
      const cut = take(cuts, grant.identity);
      if (cut?.at === 'beforeJoin') {
        ws.terminate();
        return;
      }
      const room = roomNamed(grant.room);
      const protocol = join.clientInfo?.clientProtocol ?? 0;
      const session = new ParticipantSession(grant, protocol, ws, room, cut?.at === 'atPublish');
      if (join.reconnect) {
        // Resuming a session is not supported: the client is told to join again from scratch.
        session.sendLeave(LeaveRequest_Action.RECONNECT, DisconnectReason.STATE_MISMATCH);
        void track(session.close());
        return;
      }
      void track(room.admit(session, join.publisherOffer, cut?.at === 'afterJoin'));
    });
  };

  const cors = (request: IncomingMessage): Record<string, string> => ({
    'Access-Control-Allow-Origin': request.headers.origin ?? '*',
  });

  const validate = async (request: IncomingMessage, response: ServerResponse) => {
    const url = new URL(request.url ?? '/', 'http://127.0.0.1');
    const token = url.searchParams.get('access_token');
    const refused = token === null ? undefined : refusedTokens.get(token);
    if (token !== null) refusedTokens.delete(token);
    const grant = refused ?? (await admission(token));
    const [status, body] = 'status' in grant ? [grant.status, grant.message] : [200, 'success'];
    response.writeHead(status, { ...cors(request), 'Content-Type': 'text/plain' }).end(body);
  };

  const twirpError = (response: ServerResponse, status: number, code: string, msg: string) => {
    response.writeHead(status, { 'Content-Type': JSON_TYPE }).end(JSON.stringify({ code, msg }));
  };

  /** The room service, as RoomServiceClient calls it: Twirp with JSON bodies. */
  const twirp = async (request: IncomingMessage, response: ServerResponse, method: string) => {
    const chunks: Buffer[] = [];
    for await (const chunk of request) chunks.push(chunk as Buffer);
    if (method !== 'UpdateRoomMetadata') {
      twirpError(response, 404, 'bad_route', `no method ${method}`);
      return;
    }
    let body: UpdateRoomMetadataRequest;
    try {
      body = UpdateRoomMetadataRequest.fromJsonString(Buffer.concat(chunks).toString('utf8'));
    } catch {
      twirpError(response, 400, 'malformed', 'the request does not parse');
      return;
    }
    const authorization = request.headers.authorization ?? '';
    let claims: ClaimGrants | undefined;
    try {
      claims = await verifier.verify(authorization.replace(/^Bearer /, ''));
    } catch {
      claims = undefined;
    }
    if (!claims?.video?.roomAdmin || claims.video.room !== body.room) {
      twirpError(response, 401, 'unauthenticated', 'permissions denied');
      return;
    }
    const room = rooms.get(body.room);
    if (!room) {
      twirpError(response, 404, 'not_found', 'requested room does not exist');
      return;
    }
    room.setMetadata(body.metadata);
    response.writeHead(200, { 'Content-Type': JSON_TYPE }).end(room.info().toJsonString());
  };

  const server = createServer((request, response) => {
    const path = new URL(request.url ?? '/', 'http://127.0.0.1').pathname;
    const handled =
      path === '/rtc/v1/validate'
        ? validate(request, response)
        : path.startsWith('/twirp/livekit.RoomService/') && request.method === 'POST'
          ? twirp(request, response, path.slice('/twirp/livekit.RoomService/'.length))
          : Promise.resolve(void response.writeHead(404, cors(request)).end('not found'));
    track(handled).catch((error: unknown) => {
      console.error('media server: request failed:', error);
      if (!response.headersSent) response.writeHead(500).end();
    });
  });
  server.on('upgrade', (request: IncomingMessage, socket: Duplex, head: Buffer) => {
    track(upgrade(request, socket, head)).catch((error: unknown) => {
      console.error('media server: upgrade failed:', error);
      socket.destroy();
    });
  });
  await new Promise<void>((resolve, reject) => {
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => resolve());
  });
  const port = (server.address() as AddressInfo).port;

  return {
    url: `ws://127.0.0.1:${port}`,
    httpUrl: `http://127.0.0.1:${port}`,
    apiKey,
    apiSecret,
    rooms,
    dataLog: host.dataLog,
    sentLog: delivery.sent,
    get dataFaults() {
      return delivery.faults;
    },
    set dataFaults(faults: DataFault[]) {
      delivery.faults = faults;
    },
    refuseJoins(refusal, { times = 1, identity } = {}) {
      refusals.push({ refusal, left: times, identity });
    },
    cutJoins(at, { times = 1, identity } = {}) {
      cuts.push({ at, left: times, identity });
    },
    async drop(roomName, identity, how) {
      const room = rooms.get(roomName);
      const session = room?.participants.get(identity);
      if (!room || !session) throw new Error(`${identity} is not in room ${roomName}`);
      if (how === 'remove') {
        session.sendLeave(LeaveRequest_Action.DISCONNECT, DisconnectReason.PARTICIPANT_REMOVED);
        await room.remove(session, DisconnectReason.PARTICIPANT_REMOVED);
      } else {
        // The client finds its socket gone; the room keeps it while it may come back.
        await session.close('cut');
        room.detached(session);
      }
    },
    async close() {
      delivery.close();
      await Promise.all([...rooms.values()].map((room) => room.close()));
      await Promise.allSettled([...pending]);
      sockets.close();
      server.closeAllConnections();
      await new Promise<void>((resolve) => server.close(() => resolve()));
    },
  };
}
