// A static server for the start-up figures, tests nothing: serves the files of one folder on
// loopback so that the browser can show the very page the program serves, without the program.
// Prints its port on standard output once it listens; runs until it is ended.
//
//   node serve_static.mjs <folder>
//
// It answers as the program does (the same types and the origin header, "/" as index.html), and
// forbids storing: the program's answers never reach the browser's cache, so a cached script
// (and the compiled code the browser keeps beside it) would make this floor faster for a reason
// that has nothing to do with the program.
import { createServer } from 'node:http';
import { readFile } from 'node:fs/promises';
import { extname, join, normalize } from 'node:path';

const folder = process.argv[2];
if (!folder) {
  process.stderr.write('usage: node serve_static.mjs <folder>\n');
  process.exit(2);
}
const types = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css' };

const server = createServer(async (request, response) => {
  const path = decodeURIComponent(new URL(request.url, 'http://x').pathname);
  const name = normalize(path === '/' ? '/index.html' : path);
  try {
    const body = await readFile(join(folder, name));
    response.writeHead(200, {
      'Access-Control-Allow-Origin': '*',
      'Content-Type': types[extname(name)] ?? 'application/octet-stream',
      'Cache-Control': 'no-store',
    });
    response.end(body);
  } catch {
    response.writeHead(500, { 'Content-Type': 'text/plain', 'Cache-Control': 'no-store' });
    response.end(`asset not found: ${name}`);
  }
});
server.listen(0, '127.0.0.1', () => process.stdout.write(`${server.address().port}\n`));
