// Runs the test service on its own, to try the real app against it:
//
//   node tests/service/serve.mjs [--port 8787] [--user EMAIL=NAME]... [--media | --livekit-url URL]
//
// Every mailed sign-in code is printed. --user makes an account with that name and a plain
// picture, so signing in with its e-mail leads straight home. --media also starts the test media
// server on loopback, so conversations connect for real. Stops on Ctrl+C or SIGTERM. --help lists
// the options; a wrong one is named on stderr, with the options, and exit code 2.
import { parseArgs } from 'node:util';

const USAGE = `Usage: node tests/service/serve.mjs [options]

Runs the test service on its own, to try the real app against it. Every mailed sign-in code is
printed. Stops on Ctrl+C or SIGTERM.

  --port PORT          listens on this port of 127.0.0.1 (8787 if not given)
  --user EMAIL=NAME    makes an account with that name and a plain picture; repeatable
  --media              also starts the test media server on loopback: conversations connect
  --livekit-url URL    without --media, the media server address handed out on joining
  -h, --help           prints this and exits
`;
const OPTIONS = {
  port: { type: 'string', default: '8787' },
  user: { type: 'string', multiple: true, default: [] },
  'livekit-url': { type: 'string' },
  media: { type: 'boolean', default: false },
  help: { type: 'boolean', short: 'h', default: false },
};

/** Exits with the usage after one line naming what is wrong, instead of a stack trace. */
const refuse = (problem) => {
  process.stderr.write(`serve.mjs: ${problem}\n${USAGE}`);
  process.exit(2);
};

// node's own parser names what is wrong in the first line of its message.
let values;
try {
  ({ values } = parseArgs({ options: OPTIONS }));
} catch (error) {
  refuse(String(error.message).split('\n')[0]);
}
if (values.help) {
  process.stdout.write(USAGE);
  process.exit(0);
}
if (!/^\d+$/.test(values.port) || Number(values.port) > 65535) {
  refuse(`option '--port' needs a port number, not '${values.port}'`);
}

// Only now the heavy part: vite, to load the service's TypeScript.
const { runnerImport } = await import('vite');
const here = (path) => new URL(path, import.meta.url).pathname;
const { module: service } = await runnerImport(here('./testService.ts'));
const { module: png } = await runnerImport(here('../support/png.ts'));

let media;
if (values.media) {
  const { module: server } = await runnerImport(here('../media-server/mediaServer.ts'));
  media = await server.startMediaServer();
  console.log(`test media server on ${media.url}`);
}
const running = await service.startTestService({
  port: Number(values.port),
  livekitUrl: values['livekit-url'],
  media: media && { url: media.url, apiKey: media.apiKey, apiSecret: media.apiSecret },
});
const { state } = running;
const requestCode = state.requestCode.bind(state);
state.requestCode = (email) => {
  requestCode(email);
  console.log(`code for ${email}: ${state.codeFor(email)}`);
};
for (const entry of values.user) {
  const [email, name = 'Test user'] = entry.split('=');
  const { user } = state.signIn(email);
  const account = state.accounts.get(user.id);
  const avatar = png.plainPngDataUrl(64, [91, 140, 255, 255]);
  state.updateAccount(account, { name, avatar }, running.origin);
  console.log(`user ${email} named ${JSON.stringify(name)}`);
}
console.log(`test service on ${running.origin}`);

const stop = () =>
  void running
    .close()
    .then(() => media?.close())
    .then(() => process.exit(0));
process.on('SIGINT', stop);
process.on('SIGTERM', stop);
