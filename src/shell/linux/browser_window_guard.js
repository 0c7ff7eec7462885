// Keeps the browser's own windows closed: the program shows one window. In an app window the keys
// below still open one (a page window that the host closes 50-70 ms later, so it flashes; the
// task manager would stay); they are cancelled before the browser acts on them. Reload, find,
// print, zoom, caret browsing and the editing keys are not among them. The page still sees the
// events.
(() => {
  const opening = new Set([
    'ctrl+n', // a new window
    'ctrl+shift+n', // an incognito window
    'ctrl+t', // a new tab, in a window of its own
    'ctrl+shift+t', // the last page closed again, such as one the host closed
    'ctrl+h', // history
    'ctrl+j', // downloads
    'ctrl+shift+o', // the bookmarks manager
    'ctrl+shift+Delete', // clear browsing data
    'shift+Escape', // the task manager
    'F1', // help
  ]);
  // Letters by where they are on the keyboard, so that every layout gives the same.
  const name = (event) =>
    event.code.startsWith('Key') ? event.code.slice(3).toLowerCase() : event.key;
  addEventListener(
    'keydown',
    (event) => {
      const held = [
        event.ctrlKey && 'ctrl',
        event.altKey && 'alt',
        event.metaKey && 'meta',
        event.shiftKey && 'shift',
      ].filter(Boolean);
      if (opening.has([...held, name(event)].join('+'))) event.preventDefault();
    },
    { capture: true },
  );
})();
