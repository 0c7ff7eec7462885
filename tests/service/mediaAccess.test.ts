// The test service with a media server behind it, as a real service works with LiveKit: join
// answers carry the server's address and a real access token, and layout changes reach the
// media room as its metadata.
import { TokenVerifier } from 'livekit-server-sdk';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import type { JoinInfo } from '../../web/api/types.ts';
import { startMediaServer, type MediaServer } from '../media-server/mediaServer.ts';
import { SignallingClient } from '../media-server/signallingClient.ts';
import { startTestService, type TestService } from './testService.ts';

let media: MediaServer;
let service: TestService;
let clients: SignallingClient[];
beforeEach(async () => {
  media = await startMediaServer();
  service = await startTestService({
    media: { url: media.url, apiKey: media.apiKey, apiSecret: media.apiSecret },
  });
  clients = [];
});
afterEach(async () => {
  for (const client of clients) client.close();
  await service.close();
  await media.close();
});

async function post(path: string, token: string, body: unknown = {}) {
  const answer = await fetch(service.origin + path, {
    method: 'POST',
    headers: { Authorization: `Bearer ${token}`, 'Content-Type': 'application/json' },
    body: JSON.stringify(body),
  });
  return (await answer.json()) as Record<string, unknown>;
}

function signIn(email: string, name: string) {
  const { token } = service.state.signIn(email);
  const account = service.state.authenticate(`Bearer ${token}`);
  account.name = name;
  account.avatarUrl = `${service.origin}/avatars/${account.id}`;
  return { token, id: account.id };
}

describe('join answers with a media server', () => {
  it('hand out its address and a token for the conversation with the person in it', async () => {
    const ada = signIn('ada@example.org', 'Ada');
    const { code } = service.state.createConversation();
    const info = (await post(`/api/conversations/${code}/join`, ada.token)) as unknown as JoinInfo;
    expect(info.livekitUrl).toBe(media.url);
    const claims = await new TokenVerifier(media.apiKey, media.apiSecret).verify(info.token);
    expect(claims).toMatchObject({
      sub: ada.id,
      name: 'Ada',
      metadata: JSON.stringify({ avatarUrl: `${service.origin}/avatars/${ada.id}` }),
      video: { roomJoin: true, room: code },
    });
  });
});

describe('layout changes with a media server', () => {
  it('set the media room metadata to the layout and its version, in order', async () => {
    const ada = signIn('ada@example.org', 'Ada');
    const { code } = service.state.createConversation();
    const info = (await post(`/api/conversations/${code}/join`, ada.token)) as unknown as JoinInfo;
    const client = await SignallingClient.open(media.url, info.token);
    clients.push(client);
    await client.next('join');

    // Two changes at once: the room ends with the newer one.
    const [created, renamed] = await Promise.all([
      post(`/api/conversations/${code}/layout`, ada.token, { type: 'createRoom' }),
      post(`/api/conversations/${code}/layout`, ada.token, { type: 'createRoom' }),
    ]);
    const first = JSON.parse((await client.next('roomUpdate')).room!.metadata);
    const second = JSON.parse((await client.next('roomUpdate')).room!.metadata);
    const answers = [created, renamed].sort((a, b) => (a.version as number) - (b.version as number));
    expect([first, second]).toEqual(answers.map(({ layout, version }) => ({ layout, version })));
    expect(media.rooms.get(code)!.metadata).toBe(JSON.stringify(second));
  });

  it('still succeed while nobody is in the media room', async () => {
    const ada = signIn('ada@example.org', 'Ada');
    const { code } = service.state.createConversation();
    const answer = await post(`/api/conversations/${code}/layout`, ada.token, { type: 'createRoom' });
    expect(answer.version).toBe(2);
    expect(media.rooms.has(code)).toBe(false);
  });
});
