// The interface's session token store in the real program: a sign-in on the login page keeps
// the token in the shell's store file auth.json, and the next start reads it from there.
import assert from 'node:assert/strict';
import { statSync } from 'node:fs';
import { after, before, describe, test } from 'node:test';

import { DEMO, sessionUser, startBackend, storedToken, storeFile } from './standin.mjs';
import { makeProfile, openSession, startDriver, waitFor } from './webdriver.mjs';

const onPath = (path) => `() => location.pathname === ${JSON.stringify(path)} && document.readyState === 'complete'`;

describe('session token store', () => {
  let server;
  let profile;
  let driver;
  before(async () => {
    server = await startBackend();
    profile = makeProfile();
    driver = await startDriver(profile);
  });
  after(async () => {
    await driver?.stop();
    await server?.stop();
    profile?.remove();
  });

  test('a sign-in on the login page lands in auth.json and is read back after a restart', async () => {
    const first = await openSession(driver);
    try {
      await waitFor(first, onPath('/login'), 20000);
      await first.execute(({ email, password }) => {
        const form = document.querySelector('form');
        form.querySelector('[name="email"]').value = email;
        form.querySelector('[name="password"]').value = password;
        form.requestSubmit();
      }, DEMO);
      await waitFor(first, onPath('/app/assistants'), 20000);
      // The page's second copy is spoilt, so that only auth.json can sign the next start in.
      const local = await first.execute(() => {
        const token = localStorage.getItem('tolvaris_auth_token');
        localStorage.setItem('tolvaris_auth_token', 'not-a-session');
        return token;
      });
      const token = storedToken(profile);
      assert.ok(token, 'auth.json holds the session token');
      assert.equal(local, token);
      assert.equal((await sessionUser(token))?.email, DEMO.email);
      assert.equal(statSync(storeFile(profile)).mode & 0o777, 0o600);
    } finally {
      await first.close();
    }

    const second = await openSession(driver);
    try {
      await waitFor(second, onPath('/app/assistants'), 20000);
      assert.equal(await second.execute(() => localStorage.getItem('tolvaris_auth_token')), 'not-a-session');
    } finally {
      await second.close();
    }
  });
});
