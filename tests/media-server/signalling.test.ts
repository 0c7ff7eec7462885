// The media server's signalling as the client library meets it, spoken here over a plain
// WebSocket: joins without an offer, so no WebRTC is needed (the browser tests carry the media).
import {
  AddTrackRequest,
  DisconnectReason,
  JoinRequest,
  LeaveRequest,
  LeaveRequest_Action,
  ParticipantInfo_State,
  Ping,
  TrackSource,
  TrackType,
} from '@livekit/protocol';
import { AccessToken, RoomServiceClient, type VideoGrant } from 'livekit-server-sdk';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { startMediaServer, type MediaServer } from './mediaServer.ts';
import { SignallingClient as Client, type Of } from './signallingClient.ts';

let server: MediaServer;
const clients: Client[] = [];
beforeEach(async () => {
  server = await startMediaServer();
});
afterEach(async () => {
  for (const client of clients.splice(0)) client.close();
  await server.close();
});

function token(identity: string, grant: VideoGrant = { roomJoin: true, room: 'ROOM1' }, secret = server.apiSecret) {
  const access = new AccessToken(server.apiKey, secret, {
    identity,
    name: `Name of ${identity}`,
    metadata: JSON.stringify({ avatarUrl: `https://pictures.test/${identity}` }),
  });
  access.addGrant(grant);
  return access.toJwt();
}

async function join(identity: string, request?: JoinRequest): Promise<{ client: Client; join: Of<'join'> }> {
  const client = await Client.open(server.url, await token(identity), request);
  clients.push(client);
  return { client, join: await client.next('join') };
}

describe('joining', () => {
  it('answers first with the join: the participant as its token says, the room, the server', async () => {
    const { join: first } = await join('ada');
    expect(first.participant).toMatchObject({
      identity: 'ada',
      name: 'Name of ada',
      metadata: JSON.stringify({ avatarUrl: 'https://pictures.test/ada' }),
      state: ParticipantInfo_State.ACTIVE,
      permission: { canPublish: true, canSubscribe: true, canPublishData: true },
    });
    expect(first.participant!.sid).toMatch(/^PA_/);
    expect(first.room).toMatchObject({ name: 'ROOM1', metadata: '' });
    expect(first.otherParticipants).toEqual([]);
    expect(first.serverInfo!.version).not.toBe('');
    // From protocol 18 on, the client's data channels are negotiated with fixed ids.
    expect(first.serverInfo!.protocol).toBe(18);
    expect(first.pingInterval).toBeGreaterThan(0);
    expect(first.pingTimeout).toBeGreaterThan(first.pingInterval);
  });

  it('tells those present of a newcomer and the newcomer of those present', async () => {
    const ada = await join('ada');
    const bob = await join('bob');
    expect(bob.join.otherParticipants.map((p) => p.identity)).toEqual(['ada']);
    const update = await ada.client.next('update');
    expect(update.participants).toEqual([
      expect.objectContaining({ identity: 'bob', name: 'Name of bob', state: ParticipantInfo_State.ACTIVE }),
    ]);
  });

  it('tells the others when a participant leaves', async () => {
    const ada = await join('ada');
    const bob = await join('bob');
    await ada.client.next('update');
    bob.client.send({ case: 'leave', value: new LeaveRequest({ reason: DisconnectReason.CLIENT_INITIATED }) });
    const update = await ada.client.next('update');
    expect(update.participants).toEqual([
      expect.objectContaining({ identity: 'bob', sid: bob.join.participant!.sid, state: ParticipantInfo_State.DISCONNECTED }),
    ]);
    await bob.client.whenClosed();
    expect([...server.rooms.get('ROOM1')!.participants.keys()]).toEqual(['ada']);
  });

  it('replaces an earlier session of the same identity', async () => {
    const ada = await join('ada');
    const first = await join('bob');
    await ada.client.next('update');
    const second = await join('bob');
    expect(await first.client.next('leave')).toMatchObject({
      action: LeaveRequest_Action.DISCONNECT,
      reason: DisconnectReason.DUPLICATE_IDENTITY,
    });
    const gone = await ada.client.next('update');
    const back = await ada.client.next('update');
    expect(gone.participants[0]).toMatchObject({ sid: first.join.participant!.sid, state: ParticipantInfo_State.DISCONNECTED });
    expect(back.participants[0]).toMatchObject({ sid: second.join.participant!.sid, state: ParticipantInfo_State.ACTIVE });
  });

  it('tells a client that tries to resume to join again from scratch', async () => {
    await join('ada');
    const client = await Client.open(server.url, await token('ada'), new JoinRequest({ reconnect: true }));
    clients.push(client);
    expect(await client.next('leave')).toMatchObject({ action: LeaveRequest_Action.RECONNECT });
    await client.whenClosed();
  });

  it('answers both kinds of ping', async () => {
    const { client } = await join('ada');
    client.send({ case: 'ping', value: 1234n });
    client.send({ case: 'pingReq', value: new Ping({ timestamp: 5678n }) });
    expect(await client.next('pong')).toBeGreaterThan(0n);
    expect((await client.next('pongResp')).lastPingTimestamp).toBe(5678n);
  });
});

