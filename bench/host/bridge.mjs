// The page's service requests through the host: a 50 MiB body from the real service read whole
// by the page's desktop transport in the real window, against libcurl (the curl program) fetching
// the same body directly, in one run; and the round trip of 1,000 small bridge calls.
//   node bridge.mjs <host-binary> <service-binary> <ui-build-dir> <service-origin>
import { spawn, execFileSync } from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { call, freePort, programsOf, sleep } from './common.mjs';

const [host, serviceBinary, uiDir, origin] = process.argv.slice(2);
const bodySize = 50 << 20;
const runs = 3;

// The service, on the origin the host was built for, serving a directory that holds the body.
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'vanoku-bench-bridge-'));
const served = path.join(work, 'ui');
fs.mkdirSync(served);
fs.copyFileSync(path.join(uiDir, 'index.html'), path.join(served, 'index.html'));
fs.writeFileSync(path.join(served, 'body.bin'), crypto.randomBytes(bodySize));
const bodyUrl = `${origin}/body.bin`;
const service = spawn(serviceBinary, ['--listen', new URL(origin).host, '--data-dir', path.join(work, 'data'), '--ui-dir', served,
  '--public-web-url', origin], { stdio: 'ignore' });

const home = path.join(work, 'home');
const runtime = path.join(home, 'run');
fs.mkdirSync(runtime, { recursive: true, mode: 0o700 });
const env = { ...process.env, HOME: home, XDG_RUNTIME_DIR: runtime, XDG_CONFIG_HOME: `${home}/config`, XDG_DATA_HOME: `${home}/data`, XDG_CACHE_HOME: `${home}/cache` };
const port = await freePort();
const driver = spawn('WebKitWebDriver', [`--port=${port}`], { env, stdio: 'ignore' });
const base = `http://127.0.0.1:${port}`;

const mib = (bytes, ms) => bytes / (1 << 20) / (ms / 1000);
try {
  for (let i = 0; ; i++) {
    try { if ((await fetch(`${origin}/api/health?skip_db=true`)).ok) break; } catch { if (i > 200) throw new Error('the service did not start'); }
    await sleep(50);
  }

  // Directly with libcurl: best of the runs.
  const direct = [];
  for (let i = 0; i < runs; i++) {
    const [seconds, size] = execFileSync('curl', ['-sS', '-o', '/dev/null', '-w', '%{time_total} %{size_download}', bodyUrl], { encoding: 'utf8' }).split(' ').map(Number);
    if (size !== bodySize) throw new Error(`curl fetched ${size} bytes`);
    direct.push(seconds * 1000);
  }

  for (let i = 0; ; i++) {
    try { if ((await call(base, 'GET', '/status', undefined, 1000)).ready) break; } catch { if (i > 100) throw new Error('no WebKitWebDriver'); }
    await sleep(50);
  }
  const { sessionId } = await call(base, 'POST', '/session', { capabilities: { alwaysMatch: { 'webkitgtk:browserOptions': { binary: host, args: ['--automation'] } } } });
  const session = `/session/${sessionId}`;
  await call(base, 'POST', `${session}/timeouts`, { script: 600000 });
  const page = (script, ...args) => call(base, 'POST', `${session}/execute/sync`, { script, args }, 600000);
  // The signed-out window settles on the sign-in page.
  for (let i = 0, stable = 0; stable < 3; i++) {
    if (i > 300) throw new Error('the window showed no page');
    const ready = await page(`return document.readyState === 'complete' && location.pathname.startsWith('/auth') && !!window.__VANOKU__`).catch(() => false);
    stable = ready ? stable + 1 : 0;
    await sleep(200);
  }

  // Through the bridge: the page's desktop transport reads the whole body, best of the runs.
  const chunks = path.join(uiDir, '_app', 'immutable', 'chunks');
  const transport = fs.readdirSync(chunks).find((f) => f.endsWith('.js') && /as desktopFetch\}/.test(fs.readFileSync(path.join(chunks, f), 'utf8')));
  const viaBridge = await page(`const [module, url, runs] = arguments;
    return (async () => {
      const { desktopFetch } = await import(module);
      const times = [];
      for (let i = 0; i < runs; i++) {
        const t0 = performance.now();
        const bytes = await (await desktopFetch(url)).arrayBuffer();
        times.push(performance.now() - t0);
        if (bytes.byteLength !== ${bodySize}) throw new Error('the page read ' + bytes.byteLength + ' bytes');
      }
      return times;
    })()`, `/_app/immutable/chunks/${transport}`, bodyUrl, runs);

  // 1,000 small bridge calls, one after another and all at once.
  const calls = await page(`return (async () => {
      const b = window.__VANOKU__;
      let t0 = performance.now();
      for (let i = 0; i < 1000; i++) await b.invoke('app.version');
      const sequential = performance.now() - t0;
      t0 = performance.now();
      await Promise.all(Array.from({ length: 1000 }, () => b.invoke('app.version')));
      return { sequential, concurrent: performance.now() - t0 };
    })()`);
  await call(base, 'DELETE', session, undefined, 5000).catch(() => {});

  const best = (xs) => Math.min(...xs);
  const directRate = mib(bodySize, best(direct));
  const bridgeRate = mib(bodySize, best(viaBridge));
  const list = (xs) => xs.map((t) => t.toFixed(0)).join(', ');
  console.log(`50 MiB body, libcurl directly: best ${best(direct).toFixed(0)} ms of [${list(direct)}], ${directRate.toFixed(0)} MiB/s`);
  console.log(`50 MiB body, service -> host -> bridge -> page: best ${best(viaBridge).toFixed(0)} ms of [${list(viaBridge)}], ${bridgeRate.toFixed(0)} MiB/s`);
  console.log(`body rate ratio bridge / direct: ${(bridgeRate / directRate).toFixed(2)} (goal >= 0.5)`);
  const perCall = (ms) => `${ms.toFixed(0)} ms in all, ${((ms * 1000) / 1000).toFixed(0)} µs per call`;
  console.log(`1,000 small bridge calls one after another: ${perCall(calls.sequential)}`);
  console.log(`1,000 small bridge calls at once: ${perCall(calls.concurrent)}`);
} finally {
  driver.kill('SIGTERM');
  service.kill('SIGTERM');
  for (const sig of ['SIGTERM', 'SIGKILL']) {
    for (const pid of programsOf(runtime)) try { process.kill(pid, sig); } catch {}
    await sleep(300);
  }
  fs.rmSync(work, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
}
