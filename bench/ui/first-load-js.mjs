// Serves the UI build like the service does (files, else index.html), opens one address in Chromium
// and adds up the JavaScript the page fetched: raw, gzip and Brotli sizes. Goal: under 200 KiB compressed.
import { createServer } from 'node:http';
import { readFile, stat } from 'node:fs/promises';
import { createRequire } from 'node:module';
import path from 'node:path';
import zlib from 'node:zlib';

const require = createRequire(import.meta.url);
const { chromium } = require('playwright-core');

const [buildDir, address = '/auth'] = process.argv.slice(2);
const GOAL_KIB = 200;
const TYPES = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.json': 'application/json', '.svg': 'image/svg+xml' };

async function fileFor(urlPath) {
  const file = path.join(buildDir, path.normalize(decodeURIComponent(urlPath)).replace(/^(\.\.[/\\])+/, ''));
  if (file.startsWith(buildDir)) {
    try {
      if ((await stat(file)).isFile()) return file;
    } catch {
      /* not a file: the page shell answers */
    }
  }
  return path.join(buildDir, 'index.html');
}

const server = createServer(async (req, res) => {
  const { pathname } = new URL(req.url, 'http://localhost');
  if (pathname.startsWith('/api/')) {
    // No service here: its API answers as it does for a window without a session.
    res.writeHead(401, { 'content-type': 'application/json' });
    res.end('{"success":false,"error":"Not signed in"}');
    return;
  }
  const file = await fileFor(pathname);
  res.writeHead(200, { 'content-type': TYPES[path.extname(file)] ?? 'application/octet-stream' });
  res.end(await readFile(file));
});
await new Promise((r) => server.listen(0, '127.0.0.1', r));
const origin = `http://127.0.0.1:${server.address().port}`;

const browser = await chromium.launch({ executablePath: '/usr/bin/chromium', args: ['--no-sandbox', '--disable-gpu'] });
const scripts = new Map();
try {
  const page = await browser.newPage();
  page.on('response', async (response) => {
    const url = response.url();
    if (!url.startsWith(origin) || !/\.m?js(\?|$)/.test(url)) return;
    scripts.set(url, await response.body());
  });
  await page.goto(origin + address, { waitUntil: 'networkidle' });
} finally {
  await browser.close();
  server.close();
}

let raw = 0, gzip = 0, brotli = 0;
for (const body of scripts.values()) {
  raw += body.length;
  gzip += zlib.gzipSync(body, { level: 9 }).length;
  brotli += zlib.brotliCompressSync(body, { params: { [zlib.constants.BROTLI_PARAM_QUALITY]: 11 } }).length;
}
const kib = (n) => (n / 1024).toFixed(1);
console.log(`first load of ${address}: ${scripts.size} JavaScript files, ${kib(raw)} KiB raw, ${kib(gzip)} KiB gzip, ${kib(brotli)} KiB Brotli`);
console.log(`goal: under ${GOAL_KIB} KiB compressed (gzip); ratio to goal ${(gzip / 1024 / GOAL_KIB).toFixed(2)}`);
process.exitCode = gzip / 1024 < GOAL_KIB ? 0 : 1;
