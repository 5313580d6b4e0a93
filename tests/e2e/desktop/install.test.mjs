// A tolvaris:// link opened through the desktop, as a mail link or the browser opens it for a user:
// the program installed into a prefix (the install rules of make install, on the stand-in build),
// the prefix's data folder among the profile's, and `gio open` with the link.
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import { readdirSync, readFileSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { after, before, describe, test } from 'node:test';

import { backend, DEMO, oneTimeToken, sessionUser, startBackend, storedToken } from './standin.mjs';
import { makeProfile, until } from './webdriver.mjs';

const build = resolve(import.meta.dirname, '../../../build');
const entryName = 'com.brevanostile.client.desktop';

// The processes whose program is `binary`, with their arguments.
function processesOf(binary) {
  const found = [];
  for (const pid of readdirSync('/proc').filter((name) => /^\d+$/.test(name))) {
    let argv;
    try {
      argv = readFileSync(`/proc/${pid}/cmdline`, 'utf8').split('\0').slice(0, -1);
    } catch {
      continue; // ended meanwhile
    }
    if (argv[0] === binary) found.push({ pid: Number(pid), args: argv.slice(1) });
  }
  return found;
}

// The WM_CLASS class of the top-level windows of a process, from the X server.
function windowClassesOf(pid) {
  const classes = [];
  const tree = execFileSync('xwininfo', ['-root', '-children'], { encoding: 'utf8' });
  for (const [, id] of tree.matchAll(/^\s+(0x[0-9a-f]+) /gm)) {
    const props = execFileSync('xprop', ['-id', id, '_NET_WM_PID', 'WM_CLASS'], { encoding: 'utf8' });
    if (!new RegExp(`^_NET_WM_PID\\(CARDINAL\\) = ${pid}$`, 'm').test(props)) continue;
    const wmClass = /^WM_CLASS\(STRING\) = "[^"]*", "([^"]*)"$/m.exec(props);
    if (wmClass) classes.push(wmClass[1]);
  }
  return classes;
}

describe('installed program', () => {
  let server;
  let profile;
  let started = [];
  before(async () => {
    server = await startBackend({ logRequests: true });
    profile = makeProfile();
  });
  after(async () => {
    for (const { pid } of started) {
      try { process.kill(pid, 'SIGTERM'); } catch { /* already ended */ }
    }
    await server?.stop();
    profile?.remove();
  });

  test('gio open of a sign-in link starts it with the link alone and it lands signed in', async () => {
    const prefix = join(profile.root, 'prefix');
    const installed = spawnSync('cmake', ['--install', build, '--prefix', prefix], { encoding: 'utf8' });
    assert.equal(installed.status, 0, installed.stderr);
    assert.match(installed.stdout, /Updating the desktop database/);
    // The prefix's data folder comes first among the profile's system data folders, as
    // /usr/local/share does for a user.
    profile.env.XDG_DATA_DIRS = `${join(prefix, 'share')}:${profile.env.XDG_DATA_DIRS}`;
    const env = { ...process.env, ...profile.env };
    const handler = spawnSync('gio', ['mime', 'x-scheme-handler/tolvaris'], { env, encoding: 'utf8' });
    assert.match(handler.stdout, /Default application for .x-scheme-handler\/tolvaris.: com\.brevanostile\.client\.desktop$/m);

    const link = `tolvaris://auth/callback?ott=${encodeURIComponent(await oneTimeToken(DEMO))}`;
    // The program keeps what it inherits open: gio gets no pipes to wait on.
    const opened = spawnSync('gio', ['open', link], { env, stdio: 'ignore' });
    assert.equal(opened.status, 0);

    const binary = join(prefix, 'bin', 'tolvaris');
    started = await until(() => processesOf(binary).length > 0 && processesOf(binary), 'the installed program to start');
    assert.deepEqual(started.map((p) => p.args), [[link]]);

    // The link's one-time token became the program's session, and the dashboard loaded with it.
    const token = await until(() => storedToken(profile), 'the session token in auth.json', 20000);
    assert.equal((await sessionUser(token))?.email, DEMO.email);
    await until(() => /^request GET \/app\/bootstrap 200$/m.test(server.output()), 'the dashboard to load', 20000);
    const reused = await fetch(`${backend}/api/auth/one-time-token/verify`, {
      method: 'POST',
      headers: { 'content-type': 'application/json' },
      body: JSON.stringify({ token: new URL(link).searchParams.get('ott') }),
    });
    assert.notEqual(reused.status, 200, 'the program used the one-time token');

    // Its windows (GTK adds a hidden leader to the main one) are of the class the entry names.
    const entry = readFileSync(join(prefix, 'share', 'applications', entryName), 'utf8');
    const wmClass = /^StartupWMClass=(.*)$/m.exec(entry)[1];
    const classes = await until(() => windowClassesOf(started[0].pid).length > 0 && windowClassesOf(started[0].pid),
      'the program window');
    assert.deepEqual([...new Set(classes)], [wmClass]);
  });
});
