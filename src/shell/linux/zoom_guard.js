// Keeps the page at its own zoom: the window offers no zoom shortcuts. Ctrl (or Meta) with
// plus, minus or zero, and Ctrl with the wheel or a pinch, would zoom the page; their default
// action is cancelled before the browser acts on it. The page still sees the events.
(() => {
  const zoomKeys = new Set(['+', '=', '-', '_', '0']);
  const zoomCodes = new Set(['NumpadAdd', 'NumpadSubtract', 'Numpad0', 'Equal', 'Minus', 'Digit0']);
  addEventListener(
    'keydown',
    (event) => {
      if (!(event.ctrlKey || event.metaKey) || event.altKey) return;
      if (zoomKeys.has(event.key) || zoomCodes.has(event.code)) event.preventDefault();
    },
    { capture: true },
  );
  addEventListener(
    'wheel',
    (event) => {
      if (event.ctrlKey) event.preventDefault();
    },
    { capture: true, passive: false },
  );
})();
