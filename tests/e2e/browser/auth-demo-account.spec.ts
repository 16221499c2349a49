// The demo account a newcomer is given: what seed-demo prints signs in through the real login form.
import { expect, test } from '@playwright/test';
import { execFileSync } from 'node:child_process';
import { serviceBinary } from '../support/paths';
import { startService, type RunningService } from '../support/service';

let service: RunningService;
test.beforeAll(async () => {
  service = await startService();
});
test.afterAll(() => service?.stop());

/** Runs seed-demo against the service's database and reads the sign-in it printed. */
function seedDemo(): { email: string; password: string } {
  const printed = execFileSync(serviceBinary, ['seed-demo', '--data-dir', service.dataDir]).toString();
  const email = /e-mail: +(\S+)/.exec(printed)?.[1];
  const password = /password: +(\S+)/.exec(printed)?.[1];
  if (!email || !password) throw new Error(`seed-demo printed no sign-in:\n${printed}`);
  return { email, password };
}

// Each run gives a new random password; several runs make a password the form would refuse show up.
test('every password seed-demo prints signs in on the login form and lands on the dashboard', async ({ browser }) => {
  test.setTimeout(120_000);
  const seen = new Set<string>();
  for (let run = 0; run < 5; run++) {
    const { email, password } = seedDemo();
    seen.add(password);
    const context = await browser.newContext({ baseURL: service.origin });
    const page = await context.newPage();
    await page.goto('/auth');
    await page.getByLabel('Email').fill(email);
    await page.getByLabel('Password', { exact: true }).fill(password);
    await page.getByRole('button', { name: 'Log in' }).click();
    await expect(page, `the password ${password}`).toHaveURL(/\/dashboard$/);
    await expect(page.getByRole('heading', { name: 'Dashboard' })).toBeVisible();
    await expect(page.getByText('Signed in as Demo User')).toBeVisible();
    await context.close();
  }
  expect(seen.size).toBe(5);
});
