// A small client of the WebDriver HTTP API, enough to drive the desktop program through
// WebKitWebDriver.
import { spawn } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, symlinkSync, writeFileSync } from 'node:fs';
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

const fakeBrowser = join(import.meta.dirname, 'fake-browser.mjs');
const browserEntry = 'tolvaris-e2e-browser.desktop';

// The system's shared data folders without their applications: GIO then knows no handler for
// http or https but the profile's fake browser, so a test can never start a real browser.
function systemDataWithoutApplications(root) {
  const dir = join(root, 'system-data');
  mkdirSync(dir);
  for (const name of readdirSync('/usr/share')) {
    if (name !== 'applications') symlinkSync(join('/usr/share', name), join(dir, name));
  }
  return dir;
}

// Installs fake-browser.mjs as the default handler of http and https links in the profile.
function installFakeBrowser(env, browserDir) {
  const applications = join(env.XDG_DATA_HOME, 'applications');
  mkdirSync(applications, { recursive: true });
  writeFileSync(join(applications, browserEntry), [
    '[Desktop Entry]',
    'Type=Application',
    'Name=Tolvaris e2e browser',
    `Exec="${process.execPath}" "${fakeBrowser}" %u`,
    'MimeType=x-scheme-handler/http;x-scheme-handler/https;',
    'NoDisplay=true',
    '',
  ].join('\n'));
  writeFileSync(join(applications, 'mimeapps.list'), [
    '[Default Applications]',
    `x-scheme-handler/http=${browserEntry}`,
    `x-scheme-handler/https=${browserEntry}`,
    '',
  ].join('\n'));
  mkdirSync(browserDir, { recursive: true });
}

// A user profile of its own: XDG folders below one temporary root, the fake system browser as
// the only web browser, and no view of the system's applications or settings.
export function makeProfile() {
  const root = mkdtempSync(join(tmpdir(), 'tolvaris-e2e-'));
  const browserDir = join(root, 'browser');
  const env = {
    XDG_DATA_HOME: join(root, 'data'),
    XDG_CONFIG_HOME: join(root, 'config'),
    XDG_CACHE_HOME: join(root, 'cache'),
    XDG_STATE_HOME: join(root, 'state'),
    XDG_DATA_DIRS: systemDataWithoutApplications(root),
    XDG_CONFIG_DIRS: join(root, 'system-config'),
    TOLVARIS_E2E_BROWSER_DIR: browserDir,
    WEBKIT_DISABLE_COMPOSITING_MODE: '1',
    GSETTINGS_BACKEND: 'memory',
  };
  mkdirSync(env.XDG_CONFIG_DIRS);
  installFakeBrowser(env, browserDir);
  const visitsFile = join(browserDir, 'visits.jsonl');
  return {
    root,
    env,
    dataDir: join(env.XDG_DATA_HOME, 'com.brevanostile.client'),
    // What the fake browser was asked to open, oldest first.
    visits() {
      if (!existsSync(visitsFile)) return [];
      return readFileSync(visitsFile, 'utf8').split('\n').filter(Boolean).map((line) => JSON.parse(line));
    },
    // Makes the fake browser's user decline (true) or accept (false) at the consent page.
    denyConsent(deny) {
      const file = join(browserDir, 'deny');
      if (deny) writeFileSync(file, '');
      else rmSync(file, { force: true });
    },
    // Makes the fake browser's user never answer at the consent page (true) or answer again.
    stallConsent(stall) {
      const file = join(browserDir, 'stall');
      if (stall) writeFileSync(file, '');
      else rmSync(file, { force: true });
    },
    remove() { rmSync(root, { recursive: true, force: true }); },
  };
}

// Waits for `check()` to answer something truthy, in this process.
export async function until(check, what, timeoutMs = 10000) {
  const end = Date.now() + timeoutMs;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 100));
  }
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
    // Clicks the first element matching a CSS selector, as the user would.
    async click(selector) {
      const element = await send('POST', `${url}/element`, { using: 'css selector', value: selector });
      await send('POST', `${url}/element/${element['element-6066-11e4-a52e-4f735466cecf']}/click`, {});
    },
    // The window's content as PNG bytes.
    screenshot: async () => Buffer.from(await send('GET', `${url}/screenshot`), 'base64'),
    close: () => send('DELETE', url),
  };
}

// Waits until `check` (run in the page with `args`) answers something truthy.
export async function waitFor(session, check, timeoutMs = 10000, ...args) {
  const end = Date.now() + timeoutMs;
  for (;;) {
    const value = await session.execute(check, ...args);
    if (value) return value;
    if (Date.now() > end) throw new Error(`timed out waiting for ${check}`);
    await new Promise((r) => setTimeout(r, 100));
  }
}
