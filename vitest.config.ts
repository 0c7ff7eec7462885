import { defineConfig } from 'vitest/config';

export default defineConfig({
  oxc: { jsx: { runtime: 'automatic' } },
  define: { __TOLVANY_API_BASE__: JSON.stringify('https://api.test.invalid') },
  test: {
    projects: [
      {
        extends: true,
        test: {
          name: 'unit',
          include: ['web/**/*.test.{ts,tsx}'],
          benchmark: { include: ['web/**/*.bench.ts'] },
          environment: 'node',
        },
      },
      {
        extends: true,
        test: {
          name: 'browser',
          include: ['tests/**/*.test.ts'],
          exclude: ['tests/e2e/**'],
          // Only the sources: build folders hold links out of the tree (Wine's drive letters).
          benchmark: { include: ['tests/**/*.bench.ts'], exclude: ['tests/e2e/**'] },
          environment: 'node',
          testTimeout: 60_000,
          hookTimeout: 60_000,
        },
      },
      {
        extends: true,
        test: {
          // Conversations end to end: several Chromium processes each, so one file at a time.
          name: 'e2e',
          include: ['tests/e2e/**/*.test.ts'],
          benchmark: { include: ['tests/e2e/**/*.bench.ts'] },
          environment: 'node',
          fileParallelism: false,
          testTimeout: 90_000,
          hookTimeout: 60_000,
        },
      },
    ],
  },
});
