// Serves the built page, compressed as a web server would send it: Brotli where the browser
// accepts it, gzip else, with an ETag and Last-Modified so a repeat visit revalidates instead
// of downloading again.
// Usage: node serve.mjs [FOLDER] [PORT] [HOST]   (port 0: any free port; host 127.0.0.1 unless
// given). Prints the address.
import { createServer } from 'node:http';
import { readFile, stat } from 'node:fs/promises';
import { createHash } from 'node:crypto';
import { extname, join, normalize, resolve, sep } from 'node:path';
import { brotliCompressSync, constants, gzipSync } from 'node:zlib';
import { fileURLToPath } from 'node:url';

const types = {
  '.html': 'text/html; charset=utf-8', '.js': 'text/javascript', '.wasm': 'application/wasm',
  '.data': 'application/octet-stream', '.json': 'application/json', '.png': 'image/png',
  '.webmanifest': 'application/manifest+json',
};

// A file's bytes as sent for each encoding, made once per version of the file.
export function encodings(body) {
  return {
    br: brotliCompressSync(body, { params: {
      [constants.BROTLI_PARAM_QUALITY]: 11, [constants.BROTLI_PARAM_LGWIN]: 24,
      [constants.BROTLI_PARAM_SIZE_HINT]: body.length } }),
    gzip: gzipSync(body, { level: 9 }),
    identity: body,
  };
}

function pickEncoding(accepted) {
  const a = accepted || '';
  if (/\bbr\b/.test(a)) return 'br';
  if (/\bgzip\b/.test(a)) return 'gzip';
  return 'identity';
}

// `routes` maps a path to a handler of its own (req, res), tried before the files.
export function startServer(folder, port = 0, routes = {}, host = '127.0.0.1') {
  const root = resolve(folder);
  const cache = new Map();
  const server = createServer(async (req, res) => {
    try {
      const path = decodeURIComponent(new URL(req.url, 'http://x').pathname);
      if (Object.hasOwn(routes, path)) {
        routes[path](req, res);
        return;
      }
      const file = normalize(join(root, path === '/' ? 'index.html' : path));
      // Nothing outside the page's folder is served.
      if (file !== root && !file.startsWith(root + sep)) {
        res.writeHead(403).end('forbidden');
        return;
      }
      const info = await stat(file);
      const key = `${file}:${info.size}:${info.mtimeMs}`;
      if (!cache.has(key)) {
        const body = await readFile(file);
        const tag = '"' + createHash('sha256').update(body).digest('base64url').slice(0, 22) + '"';
        cache.set(key, { tag, modified: info.mtime.toUTCString(), sent: encodings(body) });
      }
      const entry = cache.get(key);
      const encoding = pickEncoding(req.headers['accept-encoding']);
      // One tag per encoding: the bytes differ, and a cache keeps each apart.
      const tag = encoding === 'identity' ? entry.tag : entry.tag.slice(0, -1) + '-' + encoding + '"';
      const headers = { 'Content-Type': types[extname(file)] || 'application/octet-stream',
        'Cache-Control': 'no-cache', ETag: tag, 'Last-Modified': entry.modified, Vary: 'Accept-Encoding' };
      const match = req.headers['if-none-match'];
      const since = Date.parse(req.headers['if-modified-since'] || '');
      if (match ? match.split(/\s*,\s*/).includes(tag)
        : since >= Math.floor(info.mtimeMs / 1000) * 1000) {
        res.writeHead(304, headers).end();
        return;
      }
      const body = entry.sent[encoding];
      if (encoding !== 'identity') headers['Content-Encoding'] = encoding;
      headers['Content-Length'] = body.length;
      res.writeHead(200, headers).end(req.method === 'HEAD' ? undefined : body);
    } catch {
      if (!res.headersSent) res.writeHead(404, { 'Content-Type': 'text/plain' }).end('not found');
    }
  });
  return new Promise((ok) => server.listen(port, host, () => ok(server)));
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const here = fileURLToPath(new URL('.', import.meta.url));
  const folder = process.argv[2] || join(here, '../../build-web/page');
  const host = process.argv[4] || '127.0.0.1';
  const server = await startServer(folder, Number(process.argv[3] || 8080), {}, host);
  const shown = host.includes(':') ? `[${host}]` : host;
  console.log(`Kelv Blocks is served at http://${shown}:${server.address().port}/ (Ctrl+C stops it)`);
  if (host !== '127.0.0.1' && host !== 'localhost' && host !== '::1') {
    console.log('Anyone who can reach this address can load the page folder\'s files; nothing else is served.');
  }
}
