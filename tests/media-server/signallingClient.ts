// A signalling client for the media server's own tests, spoken over a plain WebSocket: it keeps
// every message and waits, with a bounded time, for the next of a kind.
import { gzipSync } from 'node:zlib';
import { JoinRequest, SignalRequest, SignalResponse } from '@livekit/protocol';
import { WebSocket } from 'ws';
import { encodeJoinRequest } from './joinRequest.ts';

export type Case = NonNullable<SignalResponse['message']['case']>;
export type Of<C extends Case> = Extract<SignalResponse['message'], { case: C }>['value'];

const WAIT_MS = 5000;

/** A signalling client that keeps every message and waits for the next of a kind. */
export class SignallingClient {
  readonly messages: SignalResponse['message'][] = [];
  private readonly waiters = new Set<() => void>();
  private read = 0;
  closed = false;

  private constructor(readonly ws: WebSocket) {
    ws.on('message', (data: Buffer) => {
      this.messages.push(SignalResponse.fromBinary(new Uint8Array(data)).message);
      for (const wake of this.waiters) wake();
    });
    ws.on('close', () => {
      this.closed = true;
      for (const wake of this.waiters) wake();
    });
  }

  /** Opens `/rtc/v1`; rejects with the HTTP status when the upgrade is refused. */
  static open(serverUrl: string, token: string, request = new JoinRequest()): Promise<SignallingClient> {
    const query = new URLSearchParams({
      access_token: token,
      join_request: encodeJoinRequest(request, gzipSync),
    });
    const ws = new WebSocket(`${serverUrl}/rtc/v1?${query}`);
    const client = new SignallingClient(ws);
    return new Promise((resolve, reject) => {
      ws.once('open', () => resolve(client));
      ws.once('unexpected-response', (_request, response) => reject(response.statusCode));
      ws.once('error', reject);
    });
  }

  /** The next message of this kind after those already taken. */
  async next<C extends Case>(kind: C): Promise<Of<C>> {
    const deadline = Date.now() + WAIT_MS;
    for (;;) {
      while (this.read < this.messages.length) {
        const message = this.messages[this.read++]!;
        if (message.case === kind) return message.value as Of<C>;
      }
      if (this.closed) throw new Error(`closed before a ${kind} message`);
      if (Date.now() > deadline) throw new Error(`no ${kind} message within ${WAIT_MS} ms`);
      await new Promise<void>((resolve) => {
        const wake = () => {
          this.waiters.delete(wake);
          clearTimeout(timer);
          resolve();
        };
        const timer = setTimeout(wake, WAIT_MS);
        this.waiters.add(wake);
      });
    }
  }

  /** Resolves once the server has closed the socket. */
  async whenClosed(): Promise<void> {
    if (this.closed) return;
    await new Promise<void>((resolve, reject) => {
      const timer = setTimeout(() => reject(new Error('the socket stayed open')), WAIT_MS);
      this.ws.once('close', () => {
        clearTimeout(timer);
        resolve();
      });
    });
  }

  send(message: SignalRequest['message']): void {
    this.ws.send(new SignalRequest({ message }).toBinary());
  }

  close(): void {
    this.ws.terminate();
  }
}

