// What every desktop test sets up: a fresh home and a WebKitWebDriver for it, and, when the test
// needs one, the real service at the origin the program was built for.
import { expect, request as requestContext, test } from '@playwright/test';
import fs from 'node:fs';
import path from 'node:path';
import { buildDir } from './paths';
import { startService, type RunningService } from './service';
import { createVerifiedAccount, PASSWORD, uniqueEmail } from '../browser/auth-accounts';
import { Driver, makeDesktopHome, waitFor, type DesktopHome, type Session } from './webdriver';

/** The service origin compiled into the program (`http://127.0.0.1:8787` in a default build). */
export const builtOrigin = /^VANOKU_SERVICE_ORIGIN:STRING=(.*)$/m.exec(fs.readFileSync(path.join(buildDir, 'CMakeCache.txt'), 'utf8'))![1].trim();
export const builtPort = Number(new URL(builtOrigin).port || 80);

export interface DesktopSetup {
  home: DesktopHome;
  driver: Driver;
  /** Present when the setup was asked for a service. */
  service: RunningService;
}

export interface DesktopOptions {
  /** Start the real service at the built origin; a function gives its extra arguments, read at each test's start. */
  service?: boolean | (() => string[]);
  /** Changes the home (its environment, say) before the driver starts with it. */
  prepare?: (home: DesktopHome) => void;
}

/** Registers the hooks of the file's tests and returns the live setup of the running test. */
export function useDesktop(options: DesktopOptions = {}): DesktopSetup {
  const setup = {} as DesktopSetup;
  test.beforeEach(async () => {
    if (options.service) {
      const extraArgs = typeof options.service === 'function' ? options.service() : [];
      setup.service = await startService({ port: builtPort, extraArgs });
    }
    setup.home = makeDesktopHome();
    options.prepare?.(setup.home);
    setup.driver = await Driver.start(setup.home);
  });
  test.afterEach(async () => {
    await setup.driver?.stop();
    await setup.home?.stopPrograms();
    setup.home?.remove();
    await setup.service?.stop();
  });
  return setup;
}

export interface ProjectAccount {
  email: string;
  organisationId: string;
  projectId: string;
}

/** A verified account with an organisation and a project of its own, made through the service as a new user would. */
export async function newProjectAccount(service: RunningService): Promise<ProjectAccount> {
  const api = await requestContext.newContext({ baseURL: service.origin });
  try {
    const email = await createVerifiedAccount(api, uniqueEmail('desk'), PASSWORD, service);
    const org = await api.post('/api/organisations', { data: { name: 'Desktop Builders Pty Ltd', countryCode: 'AU' } });
    expect(org.ok(), await org.text()).toBe(true);
    const organisationId = (await org.json()).organisationId as string;
    const prj = await api.post('/api/add-project', { data: { name: 'Depot', organisationId } });
    expect(prj.ok(), await prj.text()).toBe(true);
    return { email, organisationId, projectId: (await prj.json()).projectId as string };
  } finally {
    await api.dispose();
  }
}

/** Signs in on the window's sign-in page, as the user would, and waits for the page it returns to. */
export async function signInInWindow(session: Session, email: string, returnTo: string): Promise<void> {
  const signInAddress = `/auth?returnTo=${encodeURIComponent(returnTo)}`;
  await session.execute('location.assign(arguments[0])', signInAddress);
  // The new document's form, not the one of the page it replaces.
  await waitFor('the sign-in form', () =>
    session.execute<boolean>(
      "return location.pathname + location.search === arguments[0] && document.querySelectorAll('#email, #password').length === 2",
      signInAddress,
    ),
  );
  await session.type('#email', email);
  await session.type('#password', PASSWORD);
  await session.click("//button[@type='submit']");
  await waitFor(`${returnTo} after sign-in`, async () => {
    const url = new URL(await session.url());
    return url.pathname + url.search === returnTo;
  });
}
