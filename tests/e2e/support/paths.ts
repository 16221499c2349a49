import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { runPort } from './ports';

const here = path.dirname(fileURLToPath(import.meta.url));
export const root = process.env.VANOKU_ROOT ?? path.resolve(here, '../../..');
export const buildDir = process.env.VANOKU_BUILD ?? path.join(root, 'build');
export const serviceBinary = path.join(buildDir, 'service', 'vanoku-service');
export const hostBinary = path.join(buildDir, 'host', 'vanoku');
export const uiBuildDir = path.join(root, 'ui', 'build');
/**
 * The port of the service the browser tests share (one fresh database per run): chosen free when the
 * run starts and handed to the workers in VANOKU_E2E_SERVICE_PORT.
 */
export const servicePort = runPort('VANOKU_E2E_SERVICE_PORT');
