// A stand-in for Tolvany's service: the HTTP API with its cross-origin answers, on 127.0.0.1 and
// a free port, started and stopped by the tests themselves. Tests read the mailed sign-in codes
// and the state directly, see every request as it arrived, and can make the next answers odd to
// test how the client copes.
import { createServer, type IncomingMessage, type ServerResponse } from 'node:http';
import type { AddressInfo } from 'node:net';
import { routeApi, type ApiAnswer } from './apiRoutes.ts';
import { mediaRoomAccess, type MediaServerAccess } from './mediaAccess.ts';
import { ServiceState, type Account } from './serviceState.ts';

export const DEFAULT_ALLOWED_ORIGIN = 'http://tolvany.localhost';

export interface TestServiceOptions {
  /** The origin named in Access-Control-Allow-Origin (or "*"). */
  allowedOrigin?: string;
  /**
   * A media server: join answers then carry its address and real access tokens, and every
   * layout change sets the media room's metadata. Without one, the two options below apply.
   */
  media?: MediaServerAccess;
  /** The media server address handed out in join answers. */
  livekitUrl?: string;
  /** The media access token handed out in join answers. */
  mediaToken?: (account: Account, code: string) => string;
  /** The port on 127.0.0.1; default: a free one. */
  port?: number;
}

/** A request as it reached the service. */
export interface RecordedRequest {
  method: string;
  /** The path and query exactly as sent, still percent-encoded. */
  rawPath: string;
  /** Header names in lower case. */
  headers: Record<string, string | undefined>;
  body: string;
}

/**
 * An answer that replaces the API's own, to test how the client takes odd answers; or no
 * answer at all: `hangUp` closes the connection as soon as the request has arrived.
 */
export type OddAnswer =
  | {
      status: number;
      /** Sent as is; none means an empty body. */
      body?: string;
      contentType?: string;
      /** Leave out Access-Control-Allow-Origin (and, on a preflight, the allowed headers). */
      withoutCors?: boolean;
    }
  | { hangUp: true };

export interface OddAnswerMatch {
  /** Default: any method but OPTIONS, so only the actual request is answered oddly. */
  method?: string;
  /** The path as sent (without query); default: any path. */
  path?: string;
}

/** An answer kept back until the test lets it go, to make a request's wait deterministic. */
export interface HeldAnswer {
  /** Settles once a matching request has arrived and is being held. */
  readonly arrived: Promise<void>;
  /** Lets the held request (or the next matching one) be answered as usual. */
  release(): void;
}

export interface TestService {
  /** "http://127.0.0.1:PORT" */
  readonly origin: string;
  readonly state: ServiceState;
  /** Every request so far, preflights included, oldest first. */
  readonly requests: RecordedRequest[];
  /** The latest sign-in code mailed to `email`. */
  codeFor(email: string): string | undefined;
  /** The next `times` requests that match (all of them for Infinity) get `answer` instead. */
  answerOddly(match: OddAnswerMatch, answer: OddAnswer, times?: number): void;
  /** Drops the odd answers not yet given. */
  resetOddAnswers(): void;
  /** Holds the answer to the next request that matches until `release`. */
  holdAnswer(match: OddAnswerMatch): HeldAnswer;
  close(): Promise<void>;
}

const ALLOWED_HEADERS = 'Authorization, Content-Type';

