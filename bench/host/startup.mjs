// Start to first route painted (median of 5) for the host and for a bare WebKitGTK program
// loading the same page, and the host's private memory once the first route is shown.
//   node startup.mjs <host-binary> <bare-binary> <ui-build-dir>
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { call, freePort, programsOf, sleep } from './common.mjs';

const [host, bare, uiDir] = process.argv.slice(2);
const runs = 5;

function privateKiB(pid) {
  try {
    const text = fs.readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8');
    return ['Private_Clean', 'Private_Dirty'].reduce((sum, k) => sum + Number(text.match(new RegExp(`${k}:\\s+(\\d+)`))?.[1] ?? 0), 0);
  } catch { return 0; }
}

// One start: time from the launch request to the first contentful paint of the page shown.
async function measure(binary, args, withMemory) {
  const home = fs.mkdtempSync(path.join(os.tmpdir(), 'vanoku-bench-'));
  const runtime = path.join(home, 'run');
  fs.mkdirSync(runtime, { mode: 0o700 });
  const env = { ...process.env, HOME: home, XDG_RUNTIME_DIR: runtime, XDG_CONFIG_HOME: `${home}/config`, XDG_DATA_HOME: `${home}/data`, XDG_CACHE_HOME: `${home}/cache` };
  const port = await freePort();
  const driver = spawn('WebKitWebDriver', [`--port=${port}`], { env, stdio: 'ignore' });
  const base = `http://127.0.0.1:${port}`;
  try {
    for (let i = 0; ; i++) {
      try { if ((await call(base, 'GET', '/status', undefined, 1000)).ready) break; } catch { if (i > 100) throw new Error('no WebKitWebDriver'); }
      await sleep(50);
    }
    const t0 = Date.now();
    const { sessionId } = await call(base, 'POST', '/session', { capabilities: { alwaysMatch: { 'webkitgtk:browserOptions': { binary, args } } } });
    let painted;
    for (let i = 0; i < 300 && painted === undefined; i++) {
      painted = await call(base, 'POST', `/session/${sessionId}/execute/sync`, { args: [], script: `
        if (document.readyState !== 'complete' || !location.href.startsWith('app://localhost/')) return undefined;
        const fcp = performance.getEntriesByType('paint').find((e) => e.name === 'first-contentful-paint');
        if (fcp) return performance.timeOrigin + fcp.startTime;
        return new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(() => r(Date.now()))));` }).catch(() => undefined);
      if (painted === undefined) await sleep(20);
    }
    if (painted === undefined) throw new Error(`${binary} showed no page`);
    let memory;
    if (withMemory) {
      await sleep(1000);
      const pids = programsOf(runtime);
      const main = pids.find((pid) => fs.readlinkSync(`/proc/${pid}/exe`) === fs.realpathSync(binary));
      memory = { host: privateKiB(main), all: pids.reduce((s, pid) => s + privateKiB(pid), 0) };
    }
    await call(base, 'DELETE', `/session/${sessionId}`, undefined, 5000).catch(() => {});
    return { ms: painted - t0, memory };
  } finally {
    driver.kill('SIGTERM');
    for (const sig of ['SIGTERM', 'SIGKILL']) {
      for (const pid of programsOf(runtime)) try { process.kill(pid, sig); } catch {}
      await sleep(300);
    }
    fs.rmSync(home, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
  }
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const results = {};
let memory;
for (const [name, binary, args] of [['host', host, ['--automation']], ['bare', bare, [uiDir, '--automation']]]) {
  const times = [];
  for (let i = 0; i < runs; i++) {
    const r = await measure(binary, args, name === 'host' && i === 0);
    times.push(r.ms);
    if (r.memory) memory = r.memory;
  }
  results[name] = median(times);
  console.log(`start to first route painted, ${name}: median ${results[name].toFixed(0)} ms of [${times.map((t) => t.toFixed(0)).join(', ')}]`);
}
console.log(`start-up ratio host / bare WebKitGTK: ${(results.host / results.bare).toFixed(2)}`);
console.log(`private memory after the first route: host process ${(memory.host / 1024).toFixed(1)} MiB, with its web processes ${(memory.all / 1024).toFixed(1)} MiB`);
