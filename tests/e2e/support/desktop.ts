// What every desktop test sets up: a fresh home and a WebKitWebDriver for it, and, when the test
// needs one, the real service at the origin the program was built for.
import { test } from '@playwright/test';
import fs from 'node:fs';
import path from 'node:path';
import { buildDir } from './paths';
import { startService, type RunningService } from './service';
import { Driver, makeDesktopHome, type DesktopHome } from './webdriver';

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
