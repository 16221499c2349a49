import { startService, type RunningService } from './service';
import { servicePort } from './paths';

// One service on a fresh SQLite database for the whole run, on the port the configuration chose for it;
// desktop tests start their own.
export default async function globalSetup(): Promise<() => Promise<void>> {
  let service: RunningService | undefined;
  const projects = process.argv.join(' ');
  if (!projects.includes('--project=desktop')) {
    service = await startService({ port: servicePort });
    process.env.VANOKU_E2E_DATA_DIR = service.dataDir;
  }
  return async () => {
    await service?.stop();
  };
}
