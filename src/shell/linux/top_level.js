// Runs the script below in the top-level document only.
(() => {
  if (window !== window.top) return;
  // __TOLVANY_SCRIPT__
})();
