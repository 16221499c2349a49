// A service of the file's own serving the UI's test build, whose test pages exercise shared pieces
// (such as the register table and the form inputs) that no module page shows on its own yet.
import { test } from '@playwright/test';
import { execFileSync } from 'node:child_process';
import path from 'node:path';
import { root } from './paths';
import { startService, type RunningService } from './service';

/** Starts it before the file's first test and stops it after the last; answers its origin and data directory. */
export function useTestBuildService(): Pick<RunningService, 'origin' | 'dataDir'> {
  const holder = {} as { current: RunningService };
  test.beforeAll(async () => {
    test.setTimeout(600_000);
    const uiDir = execFileSync(path.join(root, 'tools/build-test-ui.sh'), { stdio: ['ignore', 'pipe', 'inherit'] })
      .toString()
      .trim();
    holder.current = await startService({ uiDir });
  });
  test.afterAll(async () => {
    await holder.current?.stop();
  });
  return {
    get origin() {
      return holder.current.origin;
    },
    get dataDir() {
      return holder.current.dataDir;
    },
  };
}