describe('refused joins', () => {
  const validate = async (jwt: string) => {
    const answer = await fetch(`${server.httpUrl}/rtc/v1/validate?access_token=${jwt}`, {
      headers: { Origin: 'http://tolvany.localhost' },
    });
    return {
      status: answer.status,
      allowOrigin: answer.headers.get('access-control-allow-origin'),
      text: await answer.text(),
    };
  };

  it.each([
    ['signed with another secret', () => token('ada', { roomJoin: true, room: 'R' }, 'another-secret-that-is-long-enough')],
    ['without the room grant', () => token('ada', { roomJoin: false, room: 'R' })],
    ['that is no token at all', async () => 'not-a-token'],
  ])('refuses a token %s with 401, on the upgrade and on validate', async (_, make) => {
    const jwt = await make();
    await expect(Client.open(server.url, jwt)).rejects.toBe(401);
    // The page reads this answer cross-origin: without the header it would see no status.
    expect(await validate(jwt)).toMatchObject({ status: 401, allowOrigin: 'http://tolvany.localhost' });
  });

  it('refuses the next joins on demand, explains it on validate, then admits again', async () => {
    server.refuseJoins({ status: 403, message: 'the room is full' });
    const jwt = await token('ada');
    await expect(Client.open(server.url, jwt)).rejects.toBe(403);
    expect(await validate(jwt)).toEqual({
      status: 403,
      allowOrigin: 'http://tolvany.localhost',
      text: 'the room is full',
    });
    const { join: admitted } = await join('ada');
    expect(admitted.participant!.identity).toBe('ada');
  });

  it('refuses only the identity a refusal names', async () => {
    server.refuseJoins({ status: 503, message: 'busy' }, { identity: 'bob' });
    await join('ada');
    await expect(Client.open(server.url, await token('bob'))).rejects.toBe(503);
  });

  it('cuts a join before the first message on demand', async () => {
    server.cutJoins('beforeJoin');
    const client = await Client.open(server.url, await token('ada'));
    clients.push(client);
    await client.whenClosed();
    expect(client.messages).toEqual([]);
  });

  it('cuts a join right after the join answer on demand; the others keep no trace of it', async () => {
    const ada = await join('ada');
    server.cutJoins('afterJoin');
    const client = await Client.open(server.url, await token('bob'));
    clients.push(client);
    await client.whenClosed();
    expect(client.messages.map((m) => m.case)).toEqual(['join']);
    expect([...server.rooms.get('ROOM1')!.participants.keys()]).toEqual(['ada']);
    expect(ada.client.messages.filter((m) => m.case === 'update')).toEqual([]);
  });
});

describe('publishing', () => {
  const addTrack = (cid: string) =>
    ({
      case: 'addTrack',
      value: new AddTrackRequest({ cid, name: 'mic', type: TrackType.AUDIO, source: TrackSource.MICROPHONE }),
    }) as const;

  it('answers an announced microphone with its track sid', async () => {
    const { client } = await join('ada');
    client.send(addTrack('cid-1'));
    const published = await client.next('trackPublished');
    expect(published.cid).toBe('cid-1');
    expect(published.track).toMatchObject({ name: 'mic', type: TrackType.AUDIO, source: TrackSource.MICROPHONE });
    expect(published.track!.sid).toMatch(/^TR_/);
  });

  it('cuts the socket when the microphone is announced, on demand; the participant stays a while', async () => {
    server.cutJoins('atPublish', { identity: 'bob' });
    const bob = await join('bob');
    bob.client.send(addTrack('cid-1'));
    await bob.client.whenClosed();
    expect(bob.client.messages.map((m) => m.case)).not.toContain('trackPublished');
    expect(server.rooms.get('ROOM1')!.participants.has('bob')).toBe(true);
  });
});

describe('dropping a participant', () => {
  it('removes it with a leave that does not invite it back, and tells the others', async () => {
    const ada = await join('ada');
    const bob = await join('bob');
    await ada.client.next('update');
    await server.drop('ROOM1', 'bob', 'remove');
    expect(await bob.client.next('leave')).toMatchObject({
      action: LeaveRequest_Action.DISCONNECT,
      reason: DisconnectReason.PARTICIPANT_REMOVED,
      canReconnect: false,
    });
    await bob.client.whenClosed();
    expect((await ada.client.next('update')).participants[0]).toMatchObject({
      identity: 'bob',
      state: ParticipantInfo_State.DISCONNECTED,
    });
  });

  it('cuts its socket without a word and keeps it in the room while it may come back', async () => {
    const ada = await join('ada');
    const bob = await join('bob');
    await ada.client.next('update');
    await server.drop('ROOM1', 'bob', 'cut');
    await bob.client.whenClosed();
    expect(bob.client.messages.map((m) => m.case)).not.toContain('leave');
    expect(server.rooms.get('ROOM1')!.participants.has('bob')).toBe(true);
    // Coming back replaces the session that was cut.
    const back = await join('bob');
    expect((await ada.client.next('update')).participants[0]).toMatchObject({ state: ParticipantInfo_State.DISCONNECTED });
    expect((await ada.client.next('update')).participants[0]).toMatchObject({ sid: back.join.participant!.sid });
  });
});

describe('room metadata through the room service', () => {
  const service = () => new RoomServiceClient(server.httpUrl, server.apiKey, server.apiSecret);

  it('sets the metadata, tells everyone in the room, and hands it to later joiners', async () => {
    const ada = await join('ada');
    const metadata = JSON.stringify({ layout: { rooms: [] }, version: 2 });
    const room = await service().updateRoomMetadata('ROOM1', metadata);
    expect(room).toMatchObject({ name: 'ROOM1', metadata });
    expect((await ada.client.next('roomUpdate')).room).toMatchObject({ name: 'ROOM1', metadata });
    const bob = await join('bob');
    expect(bob.join.room!.metadata).toBe(metadata);
  });

  it.each([
    ['a room nobody has joined', () => service().updateRoomMetadata('EMPTY', '{}'), 404],
    [
      'a key pair the server does not know',
      () => new RoomServiceClient(server.httpUrl, server.apiKey, 'wrong-secret-that-is-long-enough').updateRoomMetadata('ROOM1', '{}'),
      401,
    ],
  ])('refuses %s', async (_, call, status) => {
    await join('ada');
    await expect(call()).rejects.toMatchObject({ status });
  });
});
