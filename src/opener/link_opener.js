// Hands links that ask for a new window (target "_blank"), or that are clicked with Ctrl or
// Shift, to the host, which opens them in the system's handler for their scheme. Only web,
// mail and telephone addresses go; every other click is left to the browser.
const bridge = globalThis.__TOLVANY__;
const handedOver = ['http:', 'https:', 'mailto:', 'tel:'];
addEventListener('click', (event) => {
  if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.altKey) return;
  const anchor = event
    .composedPath()
    .find((node) => node instanceof Node && node.nodeName.toUpperCase() === 'A');
  if (!anchor) return;
  const target = anchor.hasAttribute('target')
    ? anchor.getAttribute('target')
    : anchor.ownerDocument.querySelector('base[target]')?.getAttribute('target');
  if (!anchor.href || (target !== '_blank' && !event.ctrlKey && !event.shiftKey)) return;
  // An address that does not parse throws here, before anything is cancelled.
  const url = new URL(anchor.href);
  if (!handedOver.includes(url.protocol)) return;
  event.preventDefault();
  bridge.invoke('plugin:opener|open_url', { url });
});
