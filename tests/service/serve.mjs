// Runs the test service on its own, to try the real app against it:
//
//   node tests/service/serve.mjs [--port 8787] [--user EMAIL=NAME]... [--media | --livekit-url URL]
//
// Every mailed sign-in code is printed. --user makes an account with that name and a plain
// picture, so signing in with its e-mail leads straight home. --media also starts the test media
// server on loopback, so conversations connect for real. Stops on Ctrl+C or SIGTERM.
import { runnerImport } from 'vite';
import { parseArgs } from 'node:util';

const here = (path) => new URL(path, import.meta.url).pathname;
const { values } = parseArgs({
  options: {
    port: { type: 'string', default: '8787' },
    user: { type: 'string', multiple: true, default: [] },
    'livekit-url': { type: 'string' },
    media: { type: 'boolean', default: false },
  },
});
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
