// The page's side of the host bridge: __TOLVANY__.invoke(command, args) hands one request to
// the host. The host admits only requests that carry this process's key, written in below.
(() => {
  const send = globalThis['__TOLVANY_BINDING__'];
  if (typeof send !== 'function') return;
  const key = '__TOLVANY_INVOKE_KEY__';
  Object.defineProperty(globalThis, '__TOLVANY__', {
    value: Object.freeze({
      invoke(command, args) {
        send(JSON.stringify({ key, cmd: String(command), args: args === undefined ? null : args }));
      },
    }),
  });
})();
