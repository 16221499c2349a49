import { test, expect } from '@playwright/test';
import fs from 'node:fs';
import path from 'node:path';
import { useDesktop } from '../support/desktop';
import { testHostBinary, type Session } from '../support/webdriver';

const chosenIn = (root: string) => path.join(root, 'Exports', 'register.csv');

/** Writes a small CSV through the host to a path; answers 'written' or the refusal. */
function writer(session: Session) {
  return (p: string) =>
    session.execute<string>(
      `return window.__VANOKU__.invoke('fs.write_file', { path: arguments[0], data: btoa('Name,Status\\nSlab pour,Open\\n') })
         .then(() => 'written', (e) => e.message)`,
      p,
    );
}

test.describe('a path chosen in the save dialog', () => {
  const desk = useDesktop({
    prepare: (home) => {
      fs.mkdirSync(path.dirname(chosenIn(home.root)));
      home.env.VANOKU_TEST_SAVE_ANSWER = chosenIn(home.root);
    },
  });

  test('a file is written only to the path just chosen in the save dialog, once', async () => {
    const chosen = chosenIn(desk.home.root);
    const session = await desk.driver.launch([], testHostBinary);
    await session.waitForFirstRoute();

    const write = writer(session);
    expect(await write(chosen)).toContain('not allowed');
    expect(await session.invoke('dialog.save', { defaultPath: 'register.csv', filters: [{ name: 'CSV', extensions: ['csv'] }] })).toBe(chosen);
    expect(await write(path.join(desk.home.root, 'elsewhere.csv'))).toContain('not allowed');
    expect(await write(chosen)).toBe('written');
    expect(fs.readFileSync(chosen, 'utf8')).toBe('Name,Status\nSlab pour,Open\n');
    expect(await write(chosen)).toContain('not allowed');
    expect(fs.existsSync(path.join(desk.home.root, 'elsewhere.csv'))).toBe(false);
    await session.end();
  });
});

test.describe('a cancelled save dialog', () => {
  const desk = useDesktop();

  test('admits no path, so nothing is written', async () => {
    const session = await desk.driver.launch([], testHostBinary);
    await session.waitForFirstRoute();
    expect(await session.invoke('dialog.save', { defaultPath: 'register.csv', filters: [] })).toBeNull();
    const proposed = path.join(desk.home.root, 'register.csv');
    expect(await writer(session)(proposed)).toContain('not allowed');
    expect(fs.existsSync(proposed)).toBe(false);
    await session.end();
  });
});
