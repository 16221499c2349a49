// The program scheduler in Chromium (the test build's program-engine page): 10,000 tasks and 20,000
// links of every kind with lags, on 3 calendars with exceptions, scheduled on the page (goal 150 ms,
// median of 7 runs after one warm-up), and the same through the Web Worker from request to result
// (printed, no goal). Prints the medians, the ratio and the load average.
import { loadavg } from 'node:os';
import { createRequire } from 'node:module';
import { median, serveBuild } from './static-ui.mjs';

const require = createRequire(import.meta.url);
const { chromium } = require('playwright-core');

const [buildDir, tasks = '10000', links = '20000'] = process.argv.slice(2);
const GOAL_MS = 150;
const RUNS = 7;

const { origin, close } = await serveBuild(buildDir);
const browser = await chromium.launch({ executablePath: '/usr/bin/chromium', args: ['--no-sandbox', '--disable-gpu'] });
let failed = false;
const lines = [];
try {
  const page = await browser.newPage();
  await page.goto(`${origin}/test-pages/program-engine?tasks=${tasks}&links=${links}`);
  await page.getByTestId('program-size').waitFor({ timeout: 60_000 });
  await page.waitForFunction(() => 'programEngine' in window);
  const size = await page.evaluate(() => ({ tasks: window.programEngine.tasks, links: window.programEngine.links }));
  const first = await page.evaluate(() => window.programEngine.run());
  if (first.results < Number(tasks)) throw new Error(`only ${first.results} tasks were scheduled`);
  const runs = [];
  for (let i = 0; i < RUNS; i++) runs.push((await page.evaluate(() => window.programEngine.run())).ms);
  const inWorker = [];
  for (let i = 0; i < 3; i++) {
    const r = await page.evaluate(() => window.programEngine.runInWorker());
    if (r.results !== first.results || r.critical !== first.critical) throw new Error('the worker scheduled the program differently');
    inWorker.push(r.ms);
  }
  const load = loadavg().map((l) => l.toFixed(2)).join(' ');
  const ms = median(runs);
  lines.push(`program: schedule ${size.tasks} tasks and ${size.links} links: ${ms.toFixed(1)} ms (goal ${GOAL_MS} ms, ratio ${(ms / GOAL_MS).toFixed(2)}; ${first.critical} critical, ${first.warnings} warnings; load average ${load})`);
  lines.push(`program: the same through the Web Worker, request to result: ${median(inWorker).toFixed(1)} ms (load average ${load})`);
  if (ms >= GOAL_MS) failed = true;
} catch (e) {
  failed = true;
  console.log(`program: ${e.message.split('\n')[0]}`, process.env.BENCH_DEBUG ? e.stack : '');
} finally {
  await browser.close();
  close();
}
for (const line of lines) console.log(line);
process.exitCode = failed ? 1 : 0;
