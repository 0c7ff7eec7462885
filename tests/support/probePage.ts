// Builds a test's probe script into memory with Vite, for a page on the page origin that runs it.
// The product's build settings are not used: a probe is test code and never part of the bundle.
import { build, mergeConfig, type InlineConfig, type Rolldown } from 'vite';
import type { ServedFile } from './browser.ts';

/**
 * The chunks of `entry` built as one ES module named `script`, by served path ("/probe.js");
 * `overrides` are merged into the build settings (mode, plugins, aliases, ...).
 */
export async function buildProbeScript(
  entry: string,
  script: string,
  overrides: InlineConfig = {},
): Promise<Record<string, ServedFile>> {
  const settings: InlineConfig = {
    configFile: false,
    logLevel: 'warn',
    publicDir: false,
    define: { __TOLVANY_API_BASE__: JSON.stringify('https://api.test.invalid') },
    build: {
      write: false,
      minify: false,
      sourcemap: false,
      modulePreload: { polyfill: false },
      rolldownOptions: { input: entry, output: { format: 'es', entryFileNames: script } },
    },
  };
  const output = (await build(mergeConfig(settings, overrides))) as Rolldown.RolldownOutput;
  const files: Record<string, ServedFile> = {};
  for (const file of output.output) {
    if (file.type === 'chunk') {
      files[`/${file.fileName}`] = { body: file.code, contentType: 'text/javascript' };
    }
  }
  if (!files[`/${script}`]) throw new Error(`the probe build made no ${script}`);
  return files;
}

/** A page that runs the module script at `/${script}`; `head` and `body` go in as they are. */
export function probeDocument(script: string, head = '', body = ''): ServedFile {
  return {
    body:
      `<!doctype html><html lang="en"><head><meta charset="UTF-8">${head}</head>` +
      `<body>${body}<script type="module" src="/${script}"></script></body></html>`,
    contentType: 'text/html',
  };
}