export async function startTestService(options: TestServiceOptions = {}): Promise<TestService> {
  const allowedOrigin = options.allowedOrigin ?? DEFAULT_ALLOWED_ORIGIN;
  const state = new ServiceState();
  const media = options.media ? mediaRoomAccess(options.media) : undefined;
  const requests: RecordedRequest[] = [];
  const odd: { match: OddAnswerMatch; answer: OddAnswer; left: number }[] = [];
  const holds: { match: OddAnswerMatch; arrive(): void; released: Promise<void> }[] = [];
  let origin = '';

  const corsHeaders = (preflight: boolean): Record<string, string> => ({
    'Access-Control-Allow-Origin': allowedOrigin,
    ...(preflight
      ? {
          'Access-Control-Allow-Headers': ALLOWED_HEADERS,
          'Access-Control-Allow-Methods': 'GET, POST',
          // Never cached, so every request's preflight reaches the service and its hooks.
          'Access-Control-Max-Age': '0',
        }
      : {}),
  });

  const matches = (match: OddAnswerMatch, method: string, path: string) =>
    (match.method === undefined ? method !== 'OPTIONS' : match.method === method) &&
    (match.path === undefined || match.path === path);

  const takeOdd = (method: string, path: string): OddAnswer | undefined => {
    const entry = odd.find(({ match }) => matches(match, method, path));
    if (!entry) return undefined;
    if (--entry.left === 0) odd.splice(odd.indexOf(entry), 1);
    return entry.answer;
  };

  const send = (res: ServerResponse, answer: ApiAnswer, preflight: boolean, cors = true) => {
    const headers: Record<string, string> = cors ? corsHeaders(preflight) : {};
    let body: string | Buffer = '';
    if (answer.json !== undefined) {
      headers['Content-Type'] = 'application/json';
      body = JSON.stringify(answer.json);
    } else if (answer.raw !== undefined) {
      if (answer.contentType) headers['Content-Type'] = answer.contentType;
      body = answer.raw;
    }
    res.writeHead(answer.status, headers).end(body);
  };

  const handle = async (req: IncomingMessage, res: ServerResponse) => {
    const chunks: Buffer[] = [];
    for await (const chunk of req) chunks.push(chunk as Buffer);
    const method = req.method ?? 'GET';
    const rawPath = req.url ?? '/';
    const body = Buffer.concat(chunks).toString('utf8');
    const headers: Record<string, string | undefined> = {};
    for (const [name, value] of Object.entries(req.headers)) {
      headers[name] = Array.isArray(value) ? value.join(', ') : value;
    }
    requests.push({ method, rawPath, headers, body });

    const path = rawPath.split('?')[0]!;
    const preflight = method === 'OPTIONS';
    const hold = holds.find(({ match }) => matches(match, method, path));
    if (hold) {
      holds.splice(holds.indexOf(hold), 1);
      hold.arrive();
      await hold.released;
    }
    const oddAnswer = takeOdd(method, path);
    if (oddAnswer && 'hangUp' in oddAnswer) {
      res.socket?.destroy();
    } else if (oddAnswer) {
      const { status, body: raw, contentType, withoutCors } = oddAnswer;
      send(res, { status, raw: raw ?? '', contentType }, preflight, !withoutCors);
    } else if (preflight) {
      send(res, { status: 204 }, true);
    } else {
      send(res, await routeApi(state, { method, path, headers, body, origin, options, media }), false);
    }
  };

  const server = createServer((req, res) => {
    handle(req, res).catch((error: unknown) => {
      // A fault of the test service itself: make it loud in the test's output.
      console.error('test service failed:', error);
      if (res.headersSent) res.destroy();
      else send(res, { status: 500, json: { error: 'Test service failed.' } }, false);
    });
  });
  await new Promise<void>((resolve, reject) => {
    server.once('error', reject);
    server.listen(options.port ?? 0, '127.0.0.1', () => resolve());
  });
  origin = `http://127.0.0.1:${(server.address() as AddressInfo).port}`;

  return {
    origin,
    state,
    requests,
    codeFor: (email) => state.codeFor(email),
    answerOddly(match, answer, times = 1) {
      odd.push({ match, answer, left: times });
    },
    resetOddAnswers() {
      odd.length = 0;
    },
    holdAnswer(match) {
      let arrive = () => {};
      let release = () => {};
      const arrived = new Promise<void>((resolve) => (arrive = resolve));
      const released = new Promise<void>((resolve) => (release = resolve));
      holds.push({ match, arrive, released });
      return { arrived, release };
    },
    close: () =>
      new Promise<void>((resolve, reject) => {
        server.close((error) => (error ? reject(error) : resolve()));
        server.closeAllConnections();
      }),
  };
}
