// Sign-in in the real desktop program: the Google flow through google_oauth_loopback, the
// stand-in's fake provider and the page's own token exchange, and a start-up sign-in link.
//
// The program must be built against the stand-in: the interface with `npm run build:standin`
// (and VITE_BACKEND_ORIGIN, VITE_GOOGLE_AUTH_ORIGIN, VITE_GOOGLE_TOKEN_ORIGIN naming the
// stand-in's origin when its port is not 8787) and the shell with TOLVARIS_GOOGLE_AUTH_ORIGIN
// set to the same origin. TOLVARIS_E2E_BACKEND_PORT is the port that build points at.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { after, before, describe, test } from 'node:test';

import { makeProfile, openSession, startDriver, waitFor } from './webdriver.mjs';

const port = Number(process.env.TOLVARIS_E2E_BACKEND_PORT ?? 8787);
const backend = `http://127.0.0.1:${port}`;
const repo = resolve(import.meta.dirname, '../../..');
const DEMO = { email: 'demo@tolvaris.test', password: 'tolvaris-demo-2026' };

// A fresh in-memory stand-in on the port the build points at.
async function startBackend() {
  const child = spawn(process.execPath, ['--import', 'tsx', 'src/main.ts'], {
    cwd: join(repo, 'local-backend'),
    env: { ...process.env, TOLVARIS_BACKEND_MEMORY: '1', TOLVARIS_BACKEND_PORT: String(port) },
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  let output = '';
  await new Promise((ready, fail) => {
    const onData = (chunk) => {
      output += chunk;
      if (output.includes('listening on')) ready();
    };
    child.stdout.on('data', onData);
    child.stderr.on('data', onData);
    child.once('exit', (code) => fail(new Error(`stand-in exited (${code}): ${output}`)));
  });
  return {
    async stop() {
      if (child.exitCode !== null) return;
      const exited = new Promise((r) => child.once('exit', r));
      child.kill('SIGTERM');
      await exited;
    },
  };
}

// The system browser of the test profile: follows the consent page's redirects to the
// program's loopback callback, as a user who consents would.
function installFakeBrowser(profile) {
  const script = join(profile.root, 'fake-browser.mjs');
  writeFileSync(script, `const response = await fetch(process.argv[2]);\nawait response.text();\n`);
  const applications = join(profile.env.XDG_DATA_HOME, 'applications');
  mkdirSync(applications, { recursive: true });
  writeFileSync(
    join(applications, 'tolvaris-e2e-browser.desktop'),
    `[Desktop Entry]\nType=Application\nName=E2E browser\nExec=${process.execPath} ${script} %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;\n`,
  );
  mkdirSync(profile.env.XDG_CONFIG_HOME, { recursive: true });
  writeFileSync(
    join(profile.env.XDG_CONFIG_HOME, 'mimeapps.list'),
    `[Default Applications]\nx-scheme-handler/http=tolvaris-e2e-browser.desktop\nx-scheme-handler/https=tolvaris-e2e-browser.desktop\n`,
  );
}

function storedToken(profile) {
  const file = join(profile.dataDir, 'auth.json');
  if (!existsSync(file)) return null;
  return JSON.parse(readFileSync(file, 'utf8')).tolvaris_auth_token ?? null;
}

async function sessionUser(token) {
  const response = await fetch(`${backend}/api/auth/get-session`, { headers: { authorization: `Bearer ${token}` } });
  return (await response.json())?.user ?? null;
}

// A one-time sign-in token of an account, as the auth server puts into a tolvaris:// link.
async function oneTimeToken({ email, password }) {
  const signIn = await fetch(`${backend}/api/auth/sign-in/email`, {
    method: 'POST',
    headers: { 'content-type': 'application/json', origin: 'tolvaris-app://localhost' },
    body: JSON.stringify({ email, password }),
  });
  const bearer = signIn.headers.get('set-auth-token');
  assert.ok(bearer, `signed in as ${email}`);
  const issued = await fetch(`${backend}/api/auth/one-time-token/generate`, { headers: { authorization: `Bearer ${bearer}` } });
  const { token } = await issued.json();
  assert.ok(token);
  return token;
}

// A second, verified account.
async function createAccount(email, password) {
  const created = await fetch(`${backend}/api/auth/sign-up/email`, {
    method: 'POST',
    headers: { 'content-type': 'application/json', origin: 'tolvaris-app://localhost' },
    body: JSON.stringify({ name: 'Second Owner', email, password }),
  });
  assert.ok(created.ok);
  const mails = await (await fetch(`${backend}/dev/outbox?to=${encodeURIComponent(email)}`)).json();
  const verify = mails.find((mail) => mail.kind === 'verify-email');
  assert.ok((await fetch(verify.links.verify)).ok);
  return { email, password };
}

const onPath = (path) => `() => location.pathname === ${JSON.stringify(path)} && document.readyState === 'complete'`;

describe('desktop sign-in', () => {
  let server;
  let driver;
  const profiles = [];
  before(async () => {
    server = await startBackend();
  });
  after(async () => {
    await driver?.stop();
    await server?.stop();
    for (const profile of profiles) profile.remove();
  });

  async function freshDriver() {
    await driver?.stop();
    const profile = makeProfile();
    profiles.push(profile);
    installFakeBrowser(profile);
    driver = await startDriver(profile);
    return profile;
  }

  test('Google sign-in through the loopback command lands on the dashboard and survives a restart', async () => {
    const profile = await freshDriver();
    const first = await openSession(driver);
    try {
      await waitFor(first, onPath('/login'), 20000);
      await first.execute(() => {
        const google = [...document.querySelectorAll('button')].find((b) => b.textContent.trim() === 'Google');
        google.click();
      });
      const outcome = await waitFor(
        first,
        () => (location.pathname === '/app/assistants' ? 'signed in' : document.querySelector('[role="alert"]')?.textContent.trim()),
        20000,
      );
      assert.equal(outcome, 'signed in', 'is the program built against the stand-in (see the top of this file)?');
    } finally {
      await first.close();
    }
    const token = storedToken(profile);
    assert.ok(token, 'the session token is in auth.json');
    assert.equal((await sessionUser(token))?.email, DEMO.email);

    const second = await openSession(driver);
    try {
      await waitFor(second, onPath('/app/assistants'), 20000);
    } finally {
      await second.close();
    }
  });

  test('a tolvaris://auth/callback?ott= start argument signs in', async () => {
    const profile = await freshDriver();
    const ott = await oneTimeToken(DEMO);

    const session = await openSession(driver, [`tolvaris://auth/callback?ott=${encodeURIComponent(ott)}`]);
    try {
      await waitFor(session, onPath('/app/assistants'), 20000);
    } finally {
      await session.close();
    }
    const token = storedToken(profile);
    assert.ok(token);
    assert.equal((await sessionUser(token))?.email, DEMO.email);
  });

  test('a sign-in link for another account asks before it replaces the signed-in one', async () => {
    const profile = await freshDriver();
    const first = await openSession(driver, [`tolvaris://auth/callback?ott=${encodeURIComponent(await oneTimeToken(DEMO))}`]);
    try {
      await waitFor(first, onPath('/app/assistants'), 20000);
    } finally {
      await first.close();
    }
    const demoToken = storedToken(profile);
    const other = await createAccount(`second-${Date.now()}@shop.test`, 'second-password');

    for (const [answer, expected] of [['Stay signed in', DEMO.email], ['Switch account', other.email]]) {
      const link = `tolvaris://auth/callback?ott=${encodeURIComponent(await oneTimeToken(other))}`;
      const session = await openSession(driver, [link]);
      try {
        const question = await waitFor(
          session,
          () => document.querySelector('[role="alertdialog"]')?.textContent.replace(/\s+/g, ' ').trim(),
          20000,
        );
        assert.match(question, new RegExp(other.email.replace('.', '\\.')));
        await session.execute((label) => {
          [...document.querySelectorAll('[role="alertdialog"] button')].find((b) => b.textContent.trim() === label).click();
        }, answer);
        await waitFor(session, onPath('/app/assistants'), 20000);
        await waitFor(session, () => !document.querySelector('[role="alertdialog"]'));
      } finally {
        await session.close();
      }
      assert.equal((await sessionUser(storedToken(profile)))?.email, expected, answer);
    }
    assert.notEqual(storedToken(profile), demoToken);
  });
});
