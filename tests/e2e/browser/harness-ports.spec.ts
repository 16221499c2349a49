// The tests' own servers: each on a port chosen at run time, and only ever the child the test started.
// The machine may run other services; one of them answering on the port is never taken for ours.
import { expect, test } from '@playwright/test';
import http from 'node:http';
import type { AddressInfo } from 'node:net';
import { servicePort } from '../support/paths';
import { listensAlone } from '../support/ports';
import { startService } from '../support/service';

test('a healthy service the tests did not start, on the port asked for, is refused loudly', async () => {
  const foreign = http.createServer((_, res) => res.end('{"success":true}'));
  await new Promise<void>((resolve) => foreign.listen(0, '127.0.0.1', resolve));
  const { port } = foreign.address() as AddressInfo;
  try {
    expect((await fetch(`http://127.0.0.1:${port}/api/health?skip_db=true`)).ok).toBe(true);
    await expect(startService({ port })).rejects.toThrow(`port ${port} is taken by another process: pid ${process.pid}`);
  } finally {
    await new Promise((resolve) => foreign.close(resolve));
  }
});

test('the run shares one service on the port chosen for it; a file of its own gets another, answered by its child', async ({ baseURL }) => {
  expect(Number(new URL(baseURL!).port)).toBe(servicePort);
  expect(Number(process.env.VANOKU_E2E_SERVICE_PORT)).toBe(servicePort);
  const own = await startService();
  try {
    expect(own.port).not.toBe(servicePort);
    expect(listensAlone(own.process.pid!, own.port)).toBe(true);
    expect(listensAlone(process.pid, own.port)).toBe(false);
    expect((await fetch(`${own.origin}/api/health?skip_db=true`)).ok).toBe(true);
  } finally {
    await own.stop();
  }
  expect(listensAlone(own.process.pid!, own.port)).toBe(false);
});
