import { spawn, type ChildProcess } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { serviceBinary, uiBuildDir } from './paths';
import { describeListeners, freePort, holdsAll, listeningInodes } from './ports';

export interface RunningService {
  origin: string;
  port: number;
  dataDir: string;
  process: ChildProcess;
  stop(): Promise<void>;
}

export interface ServiceOptions {
  /**
   * A port the service must have (the run's shared service, or the origin a desktop build was made for);
   * without one, the service starts on a port chosen free now.
   */
  port?: number;
  dataDir?: string;
  extraArgs?: string[];
  /** Environment added to the test's own (secrets a deployment keeps out of the command line). */
  env?: Record<string, string>;
  /** Serves another UI build (such as the test build with its test pages). */
  uiDir?: string;
}

/** The port was taken by another process; with a port of our own choosing, choosing again helps. */
class PortTaken extends Error {}

/**
 * Starts the real service on a fresh data directory (SQLite database and file store) and waits until it
 * answers; the process listening on the port must be the child started here, never another service
 * that happens to answer on the same port.
 */
export async function startService(opts: ServiceOptions = {}): Promise<RunningService> {
  for (let attempt = 1; ; attempt++) {
    const port = opts.port ?? (await freePort());
    try {
      return await startOn(port, opts);
    } catch (e) {
      // Someone took the chosen port between choosing and binding it.
      if (!(e instanceof PortTaken) || opts.port !== undefined || attempt === 3) throw e;
    }
  }
}

async function startOn(port: number, opts: ServiceOptions): Promise<RunningService> {
  const taken = () =>
    new PortTaken(`port ${port} is taken by another process: ${describeListeners(port)}; the tests need it for a service of their own`);
  if (listeningInodes(port).length > 0) throw taken();
  const dataDir = opts.dataDir ?? fs.mkdtempSync(path.join(os.tmpdir(), 'vanoku-e2e-'));
  const origin = `http://127.0.0.1:${port}`;
  const log = fs.openSync(path.join(dataDir, 'service.log'), 'a');
  const child = spawn(
    serviceBinary,
    ['--listen', `127.0.0.1:${port}`, '--data-dir', dataDir, '--ui-dir', opts.uiDir ?? uiBuildDir, '--public-web-url', origin, ...(opts.extraArgs ?? [])],
    { stdio: ['ignore', log, log], env: { ...process.env, ...opts.env } },
  );
  fs.closeSync(log);
  const service: RunningService = {
    origin,
    port,
    dataDir,
    process: child,
    async stop() {
      if (child.exitCode !== null || child.signalCode !== null) return;
      const exited = new Promise((r) => child.once('exit', r));
      child.kill('SIGTERM');
      await Promise.race([exited, new Promise((r) => setTimeout(r, 5000))]);
      if (child.exitCode === null && child.signalCode === null) child.kill('SIGKILL');
    },
  };
  const deadline = Date.now() + 20_000;
  for (;;) {
    // One look at the listeners decides both questions: the child may start listening at any moment.
    const listeners = listeningInodes(port);
    const ours = holdsAll(child.pid!, listeners);
    if (child.exitCode !== null || child.signalCode !== null) {
      if (listeningInodes(port).length > 0) throw taken();
      throw new Error(`service exited with ${child.exitCode ?? child.signalCode}; see ${dataDir}/service.log`);
    }
    if (!ours && listeners.length > 0) {
      // Another process listens beside (or instead of) ours: its answers would be taken for ours.
      await service.stop();
      throw taken();
    }
    if (ours) {
      try {
        const res = await fetch(`${origin}/api/health?skip_db=true`);
        if (res.ok) return service;
      } catch {
        /* not answering yet */
      }
    }
    if (Date.now() > deadline) {
      await service.stop();
      throw new Error(`service did not answer on ${origin}; see ${dataDir}/service.log`);
    }
    await new Promise((r) => setTimeout(r, 100));
  }
}
