// The window's context menu is a web view's, not a browser's: outside text fields the browser's
// menu (with its Cast, Translate, page source and developer entries) is not shown. In a text
// field it stays, for Cut, Copy, Paste and Select all. The page still sees the event.
(() => {
  const editable = (target) =>
    target instanceof Element &&
    (target.closest('textarea, [contenteditable]:not([contenteditable="false"])') !== null ||
      (target instanceof HTMLInputElement &&
        !['button', 'checkbox', 'color', 'file', 'hidden', 'image', 'radio', 'range', 'reset', 'submit'].includes(
          target.type,
        )));
  addEventListener(
    'contextmenu',
    (event) => {
      if (!editable(event.target)) event.preventDefault();
    },
    { capture: true },
  );
})();
