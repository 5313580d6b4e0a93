// Sign-in in the real desktop program: the Google flow through google_oauth_loopback, the
// stand-in's fake provider and the page's own token exchange, and a start-up sign-in link.
// The program is the stand-in build of `make shell` (STANDIN=ON).
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import { appOrigin, backend, DEMO, oneTimeToken, sessionUser, startBackend, storedToken } from './standin.mjs';
import { makeProfile, openSession, startDriver, waitFor } from './webdriver.mjs';

// A second, verified account.
async function createAccount(email, password) {
  const created = await fetch(`${backend}/api/auth/sign-up/email`, {
    method: 'POST',
    headers: { 'content-type': 'application/json', origin: appOrigin },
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
    const visits = profile.visits();
    assert.equal(visits.length, 1, 'one consent page opened in the system browser');
    assert.match(visits[0].body, /Signed in to Tolvaris/);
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
