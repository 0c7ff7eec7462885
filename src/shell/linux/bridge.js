// The page's side of the host bridge: __TOLVANY__.invoke(command, args) hands one request to
// the host and returns a promise that the host settles: resolved with nothing, or rejected
// with the failure's text. The host admits only requests that carry this process's key,
// written in below.
(() => {
  const send = globalThis['__TOLVANY_BINDING__'];
  if (typeof send !== 'function') return;
  const key = '__TOLVANY_INVOKE_KEY__';
  const waiting = new Map();
  let lastId = 0;
  Object.defineProperty(globalThis, '__TOLVANY__', {
    value: Object.freeze({
      invoke(command, args) {
        return new Promise((resolve, reject) => {
          const id = ++lastId;
          const message = JSON.stringify({
            key,
            id,
            cmd: String(command),
            args: args === undefined ? null : args,
          });
          waiting.set(id, { resolve, reject });
          send(message);
        });
      },
      // Called by the host with the call's number and its failure, or null on success.
      settle(id, failure) {
        const call = waiting.get(id);
        if (!call) return;
        waiting.delete(id);
        if (failure === null) call.resolve();
        else call.reject(failure);
      },
    }),
  });
})();
