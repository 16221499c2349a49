#!/usr/bin/env bash
# Opens the vanoku window under Xvfb in a session bus of its own, waits for the first route,
# saves a screenshot and quits.   tools/run-headless.sh <host-binary> [screenshot.png]
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BIN=${1:?usage: run-headless.sh <host-binary> [screenshot.png]}
OUT=${2:-${VANOKU_SCREENSHOT:-$ROOT/build/vanoku-headless.png}}
[ -x "$BIN" ] || { echo "run-headless: $BIN is not an executable" >&2; exit 1; }
command -v WebKitWebDriver >/dev/null || { echo "run-headless: WebKitWebDriver (webkit2gtk-driver) is missing" >&2; exit 1; }
mkdir -p "$(dirname "$OUT")"
OUT=$(cd "$(dirname "$OUT")" && pwd)/$(basename "$OUT")

# A runtime directory of its own, so a window already open on the desktop does not take the launch.
RUNTIME=$(mktemp -d)
trap 'rm -rf "$RUNTIME"' EXIT
export XDG_RUNTIME_DIR=$RUNTIME NO_AT_BRIDGE=1 GSETTINGS_BACKEND=memory

# The window is driven through WebKitWebDriver: the program is started with its automation flag.
xvfb-run -a -s "-screen 0 1600x1000x24" dbus-run-session -- node --input-type=module - "$BIN" "$OUT" <<'JS'
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';

const [binary, out] = process.argv.slice(2);
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const port = await new Promise((resolve) => {
  const s = net.createServer().listen(0, '127.0.0.1', () => { const p = s.address().port; s.close(() => resolve(p)); });
});
const driver = spawn('WebKitWebDriver', [`--port=${port}`], { stdio: 'ignore' });
const base = `http://127.0.0.1:${port}`;
async function call(method, path, body, timeout = 30000) {
  const res = await fetch(base + path, { method, headers: body ? { 'content-type': 'application/json' } : undefined,
    body: body ? JSON.stringify(body) : undefined, signal: AbortSignal.timeout(timeout) });
  const json = await res.json().catch(() => ({}));
  if (!res.ok) throw new Error(`${method} ${path}: ${JSON.stringify(json.value ?? json)}`);
  return json.value;
}
try {
  for (let i = 0; ; i++) {
    try { if ((await call('GET', '/status', undefined, 1000)).ready) break; } catch { if (i > 100) throw new Error('WebKitWebDriver did not start'); }
    await sleep(100);
  }
  const { sessionId } = await call('POST', '/session', { capabilities: { alwaysMatch: { 'webkitgtk:browserOptions': { binary, args: ['--automation'] } } } });
  const run = (script) => call('POST', `/session/${sessionId}/execute/sync`, { script, args: [] });
  let previous = '', href = '';
  for (let i = 0; i < 200; i++) {
    const s = await run('return { href: location.href, ready: document.readyState }').catch(() => ({}));
    if (s.ready === 'complete' && s.href?.startsWith('app://localhost/') && s.href === previous) { href = s.href; break; }
    previous = s.ready === 'complete' ? s.href : '';
    await sleep(300);
  }
  if (!href) throw new Error('the first route did not load');
  await run('return new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(() => r(true))))');
  fs.writeFileSync(out, Buffer.from(await call('GET', `/session/${sessionId}/screenshot`), 'base64'));
  console.log(`first route: ${href}`);
  console.log(`screenshot: ${out}`);
  await run("return window.__VANOKU__.invoke('process.exit', { code: 0 })").catch(() => {});
  await call('DELETE', `/session/${sessionId}`, undefined, 5000).catch(() => {});
} finally {
  driver.kill('SIGTERM');
}
JS
