// Ports for the servers the tests start, and who is listening on them. The machine may run other
// services (another checkout's tests, a developer's own service): a test must never take one of those
// for its own, so every server starts on a port chosen free at run time and the answering process is
// checked to be the child the test started.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';

/** A port free on the loopback address now (the kernel's choice). */
export async function freePort(): Promise<number> {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address() as net.AddressInfo;
      server.close(() => resolve(port));
    });
  });
}

/** The same, for code that must decide before anything asynchronous can run (the test configuration). */
export function freePortSync(): number {
  const script =
    "const s=require('net').createServer();s.listen(0,'127.0.0.1',()=>{process.stdout.write(String(s.address().port));s.close();})";
  return Number(execFileSync(process.execPath, ['-e', script]).toString());
}

/**
 * The run's port held in an environment variable: the first process of the run (the test runner, when it
 * reads the configuration) chooses a free one and sets the variable, and its workers inherit it, so every
 * process of the run agrees on the port.
 */
export function runPort(variable: string): number {
  const chosen = process.env[variable];
  if (chosen) return Number(chosen);
  const port = freePortSync();
  process.env[variable] = String(port);
  return port;
}

// Local addresses (as /proc/net/tcp* writes them) on which a listening socket takes connections to 127.0.0.1.
const loopbackReachable = new Set(['0100007F', '00000000', '00000000000000000000000000000000', '0000000000000000FFFF00000100007F']);

/** The inodes of the sockets listening on the port where a connection to 127.0.0.1 can land. */
export function listeningInodes(port: number): string[] {
  const inodes: string[] = [];
  for (const table of ['/proc/net/tcp', '/proc/net/tcp6']) {
    let text: string;
    try {
      text = fs.readFileSync(table, 'utf8');
    } catch {
      continue; // no IPv6 on this machine
    }
    for (const line of text.split('\n').slice(1)) {
      const f = line.trim().split(/\s+/);
      if (f.length < 10 || f[3] !== '0A') continue; // 0A: LISTEN
      const [address, hexPort] = f[1].split(':');
      if (parseInt(hexPort, 16) === port && loopbackReachable.has(address)) inodes.push(f[9]);
    }
  }
  return inodes;
}

/** The inodes of the sockets the process holds open. */
function socketInodes(pid: number): Set<string> {
  const inodes = new Set<string>();
  for (const fd of fs.readdirSync(`/proc/${pid}/fd`)) {
    try {
      const m = /^socket:\[(\d+)\]$/.exec(fs.readlinkSync(`/proc/${pid}/fd/${fd}`));
      if (m) inodes.add(m[1]);
    } catch {
      /* closed meanwhile */
    }
  }
  return inodes;
}

/** Processes holding the socket (the ones this user may see), for a message that names who took a port. */
function holders(inode: string): string[] {
  const found: string[] = [];
  for (const pid of fs.readdirSync('/proc').filter((p) => /^\d+$/.test(p))) {
    try {
      if (socketInodes(Number(pid)).has(inode)) {
        const cmd = fs.readFileSync(`/proc/${pid}/cmdline`, 'utf8').split('\0').join(' ').trim();
        found.push(`pid ${pid} (${cmd})`);
      }
    } catch {
      /* another user's process, or gone */
    }
  }
  return found;
}

/** Who listens on the port, for error messages: the processes if visible, else the socket inodes. */
export function describeListeners(port: number): string {
  const inodes = listeningInodes(port);
  if (inodes.length === 0) return 'nobody';
  return inodes.map((inode) => holders(inode).join(', ') || `socket inode ${inode} of a process not visible to this user`).join('; ');
}

/** Whether the process holds every one of the sockets, and there is at least one. */
export function holdsAll(pid: number, inodes: string[]): boolean {
  if (inodes.length === 0) return false;
  let own: Set<string>;
  try {
    own = socketInodes(pid);
  } catch {
    return false; // the process is gone
  }
  return inodes.every((inode) => own.has(inode));
}

/**
 * Whether every socket that can take a connection to 127.0.0.1 on the port belongs to the process, and
 * there is at least one: connections to the port then reach that process and no other.
 */
export function listensAlone(pid: number, port: number): boolean {
  return holdsAll(pid, listeningInodes(port));
}
