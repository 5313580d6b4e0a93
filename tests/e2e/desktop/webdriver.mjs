// A small client of the WebDriver HTTP API, enough to drive the desktop program through
// WebKitWebDriver.
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';

export const binary = resolve(process.env.TOLVARIS_BINARY ?? join(import.meta.dirname, '../../../build/shell/tolvaris'));

function freePort() {
  return new Promise((ok, fail) => {
    const server = createServer();
    server.once('error', fail);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => ok(port));
    });
  });
}

// A user profile of its own: XDG folders below one temporary root.
export function makeProfile() {
  const root = mkdtempSync(join(tmpdir(), 'tolvaris-e2e-'));
  return {
    root,
    dataDir: join(root, 'data', 'com.brevanostile.client'),
    env: {
      XDG_DATA_HOME: join(root, 'data'),
      XDG_CONFIG_HOME: join(root, 'config'),
      XDG_CACHE_HOME: join(root, 'cache'),
      XDG_STATE_HOME: join(root, 'state'),
      WEBKIT_DISABLE_COMPOSITING_MODE: '1',
      GSETTINGS_BACKEND: 'memory',
    },
    remove() { rmSync(root, { recursive: true, force: true }); },
  };
}

export async function startDriver(profile) {
  const port = await freePort();
  const child = spawn('WebKitWebDriver', [`--port=${port}`, '--host=127.0.0.1'], {
    env: { ...process.env, ...profile.env },
    stdio: ['ignore', 'ignore', 'pipe'],
  });
  let stderr = '';
  child.stderr.on('data', (d) => { stderr += d; });
  const base = `http://127.0.0.1:${port}`;
  for (let i = 0; i < 100; i++) {
    try {
      const r = await fetch(`${base}/status`);
      if (r.ok) break;
    } catch { /* not up yet */ }
    await new Promise((r) => setTimeout(r, 50));
  }
  return {
    base,
    stderr: () => stderr,
    async stop() {
      if (child.exitCode !== null) return;
      const exited = new Promise((r) => child.once('exit', r));
      child.kill('SIGTERM');
      await exited;
    },
  };
}

async function send(method, url, body) {
  const r = await fetch(url, {
    method,
    headers: body ? { 'content-type': 'application/json' } : {},
    body: body ? JSON.stringify(body) : undefined,
  });
  const json = await r.json();
  if (!r.ok) throw new Error(`${method} ${url}: ${json.value?.error} ${json.value?.message}`);
  return json.value;
}

// Starts the program with `args` (the driver's automation flag appended) and answers a session.
export async function openSession(driver, args = []) {
  const value = await send('POST', `${driver.base}/session`, {
    capabilities: {
      alwaysMatch: { 'webkitgtk:browserOptions': { binary, args: [...args, '--automation'] } },
    },
  });
  const url = `${driver.base}/session/${value.sessionId}`;
  return {
    capabilities: value.capabilities,
    rect: () => send('GET', `${url}/window/rect`),
    url: () => send('GET', `${url}/url`),
    // Runs `body` in the page; `body` is a function source taking the arguments.
    execute: (fn, ...args) => send('POST', `${url}/execute/sync`, { script: `return (${fn})(...arguments);`, args }),
    // Awaits the promise `fn` returns in the page: {ok, value} or {ok: false, error}.
    run: (fn, ...args) =>
      send('POST', `${url}/execute/async`, {
        script: `const done = arguments[arguments.length - 1];
          Promise.resolve().then(() => (${fn})(...Array.from(arguments).slice(0, -1)))
            .then((value) => done({ ok: true, value }), (error) => done({ ok: false, error: String(error) }));`,
        args,
      }),
    invoke: (command, commandArgs) =>
      send('POST', `${url}/execute/async`, {
        script: `const done = arguments[arguments.length - 1];
          window.__TOLVARIS_IPC__.invoke(arguments[0], arguments[1])
            .then((value) => done({ ok: true, value }), (error) => done({ ok: false, error }));`,
        args: [command, commandArgs ?? {}],
      }),
    close: () => send('DELETE', url),
  };
}

// Waits until `check` (run in the page) answers something truthy.
export async function waitFor(session, check, timeoutMs = 10000) {
  const end = Date.now() + timeoutMs;
  for (;;) {
    const value = await session.execute(check);
    if (value) return value;
    if (Date.now() > end) throw new Error(`timed out waiting for ${check}`);
    await new Promise((r) => setTimeout(r, 100));
  }
}
