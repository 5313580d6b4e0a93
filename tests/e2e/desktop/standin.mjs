// The local stand-in service for the desktop suite: a fresh in-memory instance on the origin the
// test build of the program is compiled against (make shell, STANDIN=ON), and the few calls the
// tests make to it directly.
import { spawn } from 'node:child_process';
import { createHash, randomBytes } from 'node:crypto';
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';

export const backend = 'http://127.0.0.1:8787';
export const appOrigin = 'tolvaris-app://localhost';
export const DEMO = { email: 'demo@tolvaris.test', password: 'tolvaris-demo-2026' };
// The stand-in's development Google client (local-backend/src/settings.ts).
export const desktopClient = {
  id: 'tolvaris-desktop-dev.apps.googleusercontent.com',
  secret: 'tolvaris-desktop-dev-secret',
};

const localBackend = resolve(import.meta.dirname, '../../../local-backend');

function spawnBackend({ logRequests }) {
  const child = spawn(process.execPath, ['--import', 'tsx', 'src/main.ts'], {
    cwd: localBackend,
    env: {
      ...process.env,
      TOLVARIS_BACKEND_MEMORY: '1',
      TOLVARIS_BACKEND_PORT: new URL(backend).port,
      TOLVARIS_ALLOWED_ORIGINS: appOrigin,
      // Call tasks move only when a test steps them.
      TOLVARIS_TASK_STEP_MS: '0',
      ...(logRequests && { TOLVARIS_BACKEND_LOG_REQUESTS: '1' }),
    },
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  let output = '';
  const exited = new Promise((r) => child.once('exit', r));
  const started = new Promise((ready, fail) => {
    const onData = (chunk) => {
      output += chunk;
      if (/^listening on /m.test(output)) ready();
    };
    child.stdout.on('data', onData);
    child.stderr.on('data', onData);
    child.once('exit', (code) => fail(Object.assign(new Error(`the stand-in service exited (${code})\n${output}`), {
      busy: output.includes('EADDRINUSE'),
    })));
    setTimeout(() => fail(new Error(`the stand-in service did not start in 30 s\n${output}`)), 30000).unref();
  });
  return { child, exited, started, output: () => output };
}

// Starts a fresh stand-in on the port the test build is compiled against. While another run on
// this machine holds that port, it waits (up to three minutes) for the port to come free.
// With `logRequests`, its output() has a line per answered request ("request GET /path 200").
export async function startBackend({ logRequests = false } = {}) {
  const end = Date.now() + 180000;
  for (let noted = false; ; noted = true) {
    const { child, exited, started, output } = spawnBackend({ logRequests });
    try {
      await started;
      return {
        output,
        async stop() {
          if (child.exitCode !== null || child.signalCode !== null) return;
          child.kill('SIGTERM');
          await exited;
        },
      };
    } catch (error) {
      child.kill('SIGTERM');
      await exited;
      if (!error.busy || Date.now() > end) throw error;
      if (!noted) console.error(`# ${backend} is in use; waiting for it to come free`);
      await new Promise((r) => setTimeout(r, 1000));
    }
  }
}

// A PKCE pair of the S256 method.
export function pkcePair() {
  const verifier = randomBytes(32).toString('base64url');
  return { verifier, challenge: createHash('sha256').update(verifier).digest('base64url') };
}

async function json(response) {
  const text = await response.text();
  try {
    return JSON.parse(text);
  } catch {
    throw new Error(`${response.url}: ${response.status} ${text}`);
  }
}

// The fake provider's token endpoint, as the desktop token exchange calls it.
export async function exchangeCode({ code, redirectUri, verifier }) {
  const response = await fetch(`${backend}/token`, {
    method: 'POST',
    headers: { 'content-type': 'application/x-www-form-urlencoded' },
    body: new URLSearchParams({
      client_id: desktopClient.id,
      client_secret: desktopClient.secret,
      code,
      code_verifier: verifier,
      grant_type: 'authorization_code',
      redirect_uri: redirectUri,
    }),
  });
  return { status: response.status, body: await json(response) };
}

// A session token of an account, from an e-mail sign-in made as the program's page would.
export async function sessionToken({ email, password } = DEMO) {
  const response = await fetch(`${backend}/api/auth/sign-in/email`, {
    method: 'POST',
    headers: { 'content-type': 'application/json', origin: appOrigin },
    body: JSON.stringify({ email, password }),
  });
  const token = response.headers.get('set-auth-token');
  if (!response.ok || !token) throw new Error(`sign-in of ${email}: ${response.status} ${await response.text()}`);
  return token;
}

// A one-time sign-in token of an account, as the service puts it into a tolvaris:// link.
export async function oneTimeToken(account = DEMO) {
  const response = await fetch(`${backend}/api/auth/one-time-token/generate`, {
    headers: { authorization: `Bearer ${await sessionToken(account)}` },
  });
  const { token } = await json(response);
  if (!token) throw new Error(`no one-time token: ${response.status}`);
  return token;
}

// The user a session token belongs to, or null.
export async function sessionUser(token) {
  const response = await fetch(`${backend}/api/auth/get-session`, { headers: { authorization: `Bearer ${token}` } });
  return (await json(response))?.user ?? null;
}

// The program's store file of the session token, and the token in it.
export const storeFile = (profile) => join(profile.dataDir, 'auth.json');

export function storedToken(profile) {
  const file = storeFile(profile);
  if (!existsSync(file)) return null;
  return JSON.parse(readFileSync(file, 'utf8')).tolvaris_auth_token ?? null;
}

// Signs the profile in before the program starts: its store file holds this session token.
export function writeSession(profile, token) {
  const file = storeFile(profile);
  mkdirSync(dirname(file), { recursive: true });
  writeFileSync(file, JSON.stringify({ tolvaris_auth_token: token }), { mode: 0o600 });
}

// Signs the profile in with a new session of the account.
export async function storeSession(profile, account = DEMO) {
  writeSession(profile, await sessionToken(account));
}
