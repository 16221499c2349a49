// Every page under a second: the time from navigation to the page's data painted, in Chromium against the
// real service with the demo data (seed-demo, SQLite). Each page is opened as a fresh load of its address
// after one warm-up load; the time runs from the navigation's start until the text its data brings is in
// the content and two frames have been drawn. Prints the median of 3 loads per page and the slowest page.
//   node pages.mjs <service binary> <ui build dir>
import { createRequire } from 'node:module';
import { startDemoService } from './demo-service.mjs';
import { median } from './static-ui.mjs';

const require = createRequire(import.meta.url);
const { chromium } = require('playwright-core');

const [binary, uiDir] = process.argv.slice(2);
const GOAL_MS = 1000;
const RUNS = 3;

const { origin, email, password, sql, organisationId, projectId, stop } = await startDemoService(binary, uiDir, 'pages');
const meetingId = sql(`SELECT id FROM meetings WHERE project_id = '${projectId}' ORDER BY meeting_number LIMIT 1`);
const meetingTitle = sql(`SELECT title FROM meetings WHERE id = '${meetingId}'`);
const programId = sql(`SELECT id FROM programs WHERE project_id = '${projectId}' ORDER BY created_at LIMIT 1`);
const variedContractId = sql(`SELECT contract_id FROM contract_variation WHERE title = 'Additional feature lighting to lobby'`);

const project = `/${organisationId}/${projectId}`;
// [page, address, a text the page's data brings into the content]
const pages = [
  ['dashboard', '/dashboard', 'Signed in as Demo User'],
  ['project dashboard', `${project}/dashboard`, 'Harbourside Apartments'],
  ['meetings register', `${project}/meetings`, 'Client progress'],
  ['a meeting', `${project}/meetings/${meetingId}`, meetingTitle],
  ['meeting actions', `${project}/meetings/actions`, 'Variation 012'],
  ['distribution groups', `${project}/directory/distribution-groups`, 'Create your first distribution group'],
  ['project people', `${project}/directory/people`, 'Demo User'],
  ['project permissions', `${project}/permissions`, 'Dana Reyes'],
  ['organisation permissions', `/${organisationId}/permissions`, 'Tom Becker'],
  ['document register', `${project}/documents/register`, 'Cover Sheet and Drawing Index'],
  ['mail inbox', `${project}/mail`, 'Stormwater pit levels at grid C4'],
  ['contracts register', `${project}/contracts/register`, 'Coastal Electrical Pty Ltd'],
  ['variations of a contract', `${project}/contracts/${variedContractId}/variations`, 'Additional feature lighting to lobby'],
  ['programs', `${project}/program`, 'Construction'],
  ['a program', `${project}/program/${programId}`, 'Site establishment'],
  ['cashflow', `${project}/program/cashflow`, 'Running Balance (cumulative)'],
];

/** Milliseconds from the navigation's start until `text` is in the content and two frames are drawn. */
async function load(page, address, text) {
  await page.goto(origin + address, { waitUntil: 'commit' });
  const handle = await page.waitForFunction(
    (wanted) => {
      const main = document.querySelector('[data-testid="content"]');
      return main && main.innerText.includes(wanted) ? performance.now() : false;
    },
    text,
    { polling: 'raf', timeout: 30_000 },
  );
  await handle.jsonValue();
  return page.evaluate(
    () => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(() => r(performance.now())))),
  );
}

const browser = await chromium.launch({ executablePath: '/usr/bin/chromium', args: ['--no-sandbox', '--disable-gpu'] });
const results = [];
let failed = false;
try {
  const context = await browser.newContext();
  const signedIn = await context.request.post(`${origin}/api/auth/login`, { data: { email, password, returnTo: '/' } });
  if (!signedIn.ok()) throw new Error(`the demo account could not sign in: ${await signedIn.text()}`);
  const page = await context.newPage();
  for (const [name, address, text] of pages) {
    try {
      await load(page, address, text); // warm-up: the page's scripts in the cache
      const times = [];
      for (let i = 0; i < RUNS; i++) times.push(await load(page, address, text));
      results.push([name, median(times)]);
    } catch (e) {
      failed = true;
      const shown = await page.evaluate(() => document.querySelector('[data-testid="content"]')?.innerText ?? '').catch(() => '');
      console.log(`pages: ${name} (${address}): its data ("${text}") was not painted: ${e.message.split('\n')[0]}`);
      console.log(`  the content shows: ${shown.replace(/\s+/g, ' ').slice(0, 400)}`);
    }
  }
} finally {
  await browser.close();
  stop();
}

for (const [name, ms] of results)
  console.log(`page ${name}: navigation to data painted ${ms.toFixed(0)} ms (goal ${GOAL_MS} ms, ratio ${(ms / GOAL_MS).toFixed(2)})`);
const slowest = results.reduce((a, b) => (b[1] > a[1] ? b : a), ['none', 0]);
console.log(`pages: slowest is ${slowest[0]} at ${slowest[1].toFixed(0)} ms (goal ${GOAL_MS} ms)`);
process.exitCode = failed || slowest[1] >= GOAL_MS ? 1 : 0;
