// A small WebDriver client for the desktop tests: it starts WebKitWebDriver, which launches
// the real vanoku window under automation, and talks plain HTTP to it.
import { spawn, type ChildProcess } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { hostBinary } from './paths';
import { freePort } from './ports';

const elementKey = 'element-6066-11e4-a52e-4f735466cecf';

/** Private HOME and XDG directories, so each test starts the program as a new user would. */
export interface DesktopHome {
  root: string;
  /** Ends every program started with this home (the window and its web processes). */
  stopPrograms(): Promise<void>;
  env: NodeJS.ProcessEnv;
  configDir: string;
  stateFile: string;
  remove(): void;
}

export function makeDesktopHome(): DesktopHome {
  const root = fs.mkdtempSync(path.join(os.tmpdir(), 'vanoku-desktop-'));
  const dirs = { HOME: root, XDG_CONFIG_HOME: `${root}/config`, XDG_DATA_HOME: `${root}/data`, XDG_CACHE_HOME: `${root}/cache`, XDG_RUNTIME_DIR: `${root}/run` };
  for (const d of Object.values(dirs)) fs.mkdirSync(d, { recursive: true, mode: 0o700 });
  const configDir = path.join(dirs.XDG_CONFIG_HOME, 'com.vanoku.app');
  const programs = () =>
    fs.readdirSync('/proc').filter((pid) => {
      if (!/^\d+$/.test(pid) || Number(pid) === process.pid) return false;
      try {
        // The driver shares the environment but is not one of the programs.
        if (fs.readFileSync(`/proc/${pid}/comm`, 'utf8').trim() === 'WebKitWebDriver') return false;
        return fs.readFileSync(`/proc/${pid}/environ`, 'utf8').split('\0').includes(`XDG_RUNTIME_DIR=${dirs.XDG_RUNTIME_DIR}`);
      } catch {
        return false;
      }
    }).map(Number);
  const signal = (pids: number[], sig: NodeJS.Signals) => pids.forEach((pid) => { try { process.kill(pid, sig); } catch { /* gone */ } });
  return {
    root,
    async stopPrograms() {
      // The window first, so its exit path runs; then whatever is left of its web processes.
      signal(programs(), 'SIGTERM');
      for (let i = 0; i < 30 && programs().length > 0; i++) await sleep(100);
      signal(programs(), 'SIGKILL');
    },
    env: { ...process.env, ...dirs, NO_AT_BRIDGE: '1', GSETTINGS_BACKEND: 'memory' },
    configDir,
    stateFile: path.join(configDir, '.window-state.json'),
    // The web processes of a window that just closed may still be writing their caches.
    remove: () => fs.rmSync(root, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 }),
  };
}

async function request(base: string, method: string, route: string, body?: unknown, timeoutMs = 30_000): Promise<any> {
  const res = await fetch(base + route, {
    method,
    headers: body === undefined ? undefined : { 'content-type': 'application/json' },
    body: body === undefined ? undefined : JSON.stringify(body),
    signal: AbortSignal.timeout(timeoutMs),
  });
  const text = await res.text();
  const json = text ? JSON.parse(text) : {};
  if (!res.ok) throw new Error(`WebDriver ${method} ${route}: ${res.status} ${JSON.stringify(json.value ?? json)}`);
  return json.value;
}

/** The program built with the dialogs' test answers. */
export const testHostBinary = path.join(path.dirname(hostBinary), 'vanoku-test-host');

export const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms));

