import { test, expect } from '@playwright/test';
import fs from 'node:fs';
import path from 'node:path';
import { uiBuildDir } from '../support/paths';
import { builtOrigin as origin, useDesktop } from '../support/desktop';
import { waitFor } from '../support/webdriver';

// Cancelling a request part-way through its body, through the page's own desktop transport.
const desk = useDesktop({ service: true });

const chunks = path.join(uiBuildDir, '_app', 'immutable', 'chunks');
const chunkFiles = fs.readdirSync(chunks).filter((f) => f.endsWith('.js'));
/** The built module of the desktop transport, as the page itself loads it. */
const transportModule = `/_app/immutable/chunks/${chunkFiles.find((f) => /as desktopFetch\}/.test(fs.readFileSync(path.join(chunks, f), 'utf8')))}`;
/** The largest script the service serves: a reply of many body pieces. */
const largest = chunkFiles.map((f) => ({ f, size: fs.statSync(path.join(chunks, f)).size })).sort((a, b) => b.size - a.size)[0];

interface AbortOutcome {
  status: number;
  firstPiece: number;
  error: string;
  afterwards: { status: number; body: string };
}

test('aborting a request after its first body piece fails the read with "Request cancelled" and later requests still work', async () => {
  const session = await desk.driver.launch();
  await session.waitForFirstRoute();
  await waitFor('the sign-in page', async () => new URL(await session.url()).pathname.startsWith('/auth'));

  const outcome = await session.execute<AbortOutcome>(
    `const [module, big, small] = arguments;
     return (async () => {
       const { desktopFetch } = await import(module);
       const controller = new AbortController();
       const response = await desktopFetch(big, { signal: controller.signal });
       const reader = response.body.getReader();
       const first = await reader.read();
       controller.abort();
       let error = 'no failure';
       try {
         while (!(await reader.read()).done);
       } catch (e) {
         error = e.message;
       }
       const next = await desktopFetch(small);
       return { status: response.status, firstPiece: first.value.length, error, afterwards: { status: next.status, body: await next.text() } };
     })()`,
    transportModule,
    `${origin}/_app/immutable/chunks/${largest.f}`,
    `${origin}/api/health?skip_db=true`,
  );

  expect(outcome.status).toBe(200);
  expect(outcome.firstPiece).toBeGreaterThan(0);
  expect(outcome.firstPiece).toBeLessThan(largest.size);
  expect(outcome.error).toBe('Request cancelled');
  expect(outcome.afterwards.status).toBe(200);
  expect(outcome.afterwards.body.length).toBeGreaterThan(0);
  await session.end();
});
