import { test, expect } from '@playwright/test';
import { newProjectAccount, signInInWindow, useDesktop } from '../support/desktop';
import { sleep, waitFor } from '../support/webdriver';

const desk = useDesktop({ service: true });

test('logging out while the service is down still lands on the sign-in page', async () => {
  const { email, organisationId, projectId } = await newProjectAccount(desk.service);
  const session = await desk.driver.launch();
  await session.waitForFirstRoute();
  await signInInWindow(session, email, `/${organisationId}/${projectId}/files`);
  await waitFor('the user menu', async () => (await session.execute<number>("return document.querySelectorAll('[data-testid=user-menu]').length")) === 1);

  await desk.service.stop();
  await session.click('[data-testid=user-menu]');
  await session.click("//*[@role='menuitem'][normalize-space()='Log out']");
  await waitFor('the sign-in page', async () => new URL(await session.url()).pathname === '/auth');
  // And it stays there: nothing takes the window back to the page it left.
  await sleep(1000);
  expect(new URL(await session.url()).pathname).toBe('/auth');
  await session.end();
});
