// The register table with 100,000 rows of ten columns in Chromium (the test build's claims register):
// time from a filter change to the first page painted, a sort of one column, and the value list of
// "Add Filter" (facet computation and its list). Goal: under 100 ms each; prints the median of 5 runs
// (and the first sort of a column on its own).
import { createRequire } from 'node:module';
import { median, serveBuild, timed } from './static-ui.mjs';

const require = createRequire(import.meta.url);
const { chromium } = require('playwright-core');

const [buildDir, rows = '100000'] = process.argv.slice(2);
const GOAL_MS = 100;
const RUNS = 5;

const { origin, close } = await serveBuild(buildDir);

const browser = await chromium.launch({ executablePath: '/usr/bin/chromium', args: ['--no-sandbox', '--disable-gpu'] });
const results = {};
try {
  const page = await browser.newPage();
  await page.goto(`${origin}/test-pages/data-table?rows=${rows}`);
  await page.getByText(`0 of ${Number(rows)} row(s) selected.`).waitFor({ timeout: 60_000 });
  const table = page.getByTestId('data-table');

  // Filter change: choosing a value in the open value list of "Status", then taking it away again.
  await table.getByRole('button', { name: '+ Add Filter' }).click();
  await page.getByRole('option', { name: 'Status', exact: true }).click();
  const filter = [];
  for (let i = 0; i < RUNS * 2; i++) {
    filter.push(
      await timed(page, async () => {
        [...document.querySelectorAll('[role="option"]')].find((o) => o.textContent.trim().startsWith('Approved')).click();
      }),
    );
  }
  results['filter change to first page painted'] = median(filter);
  await page.keyboard.press('Escape');

  // Sort of one column: the text column "Title" (ascending, descending, none).
  const sort = [];
  for (let i = 0; i < RUNS; i++) {
    sort.push(
      await timed(page, async () => {
        [...document.querySelectorAll('thead button')].find((b) => b.textContent.trim().startsWith('Title')).click();
      }),
    );
  }
  // The first sort of a column works out its order; later ones (other direction, other filters) reuse it.
  results['first sort of a text column'] = sort[0];
  results['sort of one text column'] = median(sort);

  // Facets for "Add Filter": the value list of "Reference", one value per row.
  const facets = [];
  for (let i = 0; i < RUNS; i++) {
    await table.getByRole('button', { name: '+ Add Filter' }).click();
    facets.push(
      await timed(page, async () => {
        [...document.querySelectorAll('[role="option"]')].find((o) => o.textContent.trim() === 'Reference').click();
      }),
    );
    await page.getByPlaceholder('Search values...').waitFor();
    await page.keyboard.press('Escape');
  }
  results['facets of a column with a value per row'] = median(facets);
} finally {
  await browser.close();
  close();
}

let worst = 0;
for (const [name, ms] of Object.entries(results)) {
  console.log(`table, ${rows} rows: ${name}: ${ms.toFixed(1)} ms (goal ${GOAL_MS} ms, ratio ${(ms / GOAL_MS).toFixed(2)})`);
  worst = Math.max(worst, ms);
}
process.exitCode = worst < GOAL_MS ? 0 : 1;
