import { spawn, type ChildProcess } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { serviceBinary, uiBuildDir } from './paths';

export interface RunningService {
  origin: string;
  dataDir: string;
  process: ChildProcess;
  stop(): Promise<void>;
}

/**
 * Starts the real service on a fresh data directory (SQLite database and file store) and waits for health.
 * `uiDir` serves another UI build (such as the test build with its test pages).
 */
export async function startService(opts: { port: number; dataDir?: string; extraArgs?: string[]; uiDir?: string }): Promise<RunningService> {
  const dataDir = opts.dataDir ?? fs.mkdtempSync(path.join(os.tmpdir(), 'vanoku-e2e-'));
  const origin = `http://127.0.0.1:${opts.port}`;
  const log = fs.openSync(path.join(dataDir, 'service.log'), 'a');
  const child = spawn(
    serviceBinary,
    ['--listen', `127.0.0.1:${opts.port}`, '--data-dir', dataDir, '--ui-dir', opts.uiDir ?? uiBuildDir, '--public-web-url', origin, ...(opts.extraArgs ?? [])],
    { stdio: ['ignore', log, log] },
  );
  const deadline = Date.now() + 20_000;
  for (;;) {
    if (child.exitCode !== null) throw new Error(`service exited with ${child.exitCode}; see ${dataDir}/service.log`);
    try {
      const res = await fetch(`${origin}/api/health?skip_db=true`);
      if (res.ok) break;
    } catch {
      /* not listening yet */
    }
    if (Date.now() > deadline) throw new Error(`service did not answer on ${origin}; see ${dataDir}/service.log`);
    await new Promise((r) => setTimeout(r, 100));
  }
  return {
    origin,
    dataDir,
    process: child,
    async stop() {
      if (child.exitCode !== null) return;
      const exited = new Promise((r) => child.once('exit', r));
      child.kill('SIGTERM');
      await Promise.race([exited, new Promise((r) => setTimeout(r, 5000))]);
      if (child.exitCode === null) child.kill('SIGKILL');
    },
  };
}
