import { test, expect } from '@playwright/test';
import { randomBytes } from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import { newProjectAccount, signInInWindow, useDesktop } from '../support/desktop';
import { testHostBinary, waitFor } from '../support/webdriver';

// A stored file makes the whole road in the window: uploaded from the page through the host's HTTP
// client, then downloaded back and written through the save dialog to the path the user chose.
const chosenIn = (root: string) => path.join(root, 'Downloads', 'pour-record.bin');
const desk = useDesktop({
  service: true,
  prepare: (home) => {
    fs.mkdirSync(path.dirname(chosenIn(home.root)));
    home.env.VANOKU_TEST_SAVE_ANSWER = chosenIn(home.root);
  },
});

test('a file uploaded in the window downloads back byte-identical to the path chosen in the save dialog', async () => {
  const { email, organisationId, projectId } = await newProjectAccount(desk.service);
  const session = await desk.driver.launch([], testHostBinary);
  await session.waitForFirstRoute();
  const files = `/${organisationId}/${projectId}/files`;
  await signInInWindow(session, email, files);
  await waitFor('the files page', async () =>
    (await session.execute<number>("return document.querySelectorAll('[data-testid=file-input]').length")) === 1,
  );

  // A binary file of several body pieces (and of several pieces written to disk), chosen in the page's file input.
  const bytes = randomBytes(9 * 1024 * 1024 + 17);
  await session.execute(
    `const input = document.querySelector('[data-testid=file-input]');
     const raw = Uint8Array.from(atob(arguments[0]), (c) => c.charCodeAt(0));
     const files = new DataTransfer();
     files.items.add(new File([raw], 'pour-record.bin', { type: 'application/octet-stream' }));
     input.files = files.files;
     input.dispatchEvent(new Event('change', { bubbles: true }));`,
    bytes.toString('base64'),
  );
  const row = "//li[@data-testid='attachment'][contains(., 'pour-record.bin')]";
  await waitFor('the uploaded file listed', async () =>
    (await session.execute<number>(`return document.evaluate(arguments[0], document, null, XPathResult.ORDERED_NODE_SNAPSHOT_TYPE, null).snapshotLength`, row)) === 1,
  );

  await session.click(`${row}//button[normalize-space()='Download']`);
  const chosen = chosenIn(desk.home.root);
  await waitFor('the saved file', () => fs.existsSync(chosen) && fs.statSync(chosen).size === bytes.length, 30_000);
  expect(fs.readFileSync(chosen).equals(bytes)).toBe(true);
  // Nothing else was written next to it.
  expect(fs.readdirSync(path.dirname(chosen))).toEqual(['pour-record.bin']);
  await session.end();
});
