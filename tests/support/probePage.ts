// Builds a probe page into memory: one entry script (and whatever it imports, the gate worklet
// included) bundled by Vite, served as "/index.html" and its files on the page origin.
import { build, type Rolldown } from 'vite';
import type { ServedFile } from './browser.ts';

export interface ProbePageOptions {
  /** The entry script's path. */
  entry: string;
  /** The service's origin the API client is built with. */
  apiBase?: string;
  /** The page's title. */
  title?: string;
}

export async function buildProbePage(options: ProbePageOptions): Promise<Record<string, ServedFile>> {
  const output = (await build({
    configFile: false,
    logLevel: 'warn',
    publicDir: false,
    define: { __TOLVANY_API_BASE__: JSON.stringify(options.apiBase ?? 'https://api.test.invalid') },
    worker: { format: 'es' },
    build: {
      write: false,
      minify: false,
      sourcemap: false,
      modulePreload: { polyfill: false },
      assetsInlineLimit: 0,
      rolldownOptions: {
        input: options.entry,
        output: { format: 'es', entryFileNames: 'probe.js' },
      },
    },
  })) as Rolldown.RolldownOutput;
  const title = options.title ?? 'probe';
  const files: Record<string, ServedFile> = {
    '/index.html': {
      body: `<!doctype html><title>${title}</title><script type="module" src="/probe.js"></script>`,
      contentType: 'text/html',
    },
  };
  for (const file of output.output) {
    const body = file.type === 'chunk' ? file.code : Buffer.from(file.source);
    files[`/${file.fileName}`] = { body, contentType: 'text/javascript' };
  }
  return files;
}
