import { test, expect } from '@playwright/test';
import fs from 'node:fs';
import path from 'node:path';
import { Driver, makeDesktopHome, testHostBinary, type DesktopHome } from '../support/webdriver';

let home: DesktopHome;
let driver: Driver;

test.afterEach(async () => {
  await driver.stop();
  await home.stopPrograms();
  home.remove();
});

test('a file is written only to the path just chosen in the save dialog, once', async () => {
  home = makeDesktopHome();
  const chosen = path.join(home.root, 'Exports', 'register.csv');
  fs.mkdirSync(path.dirname(chosen));
  home.env.VANOKU_TEST_SAVE_ANSWER = chosen;
  driver = await Driver.start(home);
  const session = await driver.launch([], testHostBinary);
  await session.waitForFirstRoute();

  const write = (p: string) =>
    session.execute<string>(
      `return window.__VANOKU__.invoke('fs.write_file', { path: arguments[0], data: btoa('Name,Status\\nSlab pour,Open\\n') })
         .then(() => 'written', (e) => e.message)`,
      p,
    );
  expect(await write(chosen)).toContain('not allowed');
  expect(await session.invoke('dialog.save', { defaultPath: 'register.csv', filters: [{ name: 'CSV', extensions: ['csv'] }] })).toBe(chosen);
  expect(await write(path.join(home.root, 'elsewhere.csv'))).toContain('not allowed');
  expect(await write(chosen)).toBe('written');
  expect(fs.readFileSync(chosen, 'utf8')).toBe('Name,Status\nSlab pour,Open\n');
  expect(await write(chosen)).toContain('not allowed');
  expect(fs.existsSync(path.join(home.root, 'elsewhere.csv'))).toBe(false);
  await session.end();
});