/** Polls until the check returns a value other than undefined/false, or throws with the last value. */
export async function waitFor<T>(what: string, check: () => Promise<T> | T, timeoutMs = 20_000): Promise<Exclude<T, false | undefined>> {
  const deadline = Date.now() + timeoutMs;
  let last: unknown;
  for (;;) {
    try {
      last = await check();
      if (last !== undefined && last !== false) return last as Exclude<T, false | undefined>;
    } catch (e) {
      last = e;
    }
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}; last: ${String(last)}`);
    await sleep(100);
  }
}

export interface WindowRect {
  x: number;
  y: number;
  width: number;
  height: number;
}

export class Session {
  constructor(
    private readonly base: string,
    readonly id: string,
  ) {}

  private call(method: string, route: string, body?: unknown, timeoutMs?: number) {
    return request(this.base, method, `/session/${this.id}${route}`, body, timeoutMs);
  }

  /** Runs a function body in the page; a returned promise is awaited. */
  execute<T = unknown>(script: string, ...args: unknown[]): Promise<T> {
    return this.call('POST', '/execute/sync', { script, args });
  }

  url(): Promise<string> {
    return this.call('GET', '/url');
  }

  rect(): Promise<WindowRect> {
    return this.call('GET', '/window/rect');
  }

  setRect(rect: Partial<WindowRect>): Promise<WindowRect> {
    return this.call('POST', '/window/rect', rect);
  }

  async screenshot(): Promise<Buffer> {
    await this.execute('return new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(() => r(true))))');
    return Buffer.from(await this.call('GET', '/screenshot'), 'base64');
  }

  async findElement(css: string): Promise<string> {
    const v = await this.call('POST', '/element', { using: 'css selector', value: css });
    return v[elementKey];
  }

  /** The windows of the program the session can drive, and switching between them. */
  windowHandles(): Promise<string[]> {
    return this.call('GET', '/window/handles');
  }

  switchToWindow(handle: string): Promise<void> {
    return this.call('POST', '/window', { handle });
  }

  /**
   * Clicks an element (a CSS selector, or an XPath starting with "/") with the pointer, as the user would:
   * while something still covers it for a moment (a closing overlay, a page settling), it waits up to 5 s.
   */
  async click(selector: string): Promise<void> {
    const using = selector.startsWith('/') ? 'xpath' : 'css selector';
    for (const started = Date.now(); ; await sleep(100)) {
      try {
        const v = await this.call('POST', '/element', { using, value: selector });
        await this.call('POST', `/element/${v[elementKey]}/click`, {});
        return;
      } catch (error) {
        const passing = /element click intercepted|element not interactable|stale element/.test(String(error));
        if (!passing) throw error;
        if (Date.now() - started > 5000) throw new Error(`${String(error)}; covered by ${await this.coverOf(using, selector)}`);
      }
    }
  }

  /** What the pointer would hit at the middle of an element: for the message of a click that could not land. */
  private async coverOf(using: string, selector: string): Promise<string> {
    return this.execute<string>(
      `const [using, selector] = arguments;
       const el = using === 'xpath'
         ? document.evaluate(selector, document, null, XPathResult.FIRST_ORDERED_NODE_TYPE, null).singleNodeValue
         : document.querySelector(selector);
       if (!el) return 'nothing: the element is gone';
       const r = el.getBoundingClientRect();
       const top = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
       return top ? top.outerHTML.slice(0, 300) : 'nothing at ' + JSON.stringify(r);`,
      using,
      selector,
    ).catch((e) => `unknown (${e})`);
  }

  /** Types text into an element (a CSS selector, or an XPath starting with "/") through the window's input. */
  async type(selector: string, text: string): Promise<void> {
    const using = selector.startsWith('/') ? 'xpath' : 'css selector';
    const v = await this.call('POST', '/element', { using, value: selector });
    await this.call('POST', `/element/${v[elementKey]}/value`, { text });
  }

  /** Presses a key with modifiers held, through the window's input (keys as WebDriver names them, '\uE009' is Control). */
  async press(key: string, ...modifiers: string[]): Promise<void> {
    const down = [...modifiers, key].map((value) => ({ type: 'keyDown', value }));
    const up = [key, ...[...modifiers].reverse()].map((value) => ({ type: 'keyUp', value }));
    await this.call('POST', '/actions', { actions: [{ type: 'key', id: 'keyboard', actions: [...down, ...up] }] });
    await this.call('DELETE', '/actions');
  }

  /** Calls a native operation through the page's bridge. */
  invoke<T = unknown>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
    return this.execute('return window.__VANOKU__.invoke(arguments[0], arguments[1])', cmd, args);
  }

  /**
   * Waits until the window shows the host's first page, loaded from the private origin, and
   * has stayed on it (the UI may replace its start page with the sign-in route at boot).
   */
  async waitForFirstRoute(): Promise<string> {
    let previous = '';
    let stable = 0;
    return waitFor('the first route', async () => {
      const state = await this.execute<{ href: string; ready: string; bridge: boolean; body: number }>(
        'return { href: location.href, ready: document.readyState, bridge: !!window.__VANOKU__, body: document.body ? document.body.childElementCount : 0 }',
      );
      const loaded = state.ready === 'complete' && state.href.startsWith('app://localhost/') && state.bridge && state.body > 0;
      stable = loaded && state.href === previous ? stable + 1 : 0;
      previous = loaded ? state.href : '';
      if (stable < 3) await sleep(250);
      return stable >= 3 && state.href;
    });
  }

  async end(): Promise<void> {
    await request(this.base, 'DELETE', `/session/${this.id}`, undefined, 10_000).catch(() => {});
  }
}

/** A WebKitWebDriver service whose sessions launch the vanoku executable with the given home. */
export class Driver {
  private constructor(
    private readonly child: ChildProcess,
    private readonly base: string,
  ) {}

  static async start(home: DesktopHome): Promise<Driver> {
    const port = await freePort();
    const child = spawn('WebKitWebDriver', [`--port=${port}`], { env: home.env, stdio: ['ignore', 'ignore', 'pipe'] });
    const base = `http://127.0.0.1:${port}`;
    const driver = new Driver(child, base);
    await waitFor('WebKitWebDriver', async () => (await request(base, 'GET', '/status', undefined, 2000)).ready === true, 10_000);
    return driver;
  }

  /** Starts the program with the automation flag; the session drives its main window. */
  /** `binary`: another copy of the program, such as one installed elsewhere to be updated. */
  async launch(args: string[] = [], binary: string = hostBinary): Promise<Session> {
    const value = await request(
      this.base,
      'POST',
      '/session',
      { capabilities: { alwaysMatch: { 'webkitgtk:browserOptions': { binary, args: ['--automation', ...args] } } } },
      30_000,
    );
    return new Session(this.base, value.sessionId);
  }

  async stop(): Promise<void> {
    if (this.child.exitCode !== null) return;
    const exited = new Promise((r) => this.child.once('exit', r));
    this.child.kill('SIGTERM');
    await Promise.race([exited, sleep(5000)]);
    if (this.child.exitCode === null) this.child.kill('SIGKILL');
  }
}

/** Runs the executable directly (as a second launch does) and resolves with its exit code. */
export function runHost(home: DesktopHome, args: string[], timeoutMs = 15_000): Promise<number | null> {
  return new Promise((resolve, reject) => {
    const child = spawn(hostBinary, args, { env: home.env, stdio: 'ignore' });
    const timer = setTimeout(() => {
      child.kill('SIGKILL');
      reject(new Error(`vanoku ${args.join(' ')} did not end within ${timeoutMs} ms`));
    }, timeoutMs);
    child.once('exit', (code) => {
      clearTimeout(timer);
      resolve(code);
    });
  });
}
