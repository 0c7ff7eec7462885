import { defineConfig } from 'vite';

// The host stores exactly four files: the page, one bundle, one style sheet and the
// gate worklet. No public folder, no source maps, no extra chunks.
export default defineConfig({
  root: 'web',
  publicDir: false,
  base: '/',
  define: {
    __TOLVANY_API_BASE__: JSON.stringify(process.env.TOLVANY_API_BASE || 'https://api.tolvany.invalid'),
  },
  build: {
    outDir: '../dist',
    emptyOutDir: true,
    sourcemap: false,
    modulePreload: { polyfill: false },
    assetsInlineLimit: 0,
    // One bundle by design, about 800 kB before compression (the asset benchmark prints what is
    // stored): Vite's 500 kB advice on splitting chunks does not apply.
    chunkSizeWarningLimit: 1_000,
  },
  worker: {
    format: 'es',
  },
  oxc: { jsx: { runtime: 'automatic' } },
});
