// Tells the host each time the page writes to its local storage. At the end the host waits
// until the browser has committed such writes to the profile, which the browser's own quit does
// not wait for.
(() => {
  const written = globalThis['__TOLVANY_STORAGE_BINDING__'];
  if (typeof written !== 'function') return;
  const isLocal = (storage) => {
    try {
      return storage === globalThis.localStorage;
    } catch {
      return false;  // a document without local storage
    }
  };
  for (const name of ['setItem', 'removeItem', 'clear']) {
    const descriptor = Object.getOwnPropertyDescriptor(Storage.prototype, name);
    const original = descriptor.value;
    Object.defineProperty(Storage.prototype, name, {
      ...descriptor,
      value: {
        // Keeps the method's own name.
        [name](...args) {
          const result = Reflect.apply(original, this, args);
          if (isLocal(this)) written('');
          return result;
        },
      }[name],
    });
  }
})();
