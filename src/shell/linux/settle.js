function (id, failure) {
  const bridge = globalThis.__TOLVANY__;
  if (bridge) bridge.settle(id, failure);
}
