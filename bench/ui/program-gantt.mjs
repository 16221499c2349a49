// The program screen's Gantt chart scrolling a 10,000-task program in Chromium (the test build's
// program-gantt page): the chart is scrolled down by 3 rows and across by 8 pixels on every frame for
// 3 seconds, and the frames painted per second are counted (goal: 60, whatever the display allows).
// Prints the rate, the ratio and the load average.
import { loadavg } from 'node:os';
import { createRequire } from 'node:module';
import { serveBuild } from './static-ui.mjs';

const require = createRequire(import.meta.url);
const { chromium } = require('playwright-core');

const [buildDir, tasks = '10000'] = process.argv.slice(2);
const GOAL_FPS = 60;
const SECONDS = 3;

const { origin, close } = await serveBuild(buildDir);
const browser = await chromium.launch({ executablePath: '/usr/bin/chromium', args: ['--no-sandbox', '--disable-gpu'] });
let failed = false;
let line = '';
try {
  const page = await browser.newPage({ viewport: { width: 1600, height: 1000 } });
  await page.goto(`${origin}/test-pages/program-gantt?tasks=${tasks}`);
  await page.getByTestId('program-status').filter({ hasText: /critical/ }).waitFor({ timeout: 60_000 });
  await page.waitForFunction(() => document.querySelectorAll('[data-task-row]').length > 0, null, { timeout: 60_000 });
  const rows = await page.evaluate(() => document.querySelector('[data-testid="program-status"]').textContent);
  const measured = await page.evaluate(async (seconds) => {
    const scroller = document.querySelector('[data-testid="program-scroller"]');
    const frame = () => new Promise((r) => requestAnimationFrame(r));
    await frame();
    let frames = 0;
    const t0 = performance.now();
    while (performance.now() - t0 < seconds * 1000) {
      scroller.scrollTop += 90;
      scroller.scrollLeft += 8;
      await frame();
      frames++;
    }
    const elapsed = performance.now() - t0;
    return { fps: (frames * 1000) / elapsed, top: scroller.scrollTop, drawnRows: document.querySelectorAll('[data-task-row]').length };
  }, SECONDS);
  if (measured.top === 0) throw new Error('the chart did not scroll');
  const load = loadavg().map((l) => l.toFixed(2)).join(' ');
  line = `program gantt, ${rows.split('·')[0].trim()}: scrolling ${measured.fps.toFixed(1)} frames per second (goal ${GOAL_FPS}, ratio ${(GOAL_FPS / measured.fps).toFixed(2)}; ${measured.drawnRows} rows in the DOM; load average ${load})`;
  if (measured.fps < GOAL_FPS * 0.95) failed = true;
} catch (e) {
  failed = true;
  console.log(`program gantt: ${e.message.split('\n')[0]}`, process.env.BENCH_DEBUG ? e.stack : '');
} finally {
  await browser.close();
  close();
}
if (line) console.log(line);
process.exitCode = failed ? 1 : 0;
