// The XML import of a 10,000-task schedule (phases of ten: a summary with nine tasks, each linked to
// the one before) into a program on SQLite, through the service's import endpoint, replacing the
// program's tasks each run (goal: under 2 s). Prints the median and the slowest run against the goal
// with their ratio; exits 1 when the goal is missed.
//   node bench/service/program-import.mjs <service binary> [port]
import { execFileSync, spawn } from 'node:child_process';
import { createHash, randomBytes } from 'node:crypto';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';

const [bin, port = '18995'] = process.argv.slice(2);
const TASKS = 10_000;
const GOAL_MS = 2_000;
const RUNS = 5;

const work = mkdtempSync(path.join(tmpdir(), 'vanoku-bench-import-'));
const origin = `http://127.0.0.1:${port}`;
const service = spawn(bin, ['--listen', `127.0.0.1:${port}`, '--data-dir', work], { stdio: ['ignore', 'ignore', 'ignore'] });
process.on('exit', () => {
  service.kill();
  rmSync(work, { recursive: true, force: true });
});
for (let i = 0; ; i++) {
  try {
    if ((await fetch(`${origin}/api/health?skip_db=true`)).ok) break;
  } catch {
    // not listening yet
  }
  if (i > 200) throw new Error('the service did not start');
  await new Promise((r) => setTimeout(r, 100));
}

const token = randomBytes(32).toString('base64url');
const now = new Date().toISOString();
execFileSync('sqlite3', [path.join(work, 'vanoku.db')], {
  input: `
PRAGMA busy_timeout = 10000;
BEGIN;
INSERT INTO users (id, email, name, first_name, last_name, email_verified_at, onboarding, organisation_id, created_at)
  VALUES ('bench-user', 'bench@example.com', 'Bench Mark', 'Bench', 'Mark', '${now}', 1, 'bench-org', '${now}');
INSERT INTO organisations (id, name, created_at) VALUES ('bench-org', 'Bench Builders', '${now}');
INSERT INTO sessions (token_hash, user_id, created_at, expires_at) VALUES ('${createHash('sha256').update(token).digest('hex')}', 'bench-user', '${now}', '2999-01-01T00:00:00.000Z');
INSERT INTO organisation_members (id, organisation_id, user_id, role, created_at) VALUES ('bench-om', 'bench-org', 'bench-user', 'owner', '${now}');
INSERT INTO projects (id, organisation_id, name, created_at) VALUES ('bench-prj', 'bench-org', 'Bench Tower', '${now}');
INSERT INTO project_members (project_id, user_id, created_at) VALUES ('bench-prj', 'bench-user', '${now}');
INSERT INTO programs (id, organisation_id, project_id, name, created_at, updated_at) VALUES ('bench-program', 'bench-org', 'bench-prj', 'Imported', '${now}', '${now}');
COMMIT;
`,
});

let xml = '<?xml version="1.0" encoding="UTF-8"?>\n<Project xmlns="http://schemas.microsoft.com/project"><Name>Bench</Name><MinutesPerDay>480</MinutesPerDay><Tasks>';
for (let i = 1; i <= TASKS; i++) {
  const summary = (i - 1) % 10 === 0;
  xml += `<Task><UID>${i}</UID><ID>${i}</ID><Name>Task ${i}</Name><OutlineLevel>${summary ? 1 : 2}</OutlineLevel><Duration>PT${8 * (1 + (i % 5))}H0M0S</Duration>` +
    `<Start>2027-03-01T08:00:00</Start><Finish>2027-03-05T17:00:00</Finish><PercentComplete>${i % 101}</PercentComplete>`;
  if (!summary && (i - 2) % 10 !== 0) xml += `<PredecessorLink><PredecessorUID>${i - 1}</PredecessorUID><Type>1</Type><LinkLag>4800</LinkLag><LagFormat>7</LagFormat></PredecessorLink>`;
  xml += '</Task>';
}
xml += '</Tasks></Project>';
const body = JSON.stringify({ xmlContent: xml, replaceExisting: true });
const address = `${origin}/api/project/bench-org/bench-prj/program/bench-program/import`;
const headers = { cookie: `vanoku_session=${token}`, 'content-type': 'application/json', origin };

const times = [];
for (let run = 0; run < RUNS + 1; run++) {
  const t0 = performance.now();
  const res = await fetch(address, { method: 'POST', headers, body });
  const reply = await res.json();
  const elapsed = performance.now() - t0;
  if (!res.ok || reply.taskCount !== TASKS) throw new Error(`the import answered ${res.status}: ${JSON.stringify(reply).slice(0, 300)}`);
  if (run > 0) times.push(elapsed); // the first run imports into an empty program
}
const median = [...times].sort((a, b) => a - b)[Math.floor(times.length / 2)];
console.log(`XML import of ${TASKS} tasks (${(body.length / 1e6).toFixed(1)} MB) on SQLite, replacing the program each run`);
console.log(`${'program XML import (POST, tasks + links + revision)'.padEnd(58)} ${median.toFixed(1).padStart(7)} ms median, ` +
  `${Math.max(...times).toFixed(1)} ms slowest of ${times.length}   goal < ${GOAL_MS} ms: ${median < GOAL_MS ? 'met' : 'MISSED'}   ratio ${(median / GOAL_MS).toFixed(2)}`);
process.exit(median < GOAL_MS ? 0 : 1);
