// A long inspection on site: one of 500 items opens under a second, and answering an item shows it saved
// under 100 ms. In Chromium against the real service with the demo data (seed-demo, SQLite): a template of
// 500 items in ten sections is started as an inspection of the demo project; the page is opened as a fresh
// load (after one warm-up load) until its last item is painted; then items spread over the list are answered
// one by one, each timed inside the page from the click until the item reads as saved (the service's reply
// confirmed it) and two frames have been drawn. Prints the medians.
//   node inspection.mjs <service binary> <ui build dir>
import { createRequire } from 'node:module';
import { startDemoService } from './demo-service.mjs';
import { median } from './static-ui.mjs';

const require = createRequire(import.meta.url);
const { chromium } = require('playwright-core');

const [binary, uiDir] = process.argv.slice(2);
const OPEN_GOAL_MS = 1000;
const ANSWER_GOAL_MS = 100;
const SECTIONS = 10;
const ITEMS_PER_SECTION = 50;
const OPENS = 3;
const ANSWERS = 9;

const { origin, email, password, sql, organisationId, projectId, stop } = await startDemoService(binary, uiDir, 'inspection');


const browser = await chromium.launch({ executablePath: '/usr/bin/chromium', args: ['--no-sandbox', '--disable-gpu'] });
let failed = false;
const results = [];
try {
  const context = await browser.newContext();
  const api = context.request;
  const call = async (method, address, data) => {
    const res = await api.fetch(origin + address, { method, data });
    if (!res.ok()) throw new Error(`${method} ${address} answered ${res.status()}: ${await res.text()}`);
    return res.json();
  };
  await call('POST', '/api/auth/login', { email, password, returnTo: '/' });

  // The long checklist: ten sections of fifty pass/fail items.
  const category = (await call('POST', `/api/inspections/${organisationId}/categories`, { name: 'Bench', colour: '#3b82f6' })).data.id;
  const sections = Array.from({ length: SECTIONS }, (_, s) => ({
    name: `Section ${s + 1}`,
    items: Array.from({ length: ITEMS_PER_SECTION }, (_, i) => ({ label: `Check ${s + 1}.${i + 1}`, type: 'pass_fail' })),
  }));
  const template = (await call('POST', `/api/inspections/${organisationId}/templates`, { name: 'Long checklist', categoryId: category, sections })).data.id;
  await call('POST', `/api/inspections/${organisationId}/${projectId}/categories/activate`, { categoryId: category, isActive: true });
  const started = await call('POST', `/api/inspections/${organisationId}/${projectId}/inspections`, { templateId: template, locationId: null });
  if (started.data.itemCount !== SECTIONS * ITEMS_PER_SECTION) throw new Error(`the inspection has ${started.data.itemCount} items`);
  const address = `${origin}/${organisationId}/${projectId}/inspections/${started.data.inspectionId}`;
  const last = `Check ${SECTIONS}.${ITEMS_PER_SECTION}`;

  const page = await context.newPage();
  /** Milliseconds from the navigation's start until the last item is in the page and two frames are drawn. */
  async function open() {
    await page.goto(address, { waitUntil: 'commit' });
    await page.waitForFunction((label) => document.querySelector(`article[aria-label="${label}"]`) !== null, last, { polling: 'raf', timeout: 30_000 });
    return page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(() => r(performance.now())))));
  }
  await open(); // warm-up: the page's scripts in the cache
  const opens = [];
  for (let i = 0; i < OPENS; i++) opens.push(await open());
  results.push(['open an inspection of 500 items', median(opens), OPEN_GOAL_MS]);

  /** Inside the page: click the item's "Pass", wait until the item reads as saved, then two frames. */
  const answer = (label) =>
    page.evaluate(
      (wanted) =>
        new Promise((resolve, reject) => {
          const article = document.querySelector(`article[aria-label="${wanted}"]`);
          const button = [...article.querySelectorAll('button')].find((b) => b.textContent.trim() === 'Pass');
          const t0 = performance.now();
          const done = () => requestAnimationFrame(() => requestAnimationFrame(() => resolve(performance.now() - t0)));
          const saved = () => article.isConnected && article.dataset.saved === 'true' && button.getAttribute('aria-pressed') === 'true';
          const watch = new MutationObserver(() => {
            if (!saved()) return;
            watch.disconnect();
            clearTimeout(limit);
            done();
          });
          const limit = setTimeout(() => {
            watch.disconnect();
            reject(new Error(`"${wanted}" did not read as saved`));
          }, 30_000);
          watch.observe(article, { attributes: true, subtree: true, attributeFilter: ['data-saved', 'aria-pressed'] });
          button.click();
        }),
      label,
    );
  const answers = [];
  for (let i = 0; i < ANSWERS; i++) {
    const s = 1 + Math.floor((i * SECTIONS) / ANSWERS);
    const n = 1 + ((i * 17) % ITEMS_PER_SECTION);
    answers.push(await answer(`Check ${s}.${n}`));
  }
  results.push(['answer one item, click to saved', median(answers), ANSWER_GOAL_MS]);
  // The answers were saved, not only shown.
  const saved = await call('GET', `/api/inspections/${organisationId}/${projectId}/inspections/${started.data.inspectionId}`);
  const passed = saved.items.filter((i) => i.result === 'pass').length;
  if (passed !== ANSWERS) throw new Error(`the service holds ${passed} answers of ${ANSWERS}`);
} catch (e) {
  failed = true;
  console.log(`inspection: ${e.message.split('\n')[0]}`);
} finally {
  await browser.close();
  stop();
}

for (const [name, ms, goal] of results) {
  console.log(`inspection ${name}: ${ms.toFixed(0)} ms (goal ${goal} ms, ratio ${(ms / goal).toFixed(2)})`);
  if (ms >= goal) failed = true;
}
process.exitCode = failed ? 1 : 0;
