import { expect, test } from '@playwright/test';
import net from 'node:net';
import { startService, type RunningService } from '../support/service';
import { createVerifiedAccount, PASSWORD, uniqueEmail } from './auth-accounts';
import { createOrganisation, createProject } from './context-helpers';

// A service of its own whose SMTP server does not answer: the e-mail to an outside recipient waits in
// the outbox for its next attempt, and the mail's page says so.

let service: RunningService;

/** A loopback port nothing listens on. */
async function closedPort(): Promise<number> {
  const server = net.createServer();
  await new Promise<void>((r) => server.listen(0, '127.0.0.1', r));
  const port = (server.address() as net.AddressInfo).port;
  await new Promise((r) => server.close(r));
  return port;
}

test.beforeAll(async () => {
  service = await startService({ extraArgs: ['--smtp-url', `smtp://127.0.0.1:${await closedPort()}`] });
});

test.afterAll(async () => {
  await service?.stop();
});

test('an e-mail the mail server refused shows on the mail page as waiting to be retried', async ({ browser }) => {
  const context = await browser.newContext({ baseURL: service.origin });
  const page = await context.newPage();
  await createVerifiedAccount(page.request, uniqueEmail('mail-delivery'), PASSWORD, service);
  const org = await createOrganisation(page.request);
  const project = await createProject(page.request, org);
  for (const kind of ['mail-types', 'mail-statuses', 'mail-responses'])
    expect((await page.request.post(`/api/projects/${project}/mail/templates/${kind}/defaults`, { data: {} })).ok()).toBe(true);
  const form = await (await page.request.get(`/api/project/${org}/${project}/mail/create`)).json();
  const mailType = (form.mailTypes as { id: string; name: string }[]).find((t) => t.name === 'RFI')!.id;
  const sent = await page.request.post(`/api/projects/${project}/mail?action=send`, {
    data: { mailType, to: ['surveyor@outside.example'], subject: 'Boundary pegs', body: '<p>Confirm the pegs.</p>' },
  });
  expect(sent.ok(), await sent.text()).toBe(true);

  await page.goto(`/${org}/${project}/mail/${(await sent.json()).id}`);
  const delivery = page.getByTestId('mail-delivery');
  // The service's runner makes the first attempt on its own; the page shows it once it has.
  await expect(async () => {
    await page.reload();
    await expect(delivery).toContainText('surveyor@outside.example: E-mail not delivered yet, will retry (1 attempt): SMTP delivery failed', { timeout: 1000 });
  }).toPass();
  await context.close();
});
