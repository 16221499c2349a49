// The real service with the demo data for UI benchmarks: seed-demo into a fresh data directory (SQLite),
// the service started on a free local port serving the built UI, and the demo account's sign-in.
import { execFileSync, spawn } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';

const freePort = () =>
  new Promise((resolve) => {
    const s = net.createServer().listen(0, '127.0.0.1', () => {
      const p = s.address().port;
      s.close(() => resolve(p));
    });
  });

/**
 * Resolves to { origin, email, password, sql, organisationId, projectId, stop }: `sql(query)` reads the
 * service's database; organisationId and projectId are the demo project's; `stop()` ends the service and
 * removes its data.
 */
export async function startDemoService(binary, uiDir, name) {
  const dataDir = mkdtempSync(path.join(os.tmpdir(), `vanoku-bench-${name}-`));
  const printed = execFileSync(binary, ['seed-demo', '--data-dir', dataDir], { stdio: ['ignore', 'pipe', 'ignore'] }).toString();
  const email = /e-mail: +(\S+)/.exec(printed)?.[1];
  const password = /password: +(\S+)/.exec(printed)?.[1];
  const sql = (q) => execFileSync('sqlite3', [path.join(dataDir, 'vanoku.db'), q]).toString().trim();
  const [organisationId, projectId] = sql("SELECT organisation_id, id FROM projects WHERE name = 'Harbourside Apartments'").split('|');

  const port = await freePort();
  const origin = `http://127.0.0.1:${port}`;
  const service = spawn(binary, ['--listen', `127.0.0.1:${port}`, '--data-dir', dataDir, '--ui-dir', uiDir, '--public-web-url', origin], {
    stdio: 'ignore',
  });
  const stop = () => {
    service.kill();
    rmSync(dataDir, { recursive: true, force: true });
  };
  for (let i = 0; ; i++) {
    try {
      if ((await fetch(`${origin}/api/health?skip_db=true`)).ok) break;
    } catch {
      // not listening yet
    }
    if (i > 200) {
      stop();
      throw new Error('the service did not start');
    }
    await new Promise((r) => setTimeout(r, 50));
  }
  return { origin, email, password, sql, organisationId, projectId, stop };
}
