// The schedule of values editor with 5,000 rows in Chromium (the test build's schedule page):
//  - one rate edited: the page's work from the typed value to the line total, the section subtotal and the
//    grand total repainted (goal: one frame, 16 ms), median of 9 edits of rows spread over the visible list.
//    The value is typed at the start of a frame and the frame's end is taken once it has been painted, so
//    what is timed is the editor's script and the frame's style, layout and paint, not the wait for the
//    frame's turn on the display's clock (up to a whole frame whatever the page does; measured for an
//    empty change and printed beside it, with the time to the next frame after the paint);
//  - a 5,000-row .xlsx (the editor's own export of the schedule) imported: from choosing the file to the
//    imported rows shown with their total (goal: 2 s), median of 3 imports.
// Prints the medians and the load average.
import { loadavg } from 'node:os';
import { createRequire } from 'node:module';
import { readFile } from 'node:fs/promises';
import { median, serveBuild, timed } from './static-ui.mjs';

/**
 * Runs `act` (a function, serialised) at the start of a frame and measures until that frame has been
 * painted: the page's own work for the change (script, then style, layout and paint), without the wait
 * for the frame.
 */
function frameWork(page, act, arg) {
  return page.evaluate(
    ([source, a]) => {
      const run = new Function(`return (${source})`)();
      return new Promise((resolve) => {
        requestAnimationFrame(() => {
          const t0 = performance.now();
          // A message posted now is handled after this frame's rendering.
          const channel = new MessageChannel();
          channel.port1.onmessage = () => resolve(performance.now() - t0);
          run(a);
          channel.port2.postMessage(null);
        });
      });
    },
    [act.toString(), arg ?? null],
  );
}

const require = createRequire(import.meta.url);
const { chromium } = require('playwright-core');

const [buildDir, rows = '5000'] = process.argv.slice(2);
const EDIT_GOAL_MS = 16;
const IMPORT_GOAL_MS = 2000;
const EDITS = 9;
const IMPORTS = 3;

const { origin, close } = await serveBuild(buildDir);
const browser = await chromium.launch({ executablePath: '/usr/bin/chromium', args: ['--no-sandbox', '--disable-gpu'] });
const results = [];
let failed = false;
try {
  const page = await browser.newPage({ viewport: { width: 1600, height: 1000 } });
  await page.goto(`${origin}/test-pages/schedule?rows=${rows}`);
  const total = page.getByTestId('schedule-total');
  await total.waitFor({ timeout: 60_000 });

  // One rate edited: the row opens for editing first (not timed), then the typed value is timed to the
  // repainted totals, which must have changed.
  const edits = [];
  const nextFrames = [];
  const empty = [];
  for (let i = 0; i < EDITS; i++) {
    const row = page.locator(`tbody tr[data-row-id="i-${3 + i * 4}"]`);
    await row.getByRole('button', { name: /^\d+\.\d+ Line \d+$/ }).click();
    const input = row.getByLabel('Rate');
    await input.waitFor();
    const type = (value) => {
      const input = document.querySelector('input[aria-label="Rate"]');
      input.value = value;
      input.dispatchEvent(new Event('input', { bubbles: true }));
    };
    for (const [times, measure, value] of [[edits, frameWork, `${1234 + i}.5678`], [nextFrames, timed, `${2234 + i}.5678`]]) {
      const before = await total.textContent();
      times.push(await measure(page, type, value));
      if ((await total.textContent()) === before) throw new Error('the grand total did not change after a rate was edited');
    }
    empty.push(await frameWork(page, () => {}));
    await input.press('Enter');
    await input.waitFor({ state: 'detached' });
  }
  results.push(['edit one rate, totals repainted (the frame\'s work)', median(edits), EDIT_GOAL_MS]);
  results.push(['  the same, a frame with no change', median(empty), null]);
  results.push(['  the same, to the next frame after the paint (with the wait for the frame)', median(nextFrames), null]);

  // The 5,000-row workbook: the editor's own export of the schedule.
  const [download] = await Promise.all([page.waitForEvent('download'), page.getByRole('button', { name: 'Export to Excel' }).click()]);
  const bytes = await readFile(await download.path());
  const exportedTotal = await total.textContent();
  const imports = [];
  for (let i = 0; i < IMPORTS; i++) {
    await page.getByRole('button', { name: 'Import from Excel' }).click();
    const dialog = page.getByRole('dialog', { name: 'Import Schedule of Values' });
    const t0 = performance.now();
    await dialog.getByLabel('Spreadsheet file').setInputFiles({ name: 'schedule.xlsx', mimeType: 'application/octet-stream', buffer: bytes });
    await dialog.getByRole('button', { name: /^Import \d+ items$/ }).and(page.locator(':enabled')).click({ timeout: 30_000 });
    await dialog.waitFor({ state: 'detached', timeout: 30_000 });
    await page.waitForFunction(() => document.querySelector('[data-testid="schedule-total"]') !== null);
    imports.push(performance.now() - t0);
    if ((await total.textContent()) !== exportedTotal) throw new Error(`the imported schedule totals ${await total.textContent()}, exported ${exportedTotal}`);
  }
  results.push(['import a 5,000-row .xlsx, file to rows shown', median(imports), IMPORT_GOAL_MS]);
} catch (e) {
  failed = true;
  console.log(`schedule: ${e.message.split('\n')[0]}`, process.env.BENCH_DEBUG ? e.stack : '');
} finally {
  await browser.close();
  close();
}

const load = loadavg().map((l) => l.toFixed(2)).join(' ');
for (const [name, ms, goal] of results) {
  if (goal === null) {
    console.log(`schedule, ${rows} rows: ${name}: ${ms.toFixed(1)} ms (load average ${load})`);
    continue;
  }
  console.log(`schedule, ${rows} rows: ${name}: ${ms.toFixed(1)} ms (goal ${goal} ms, ratio ${(ms / goal).toFixed(2)}; load average ${load})`);
  if (ms >= goal) failed = true;
}
process.exitCode = failed ? 1 : 0;
