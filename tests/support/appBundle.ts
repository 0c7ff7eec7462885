// The production bundle, built into memory from the product's own build configuration with one
// setting of the test's: the service's origin it talks to. No alias, no test code in it.
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { build, type Rolldown } from 'vite';
import type { ServedFile } from './browser.ts';

const ROOT = join(import.meta.dirname, '..', '..');

/** The app's files by served path ("/index.html", "/assets/..."). */
export async function buildApp(apiBase: string): Promise<Record<string, ServedFile>> {
  const outDir = mkdtempSync(join(tmpdir(), 'tolvany-app-'));
  // Vite builds for the NODE_ENV it finds, and Vitest sets "test": without this the pages would
  // run React's development build (its JSX checks and warnings), which the product never ships.
  const nodeEnv = process.env.NODE_ENV;
  process.env.NODE_ENV = 'production';
  try {
    const output = (await build({
      configFile: join(ROOT, 'vite.config.ts'),
      root: join(ROOT, 'web'),
      logLevel: 'warn',
      define: { __TOLVANY_API_BASE__: JSON.stringify(apiBase) },
      build: { outDir, write: false, emptyOutDir: false, chunkSizeWarningLimit: 4096 },
    })) as Rolldown.RolldownOutput;
    const files: Record<string, ServedFile> = {};
    for (const file of output.output) {
      const body = file.type === 'chunk' ? file.code : Buffer.from(file.source);
      const type = file.fileName.endsWith('.html')
        ? 'text/html'
        : file.fileName.endsWith('.css')
          ? 'text/css'
          : 'text/javascript';
      files[`/${file.fileName}`] = { body, contentType: type };
    }
    return files;
  } finally {
    if (nodeEnv === undefined) delete process.env.NODE_ENV;
    else process.env.NODE_ENV = nodeEnv;
    rmSync(outDir, { recursive: true, force: true });
  }
}
