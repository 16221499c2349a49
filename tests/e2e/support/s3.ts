import { spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import readline from 'node:readline';
import { root } from './paths';

export interface RunningS3 {
  endpoint: string;
  bucket: string;
  accessKey: string;
  secretKey: string;
  /** The service settings that keep its files in this store under `prefix`. */
  settings(prefix: string): { args: string[]; env: Record<string, string> };
  /** The keys of the bucket's objects. */
  objects(): Promise<string[]>;
  stop(): Promise<void>;
}

/**
 * The S3-compatible server of tools/s3-server on a free loopback port over a folder of its own; it
 * checks every request's signature. The token it prints proves the port answering is its own.
 */
export async function startS3Server(): Promise<RunningS3> {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'vanoku-e2e-s3-'));
  const bucket = `vanoku-e2e-${process.pid}`;
  const accessKey = 'E2EKEY';
  const secretKey = `e2e-secret-${process.pid}`;
  const child = spawn(
    'node',
    [path.join(root, 'tools/s3-server/serve.js'), '--dir', dir, '--port', '0', '--bucket', bucket, '--access-key', accessKey, '--secret-key', secretKey],
    { stdio: ['ignore', 'pipe', 'inherit'] },
  );
  const first = await new Promise<string>((resolve, reject) => {
    const lines = readline.createInterface({ input: child.stdout! });
    lines.once('line', resolve);
    child.once('exit', (code) => reject(new Error(`the S3 test server exited with ${code}`)));
  });
  const { port, token } = JSON.parse(first) as { port: number; token: string };
  const endpoint = `http://127.0.0.1:${port}`;
  const answered = await (await fetch(`${endpoint}/__whoami`)).text();
  if (answered !== token) {
    child.kill('SIGTERM');
    throw new Error(`another process answers on port ${port}`);
  }
  return {
    endpoint,
    bucket,
    accessKey,
    secretKey,
    settings: (prefix) => ({
      args: ['--storage', `s3://${bucket}/${prefix}`, '--s3-endpoint', endpoint, '--s3-access-key', accessKey],
      env: { VANOKU_S3_SECRET_KEY: secretKey },
    }),
    objects: async () => (await (await fetch(`${endpoint}/__objects`)).json()) as string[],
    async stop() {
      if (child.exitCode === null && child.signalCode === null) {
        const exited = new Promise((r) => child.once('exit', r));
        child.kill('SIGTERM');
        await exited;
      }
      fs.rmSync(dir, { recursive: true, force: true });
    },
  };
}
