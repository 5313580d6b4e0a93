// The desktop Google sign-in command in the real program: the page invokes
// google_oauth_loopback, the profile's fake system browser loads the stand-in's consent page and
// follows its redirect to the program's loopback listener, and the page gets the code.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { connect } from 'node:net';
import { after, before, describe, test } from 'node:test';

import { backend, desktopClient, exchangeCode, pkcePair, startBackend } from './standin.mjs';
import { makeProfile, openSession, startDriver, until } from './webdriver.mjs';

const pageReady = () => document.readyState === 'complete' && '__TOLVARIS_IPC__' in window;

function refused(port) {
  return new Promise((resolve) => {
    const socket = connect(port, '127.0.0.1');
    socket.once('connect', () => { socket.destroy(); resolve(false); });
    socket.once('error', (error) => resolve(error.code === 'ECONNREFUSED'));
  });
}

describe('google_oauth_loopback', () => {
  let server;
  let profile;
  let driver;
  let session;
  before(async () => {
    server = await startBackend();
    profile = makeProfile();
    driver = await startDriver(profile);
    session = await openSession(driver);
    await until(() => session.execute(pageReady), 'the page');
  });
  after(async () => {
    await session?.close().catch(() => {});
    await driver?.stop();
    await server?.stop();
    profile?.remove();
  });

  test('the profile knows no web browser but the fake one', () => {
    for (const scheme of ['http', 'https']) {
      const answer = execFileSync('gio', ['mime', `x-scheme-handler/${scheme}`], {
        env: { ...process.env, ...profile.env },
        encoding: 'utf8',
      });
      assert.match(answer, /Default application for .*: tolvaris-e2e-browser\.desktop/);
      assert.match(answer, /No registered applications/);
    }
  });

  test('resolves with the code and the plain redirect URI of a consent', async () => {
    const { verifier, challenge } = pkcePair();
    const result = await session.invoke('google_oauth_loopback', { clientId: desktopClient.id, codeChallenge: challenge });
    assert.equal(result.ok, true, result.error);
    assert.deepEqual(Object.keys(result.value), ['code', 'redirect_uri']);
    const { code, redirect_uri: redirectUri } = result.value;
    const port = Number(redirectUri.match(/^http:\/\/127\.0\.0\.1:(\d+)\/callback$/)?.[1]);
    assert.ok(port > 0, redirectUri);

    // The browser was sent to the stand-in's consent page with the parameters in order, and
    // after its redirect got the signed-in page from the program.
    const [visit] = await until(() => profile.visits().length > 0 && profile.visits(), 'the browser visit');
    const authorization = new URL(visit.url);
    assert.equal(authorization.origin + authorization.pathname, `${backend}/o/oauth2/v2/auth`);
    assert.deepEqual([...authorization.searchParams.keys()], [
      'client_id', 'redirect_uri', 'response_type', 'scope', 'code_challenge', 'code_challenge_method',
      'access_type', 'prompt', 'state',
    ]);
    assert.ok(visit.url.includes(`&redirect_uri=http%3A%2F%2F127.0.0.1%3A${port}%2Fcallback&`), visit.url);
    assert.ok(visit.url.includes('&scope=openid%20email%20profile&'), visit.url);
    assert.equal(authorization.searchParams.get('code_challenge'), challenge);
    const callback = new URL(visit.hops.at(-1).url);
    assert.equal(callback.origin + callback.pathname, redirectUri);
    assert.equal(callback.searchParams.get('code'), code);
    assert.equal(visit.status, 200);
    assert.match(visit.body, /Signed in to Tolvaris/);

    // The listener is gone, and the code is good at the token endpoint with the verifier.
    assert.equal(await refused(port), true);
    const exchanged = await exchangeCode({ code, redirectUri, verifier });
    assert.equal(exchanged.status, 200, JSON.stringify(exchanged.body));
    assert.ok(exchanged.body.id_token);
  });

  test('a declined consent rejects with the provider error and shows the cancelled page', async () => {
    profile.denyConsent(true);
    try {
      const before = profile.visits().length;
      const result = await session.invoke('google_oauth_loopback', { clientId: desktopClient.id, codeChallenge: pkcePair().challenge });
      assert.deepEqual(result, { ok: false, error: 'Google sign-in error: access_denied' });
      const visit = await until(() => profile.visits()[before], 'the browser visit');
      assert.match(visit.body, /Sign-in cancelled/);
    } finally {
      profile.denyConsent(false);
    }
  });

  test('arguments that are not strings are refused before a browser opens', async () => {
    const before = profile.visits().length;
    for (const args of [{ codeChallenge: pkcePair().challenge }, { clientId: desktopClient.id, codeChallenge: 42 }]) {
      const result = await session.invoke('google_oauth_loopback', args);
      assert.equal(result.ok, false, JSON.stringify(args));
      assert.equal(typeof result.error, 'string');
    }
    assert.equal(profile.visits().length, before);
  });
});

describe('google_oauth_loopback while the program ends', () => {
  let profile;
  let driver;
  before(async () => {
    profile = makeProfile();
    profile.stallConsent(true);
    driver = await startDriver(profile);
  });
  after(async () => {
    await driver?.stop();
    profile?.remove();
  });

  test('closing the window during a pending sign-in ends the program and frees the port', async () => {
    const session = await openSession(driver);
    await until(() => session.execute(pageReady), 'the page');
    await session.execute((challenge) => {
      window.__TOLVARIS_IPC__.invoke('google_oauth_loopback', { clientId: 'desktop', codeChallenge: challenge }).catch(() => {});
    }, pkcePair().challenge);
    const [visit] = await until(() => profile.visits().length > 0 && profile.visits(), 'the browser visit');
    const redirectUri = new URL(visit.url).searchParams.get('redirect_uri');
    const port = Number(redirectUri.match(/^http:\/\/127\.0\.0\.1:(\d+)\/callback$/)?.[1]);
    assert.ok(port > 0, visit.url);
    assert.equal(await refused(port), false); // the listener waits for the browser

    // The driver ends the session by closing the window and waiting for the program to exit.
    const ended = await Promise.race([
      session.close().then(() => true, () => true),
      new Promise((resolve) => setTimeout(() => resolve(false), 15000)),
    ]);
    assert.equal(ended, true, 'the program did not end while its sign-in waited');
    assert.equal(await refused(port), true);
  });
});
