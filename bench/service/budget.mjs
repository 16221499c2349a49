// The project budget of a project with 20,000 line items over 2,000 budget codes (500 cost codes in two
// levels × 4 cost types), on SQLite: the budget's route data with its roll-up (goal: under 300 ms), in
// Chromium the time from the route data's last byte to the budget painted (goal: under 1 s), and the
// repaint after a cost-code level is collapsed and expanded again (goal: under 50 ms).
// Prints the median of the runs with the slowest, against each goal; exits 1 when a goal is missed.
//   node bench/service/budget.mjs <service binary> <ui build dir> [port]
import { execFileSync, spawn } from 'node:child_process';
import { createHash, randomBytes } from 'node:crypto';
import { mkdtempSync, rmSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import path from 'node:path';

const require = createRequire(import.meta.url);
const { chromium } = require('playwright-core');

const [bin, uiDir, port = '18993'] = process.argv.slice(2);
const PARENTS = 50;
const CHILDREN = 10; // leaf cost codes per parent
const TYPES = ['LAB', 'MAT', 'PLT', 'SUB'];
const LINES = 10; // per budget code
const CODES = PARENTS * CHILDREN * TYPES.length;
const ROUTE_GOAL_MS = 300;
const PAINT_GOAL_MS = 1_000;
const EXPAND_GOAL_MS = 50;
const ROUTE_RUNS = 9;
const PAINT_RUNS = 5;

const work = mkdtempSync(path.join(tmpdir(), 'vanoku-bench-budget-'));
const origin = `http://127.0.0.1:${port}`;
const service = spawn(bin, ['--listen', `127.0.0.1:${port}`, '--data-dir', work, '--ui-dir', uiDir, '--public-web-url', origin], { stdio: ['ignore', 'ignore', 'ignore'] });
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

// A signed-in owner of an organisation and its project, the catalogues switched on in the project, and
// the budget: every leaf code with every type, each with ten original lines.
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
${TYPES.map((t) => `INSERT INTO cost_types (id, organisation_id, code, name, created_at, updated_at) VALUES ('bench-t-${t}', 'bench-org', '${t}', 'Type ${t}', '${now}', '${now}');`).join('\n')}
CREATE TEMP TABLE p AS WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM c WHERE i < ${PARENTS}) SELECT i FROM c;
CREATE TEMP TABLE k AS WITH RECURSIVE c(j) AS (SELECT 1 UNION ALL SELECT j + 1 FROM c WHERE j < ${CHILDREN}) SELECT j FROM c;
CREATE TEMP TABLE l AS WITH RECURSIVE c(m) AS (SELECT 1 UNION ALL SELECT m + 1 FROM c WHERE m < ${LINES}) SELECT m FROM c;
INSERT INTO cost_codes (id, organisation_id, code, name, level, sort_order, created_at, updated_at)
  SELECT 'bench-c' || i, 'bench-org', printf('%02d', i), 'Trade ' || i, 1, i * 100, '${now}', '${now}' FROM p;
INSERT INTO cost_codes (id, organisation_id, parent_cost_code_id, code, name, level, sort_order, created_at, updated_at)
  SELECT 'bench-c' || i || '-' || j, 'bench-org', 'bench-c' || i, printf('%02d.%02d', i, j * 10), 'Work package ' || i || '.' || j, 2,
         i * 100 + j, '${now}', '${now}' FROM p, k;
INSERT INTO budget_catalogue_activations (project_id, kind, entry_id, is_active) SELECT 'bench-prj', 'cost-code', id, 1 FROM cost_codes;
INSERT INTO budget_catalogue_activations (project_id, kind, entry_id, is_active) SELECT 'bench-prj', 'cost-type', id, 1 FROM cost_types;
INSERT INTO budgets (id, organisation_id, project_id, budget_code, cost_code_id, cost_type_id, description, currency,
    original_cents, is_forecast_auto, created_at, updated_at)
  SELECT 'bench-b-' || c.id || '-' || t.code, 'bench-org', 'bench-prj', c.code || '-' || t.code, c.id, t.id,
         c.name || ' - ' || t.name, 'AUD', 0, 1, '${now}', '${now}'
  FROM cost_codes c, cost_types t WHERE c.level = 2;
