// Helpers of the UI benchmarks that run a built UI without the service: a static server for the build
// (every /api/ address answers "signed out"), timing inside the page until the next frames are painted,
// and the median.
import { createServer } from 'node:http';
import { readFile, stat } from 'node:fs/promises';
import path from 'node:path';

const TYPES = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.json': 'application/json', '.svg': 'image/svg+xml' };

/** Serves `buildDir` on a free local port; resolves to { origin, close }. */
export async function serveBuild(buildDir) {
  const server = createServer(async (req, res) => {
    const { pathname } = new URL(req.url, 'http://localhost');
    if (pathname.startsWith('/api/')) {
      res.writeHead(401, { 'content-type': 'application/json' });
      res.end('{"success":false,"error":"Not signed in"}');
      return;
    }
    let file = path.join(buildDir, path.normalize(decodeURIComponent(pathname)));
    try {
      if (!file.startsWith(buildDir) || !(await stat(file)).isFile()) file = path.join(buildDir, 'index.html');
    } catch {
      file = path.join(buildDir, 'index.html');
    }
    res.writeHead(200, { 'content-type': TYPES[path.extname(file)] ?? 'application/octet-stream' });
    res.end(await readFile(file));
  });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  return { origin: `http://127.0.0.1:${server.address().port}`, close: () => server.close() };
}

/** Runs `act` (a function, serialised) in the page and measures until the frame after its DOM change has been painted. */
export async function timed(page, act, arg) {
  return page.evaluate(
    async ([source, a]) => {
      const frame = () => new Promise((r) => requestAnimationFrame(() => r()));
      const t0 = performance.now();
      await new Function(`return (${source})`)()(a);
      await frame();
      await frame();
      return performance.now() - t0;
    },
    [act.toString(), arg ?? null],
  );
}

export const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
