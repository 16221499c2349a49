import { test, expect } from '@playwright/test';
import fs from 'node:fs';
import path from 'node:path';
import { codeIn, databasePath, nextMailTo } from '../support/outbox';
import { builtOrigin as origin, useDesktop } from '../support/desktop';
import { waitFor, type Session } from '../support/webdriver';

// The host's HTTP client against the real service at the origin the host was built for.
const desk = useDesktop({ service: true });

interface HostReply {
  status?: number;
  body?: string;
  chunks?: number;
  error?: string;
}

/** One request through the host's http.* operations, reading the body chunk by chunk. */
function hostFetch(session: Session, url: string, method = 'GET', json?: unknown): Promise<HostReply> {
  return session.execute<HostReply>(
    `const [url, method, body] = arguments;
     const b = window.__VANOKU__;
     return (async () => {
       try {
         const rid = await b.invoke('http.prepare', { method, url, headers: [['content-type', 'application/json'], ['accept', 'application/json']],
           ...(body ? { body: btoa(body) } : {}) });
         const reply = await b.invoke('http.send', { rid });
         let text = '', chunks = 0;
         for (;;) {
           const chunk = Uint8Array.from(atob(await b.invoke('http.read_body', { rid })), (c) => c.charCodeAt(0));
           if (chunk[chunk.length - 1] === 1) break;
           text += new TextDecoder().decode(chunk.subarray(0, chunk.length - 1));
           chunks++;
         }
         return { status: reply.status, body: text, chunks };
       } catch (e) {
         return { error: e.message };
       }
     })()`,
    url,
    method,
    json === undefined ? null : JSON.stringify(json),
  );
}

test('the page reaches the service through the host, only at allowed addresses, and stays signed in after a restart', async () => {
  let session = await desk.driver.launch();
  // The UI's start-up check went through the host and found no session: the sign-in page.
  await session.waitForFirstRoute();
  await waitFor('the sign-in page', async () => new URL(await session.url()).pathname.startsWith('/auth'));

  const health = await hostFetch(session, `${origin}/api/health?skip_db=true`);
  expect(health.status).toBe(200);
  expect(health.chunks).toBeGreaterThan(0);
  expect((await hostFetch(session, `${origin}/api/layout`)).status).toBe(401);
  for (const refused of ['https://example.com/api/layout', `${origin.replace(/:\d+$/, ':1')}/api/layout`, 'file:///etc/passwd'])
    expect((await hostFetch(session, refused)).error).toContain('not allowed');

  const email = `desktop-${Date.now()}@example.com`;
  const signup = await hostFetch(session, `${origin}/api/auth/signup`, 'POST', { email, password: 'Sturdy-pass1', returnTo: '/' });
  expect(signup.status).toBe(200);
  const code = codeIn(await nextMailTo(email, 0, databasePath(desk.service.dataDir)));
  expect((await hostFetch(session, `${origin}/api/auth/verify-email`, 'POST', { email, token: code })).status).toBe(200);
  expect((await hostFetch(session, `${origin}/api/layout`)).status).toBe(200);

  await session.invoke('process.exit', { code: 0 }).catch(() => {});
  const jar = path.join(desk.home.root, 'cache', 'com.vanoku.app', '.cookies');
  await waitFor('the cookie jar written at exit', () => fs.existsSync(jar) && fs.readFileSync(jar, 'utf8').includes('127.0.0.1'));
  expect(fs.statSync(jar).mode & 0o777).toBe(0o600);
  await session.end();
  await desk.home.stopPrograms();

  session = await desk.driver.launch();
  await session.waitForFirstRoute();
  expect((await hostFetch(session, `${origin}/api/layout`)).status).toBe(200);
  await session.end();
});
