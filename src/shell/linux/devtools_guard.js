// Keeps the browser's developer tools and page source closed: the window offers neither. Their
// shortcuts (F12; Ctrl+Shift with I, J or C; Ctrl+U) are cancelled before the browser acts on
// them. The page still sees the events. The host closes whatever opens by another route.
(() => {
  const withShift = new Set(['i', 'j', 'c']);
  const letter = (event) =>
    event.code.startsWith('Key') ? event.code.slice(3).toLowerCase() : event.key.toLowerCase();
  addEventListener(
    'keydown',
    (event) => {
      const control = event.ctrlKey || event.metaKey;
      const key = letter(event);
      if (
        event.key === 'F12' ||
        (control && event.shiftKey && !event.altKey && withShift.has(key)) ||
        (control && !event.shiftKey && !event.altKey && key === 'u')
      ) {
        event.preventDefault();
      }
    },
    { capture: true },
  );
})();
