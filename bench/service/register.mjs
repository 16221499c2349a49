// The document register of a project with 10,000 documents in 7,000 chains (3,000 of them with a second
// revision), on SQLite: the register's route data as the page reads it (goal: under 300 ms), and in
// Chromium the time from the route data's last byte to the register painted (goal: under 1 s).
// Prints the median of the runs with the slowest, against each goal; exits 1 when a goal is missed.
//   node bench/service/register.mjs <service binary> <ui build dir> [port]
import { execFileSync, spawn } from 'node:child_process';
import { createHash, randomBytes } from 'node:crypto';
import { mkdtempSync, rmSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import path from 'node:path';

const require = createRequire(import.meta.url);
const { chromium } = require('playwright-core');

const [bin, uiDir, port = '18991'] = process.argv.slice(2);
const DOCUMENTS = 10_000;
const CHAINS = 7_000;
const ROUTE_GOAL_MS = 300;
const PAINT_GOAL_MS = 1_000;
const ROUTE_RUNS = 9;
const PAINT_RUNS = 5;

const work = mkdtempSync(path.join(tmpdir(), 'vanoku-bench-register-'));
const origin = `http://127.0.0.1:${port}`;
const service = spawn(bin, ['--listen', `127.0.0.1:${port}`, '--data-dir', work, '--ui-dir', uiDir, '--public-web-url', origin], { stdio: ['ignore', 'ignore', 'ignore'] });
const stop = () => {
  service.kill();
  if (process.env.VANOKU_BENCH_KEEP_DATA) console.log(`data kept in ${work}`);
  else rmSync(work, { recursive: true, force: true });
};
process.on('exit', stop);

async function started() {
  for (let i = 0; i < 200; i++) {
    try {
      if ((await fetch(`${origin}/api/health?skip_db=true`)).ok) return;
    } catch {
      // not listening yet
    }
    await new Promise((r) => setTimeout(r, 100));
  }
  throw new Error('the service did not start');
}
await started();

// A signed-in owner of an organisation and its project, with the project's catalogue, written straight
// into the database; then the documents, each chain's first revision and 3,000 second revisions.
const token = randomBytes(32).toString('base64url');
const now = new Date().toISOString();
const sql = `
PRAGMA busy_timeout = 10000;
BEGIN;
INSERT INTO users (id, email, name, first_name, last_name, email_verified_at, onboarding, organisation_id, created_at)
  VALUES ('bench-user', 'bench@example.com', 'Bench Mark', 'Bench', 'Mark', '${now}', 1, 'bench-org', '${now}');
INSERT INTO organisations (id, name, created_at) VALUES ('bench-org', 'Bench Builders', '${now}');
INSERT INTO sessions (token_hash, user_id, created_at, expires_at) VALUES ('${createHash('sha256').update(token).digest('hex')}', 'bench-user', '${now}', '2999-01-01T00:00:00.000Z');
INSERT INTO organisation_members (id, organisation_id, user_id, role, created_at) VALUES ('bench-om', 'bench-org', 'bench-user', 'owner', '${now}');
INSERT INTO projects (id, organisation_id, name, created_at) VALUES ('bench-prj', 'bench-org', 'Bench Tower', '${now}');
INSERT INTO project_members (project_id, user_id, created_at) VALUES ('bench-prj', 'bench-user', '${now}');
INSERT INTO document_statuses (id, organisation_id, project_id, name, style, date_created, updated_at) VALUES
  ('bench-s0', 'bench-org', 'bench-prj', 'For Review', 'warning', '${now}', '${now}'),
  ('bench-s1', 'bench-org', 'bench-prj', 'Approved', 'success', '${now}', '${now}'),
  ('bench-s2', 'bench-org', 'bench-prj', 'For Construction', 'default', '${now}', '${now}');
INSERT INTO document_types (id, organisation_id, project_id, name, date_created, updated_at) VALUES
  ('bench-t0', 'bench-org', 'bench-prj', 'Drawing', '${now}', '${now}'),
  ('bench-t1', 'bench-org', 'bench-prj', 'Report', '${now}', '${now}');
CREATE TEMP TABLE disciplines (n INTEGER PRIMARY KEY, name TEXT);
INSERT INTO disciplines VALUES (0, 'Architecture'), (1, 'Structural'), (2, 'Civil'), (3, 'Mechanical'), (4, 'Electrical'), (5, 'Hydraulic'), (6, 'General');
INSERT INTO document_disciplines (id, organisation_id, project_id, name, date_created, updated_at)
  SELECT 'bench-d' || n, 'bench-org', 'bench-prj', name, '${now}', '${now}' FROM disciplines;
CREATE TEMP TABLE n AS WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM c WHERE i < ${DOCUMENTS}) SELECT i FROM c;
INSERT INTO document_files (id, organisation_id, project_id, file_name, storage_key, content_type, content_length, uploaded_by, date_created)
  SELECT 'bench-f' || i, 'bench-org', 'bench-prj', 'Sheet ' || i || '.pdf', 'documents/bench-f' || i || '.pdf', 'application/pdf', 100000 + i, 'bench-user',
         strftime('%Y-%m-%dT%H:%M:%fZ', '2026-01-01', '+' || i || ' minutes') FROM n;
INSERT INTO document_register (id, document_id, project_id, document_number, title, revision, revision_date, type_id, status_id,
    discipline_id, type, status, discipline, notes, registered, chain_position, author_organisation_id, author_user_id,
    uploaded_by_user_id, obsolete, date_modified, date_created)
  SELECT 'bench-r' || i, 'bench-f' || i, 'bench-prj', printf('BT-%s-%05d', substr(d.name, 1, 1), c), 'Sheet title ' || c,
         CASE WHEN i <= ${CHAINS} THEN 'A' ELSE 'B' END, '2026-02-01T00:00:00.000Z', 'bench-t' || (c % 2), 'bench-s' || (c % 3),
         'bench-d' || d.n, CASE c % 2 WHEN 0 THEN 'Drawing' ELSE 'Report' END,
         CASE c % 3 WHEN 0 THEN 'For Review' WHEN 1 THEN 'Approved' ELSE 'For Construction' END, d.name, '', 1,
         CASE WHEN i <= ${CHAINS} THEN 1 ELSE 2 END, 'bench-org', 'bench-om', 'bench-user', 0,
         strftime('%Y-%m-%dT%H:%M:%fZ', '2026-01-01', '+' || i || ' minutes'), strftime('%Y-%m-%dT%H:%M:%fZ', '2026-01-01', '+' || i || ' minutes')
  FROM (SELECT i, CASE WHEN i <= ${CHAINS} THEN i ELSE i - ${CHAINS} END AS c FROM n) JOIN disciplines d ON d.n = c % 7;
COMMIT;
`;
execFileSync('sqlite3', [path.join(work, 'vanoku.db')], { input: sql });

const address = '/api/project/bench-org/bench-prj/documents/register';
const cookie = `vanoku_session=${token}`;
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const line = (label, values, goal) => {
  const m = median(values);
  console.log(`${label.padEnd(58)} ${m.toFixed(0).padStart(6)} ms median, ${Math.max(...values).toFixed(0)} ms slowest of ${values.length}   goal < ${goal} ms: ${m < goal ? 'met' : 'MISSED'}`);
  return m < goal;
};

// The route data, read whole.
const routeTimes = [];
let check = null;
for (let run = 0; run < ROUTE_RUNS + 2; run++) {
  const t0 = performance.now();
  const res = await fetch(`${origin}${address}`, { headers: { cookie } });
  const text = await res.text();
  const elapsed = performance.now() - t0;
  if (!res.ok) throw new Error(`the register answered ${res.status}: ${text.slice(0, 300)}`);
  if (run >= 2) routeTimes.push(elapsed); // two warm-up reads first
  check ??= JSON.parse(text);
}
// Every revision is listed once, each chain's latest marked; the page lists those latest ones.
const all = check.documents.allDocuments.length;
const latest = check.documents.allDocuments.filter((r) => !r.isOlderRevision).length;
if (latest !== CHAINS || all !== DOCUMENTS) throw new Error(`the register listed ${latest} chains and ${all} documents`);
console.log(`register of ${all} documents in ${latest} chains on SQLite; route data ${(JSON.stringify(check).length / 1e6).toFixed(1)} MB`);
let met = line('register route data (GET, read whole)', routeTimes, ROUTE_GOAL_MS);

// The register page in Chromium: from the route data's last byte to the frame with the register's rows.
const browser = await chromium.launch({ executablePath: '/usr/bin/chromium', args: ['--no-sandbox', '--disable-gpu'] });
try {
  const context = await browser.newContext({ viewport: { width: 1600, height: 1000 } });
  await context.addCookies([{ name: 'vanoku_session', value: token, url: origin }]);
  await context.addInitScript(() => {
    const rows = () => document.querySelector('[data-testid="data-table"] tbody tr');
    new MutationObserver(() => {
      if (window.__registerPainted !== undefined || !rows()) return;
      window.__registerPainted = null;
      requestAnimationFrame(() => requestAnimationFrame(() => (window.__registerPainted = performance.now())));
    }).observe(document, { childList: true, subtree: true });
  });
  const page = await context.newPage();
  const paintTimes = [];
  for (let run = 0; run < PAINT_RUNS + 1; run++) {
    await page.goto(`${origin}/bench-org/bench-prj/documents/register`);
    await page.waitForFunction(() => typeof window.__registerPainted === 'number', null, { timeout: 120_000 });
    const { painted, arrived } = await page.evaluate((part) => ({
      painted: window.__registerPainted,
      arrived: performance.getEntriesByType('resource').find((e) => e.name.includes(part))?.responseEnd ?? NaN,
    }), address);
    if (!Number.isFinite(arrived)) throw new Error('the page did not read the register route data');
    const shown = await page.locator('[data-testid="data-table"] tbody tr').count();
    if (shown === 0) throw new Error('the register shows no rows');
    if (run >= 1) paintTimes.push(painted - arrived); // a warm-up load first
  }
  met = line('register painted after its data arrived (Chromium)', paintTimes, PAINT_GOAL_MS) && met;
} finally {
  await browser.close();
}
process.exit(met ? 0 : 1);