INSERT INTO budget_line_items (id, budget_id, line_type, description, quantity_e4, unit, rate_e4, total_cents, sort_order, created_at)
  SELECT b.id || '-' || m, b.id, 'original', 'Line ' || m || ' of ' || b.budget_code, 10000 * m, 'item', 1234567 * m,
         (1234567 * m * m + 50) / 100, m, '${now}'
  FROM budgets b, l;
COMMIT;
`;
execFileSync('sqlite3', [path.join(work, 'vanoku.db')], { input: sql });

const address = '/api/project/bench-org/bench-prj/contracts/budget';
const cookie = `vanoku_session=${token}`;
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const line = (label, values, goal) => {
  const m = median(values);
  console.log(`${label.padEnd(58)} ${m.toFixed(1).padStart(7)} ms median, ${Math.max(...values).toFixed(1)} ms slowest of ${values.length}   goal < ${goal} ms: ${m < goal ? 'met' : 'MISSED'}`);
  return m < goal;
};

const routeTimes = [];
let check = null;
for (let run = 0; run < ROUTE_RUNS + 2; run++) {
  const t0 = performance.now();
  const res = await fetch(`${origin}${address}`, { headers: { cookie } });
  const text = await res.text();
  const elapsed = performance.now() - t0;
  if (!res.ok) throw new Error(`the budget answered ${res.status}: ${text.slice(0, 300)}`);
  if (run >= 2) routeTimes.push(elapsed);
  check ??= JSON.parse(text);
}
const rows = check.budgetData.budgetRows;
const items = rows.reduce((n, r) => n + r.originalLineItems.length, 0);
if (rows.length !== CODES || items !== CODES * LINES) throw new Error(`the budget listed ${rows.length} codes and ${items} line items`);
console.log(`budget of ${items} line items over ${rows.length} budget codes on SQLite; route data ${(JSON.stringify(check).length / 1e6).toFixed(1)} MB`);
let met = line('budget route data with its roll-up (GET, read whole)', routeTimes, ROUTE_GOAL_MS);

const browser = await chromium.launch({ executablePath: '/usr/bin/chromium', args: ['--no-sandbox', '--disable-gpu'] });
try {
  const context = await browser.newContext({ viewport: { width: 1600, height: 1000 } });
  await context.addCookies([{ name: 'vanoku_session', value: token, url: origin }]);
  await context.addInitScript(() => {
    const rows = () => document.querySelector('[data-testid="data-table"] [data-testid="budget-row"]');
    new MutationObserver(() => {
      if (window.__budgetPainted !== undefined || !rows()) return;
      window.__budgetPainted = null;
      requestAnimationFrame(() => requestAnimationFrame(() => (window.__budgetPainted = performance.now())));
    }).observe(document, { childList: true, subtree: true });
  });
  const page = await context.newPage();
  const paintTimes = [];
  for (let run = 0; run < PAINT_RUNS + 1; run++) {
    await page.goto(`${origin}/bench-org/bench-prj/contracts/budget`);
    await page.waitForFunction(() => typeof window.__budgetPainted === 'number', null, { timeout: 120_000 });
    const { painted, arrived } = await page.evaluate((part) => ({
      painted: window.__budgetPainted,
      arrived: performance.getEntriesByType('resource').find((e) => e.name.includes(part))?.responseEnd ?? NaN,
    }), address);
    if (!Number.isFinite(arrived)) throw new Error('the page did not read the budget route data');
    if (run >= 1) paintTimes.push(painted - arrived);
  }
  met = line('budget painted after its data arrived (Chromium)', paintTimes, PAINT_GOAL_MS) && met;

  // A cost-code level collapsed and expanded again: from the click to the frame after it.
  const expandTimes = [];
  const group = page.getByTestId('group-row').first().getByRole('button');
  for (let run = 0; run < 2 * (PAINT_RUNS + 1); run++) {
    const elapsed = await group.evaluate((button) => new Promise((resolve) => {
      const t0 = performance.now();
      button.click();
      requestAnimationFrame(() => requestAnimationFrame(() => resolve(performance.now() - t0)));
    }));
    if (run >= 2) expandTimes.push(elapsed);
  }
  met = line('a cost-code level collapsed or expanded, repainted', expandTimes, EXPAND_GOAL_MS) && met;
} finally {
  await browser.close();
}
process.exit(met ? 0 : 1);
