import { defineConfig } from '@playwright/test';
import { servicePort } from './support/paths';

// Browser tests run in Debian's Chromium against the real service on a fresh SQLite database;
// desktop tests drive the real vanoku window through WebKitWebDriver (they start their own programs).
export default defineConfig({
  timeout: 60_000,
  expect: { timeout: 10_000 },
  fullyParallel: false,
  workers: 1,
  retries: 0,
  globalSetup: './support/global-setup.ts',
  projects: [
    {
      name: 'browser',
      testDir: './browser',
      use: {
        baseURL: `http://127.0.0.1:${servicePort}`,
        browserName: 'chromium',
        launchOptions: {
          executablePath: '/usr/bin/chromium',
          args: [
            '--no-sandbox',
            '--disable-gpu',
            '--disable-quic',
            '--no-first-run',
            '--disable-background-networking',
            '--disable-component-update',
            '--disable-sync',
            '--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE 127.0.0.1, EXCLUDE localhost',
          ],
        },
      },
    },
    {
      name: 'desktop',
      testDir: './desktop',
      timeout: 120_000,
    },
  ],
});
