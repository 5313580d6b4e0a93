// What a hostile script in the app page can do to the real program: messages the bridge's own
// `invoke` would never build, and navigations that try to take the main frame off the app origin.
import assert from 'node:assert/strict';
import { statSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';

import { makeProfile, openSession, startDriver, until, waitFor } from './webdriver.mjs';

const onLogin = () => location.href === 'tolvaris-app://localhost/login' && document.readyState === 'complete' &&
  document.querySelector('h1')?.textContent === 'Sign in';

// Dispatches `detail` as the bridge's request event, as any script in the page can, and waits
// for the answer to its call number (null when none comes within 10 s). Installed in the page.
function installSendRaw() {
  window.e2eSendRaw = (detail, call) => new Promise((resolve) => {
    const timer = setTimeout(() => resolve(null), 10000);
    const onAnswer = (event) => {
      const answer = JSON.parse(event.detail);
      if (answer.call !== call) return;
      clearTimeout(timer);
      document.removeEventListener('tolvaris-ipc-response', onAnswer);
      resolve(answer);
    };
    document.addEventListener('tolvaris-ipc-response', onAnswer);
    document.dispatchEvent(new CustomEvent('tolvaris-ipc-request', { detail }));
  });
}

describe('a hostile page', () => {
  let profile;
  let driver;
  let session;
  before(async () => {
    profile = makeProfile();
    driver = await startDriver(profile);
    session = await openSession(driver);
    await waitFor(session, onLogin);
    await session.execute(installSendRaw);
  });
  after(async () => {
    await session?.close();
    await driver?.stop();
    profile?.remove();
  });

  test('gets a rejection for a message over the bounds, and the next call is answered', async () => {
    const tooDeep = 'invalid IPC message: nested deeper than 128 levels';
    const cases = [
      { levels: 100000, open: '[', close: ']', error: tooDeep },
      { levels: 100000, open: '{"a":', close: '}', inner: '1', error: tooDeep },
      { levels: 100000, open: '[', close: '', error: tooDeep }, // never closed
      { levels: 126, open: '[', close: ']', error: null }, // 128 with the message and its arguments
    ];
    for (const [index, c] of cases.entries()) {
      const call = 900000 + index;
      const answer = await session.run((c, call) => {
        const value = c.open.repeat(c.levels) + (c.inner ?? '') + c.close.repeat(c.levels);
        return window.e2eSendRaw(`{"call":${call},"cmd":"plugin:app|version","args":{"a":${value}}}`, call);
      }, c, call);
      const expected = c.error ? { call, ok: false, error: c.error } : { call, ok: true, value: '1.0.0' };
      assert.deepEqual(answer, { ok: true, value: expected }, `${c.levels} × ${c.open}`);
      assert.deepEqual(await session.invoke('plugin:app|version'), { ok: true, value: '1.0.0' });
    }

    // Too large to be worth sending on: the page's relay answers at once.
    const large = await session.run(() => window.e2eSendRaw(
      `{"call":900100,"cmd":"plugin:app|version","args":{"a":"${'x'.repeat(64 * 1024 * 1024)}"}}`, 900100));
    assert.deepEqual(large.value, { call: 900100, ok: false, error: 'invalid IPC message: larger than 67108864 bytes' });
    const invoked = await session.run(() => window.__TOLVARIS_IPC__.invoke('plugin:app|version', { a: 'x'.repeat(64 * 1024 * 1024) })
      .catch((error) => ({ refused: error })));
    assert.deepEqual(invoked.value, { refused: 'invalid IPC message: larger than 67108864 bytes' });

    // The largest message the interface sends, a 10 MiB file saved through the fs plugin, passes.
    const path = join(profile.dataDir, 'largest-export.bin');
    const written = await session.run(async (path) => {
      const bytes = new Uint8Array(10 * 1024 * 1024).map((_, i) => i * 7);
      let binary = '';
      for (let i = 0; i < bytes.length; i += 0x8000) binary += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
      const args = { path, data: btoa(binary) };
      await window.__TOLVARIS_IPC__.invoke('plugin:fs|write_file', args);
      return JSON.stringify({ call: 1, cmd: 'plugin:fs|write_file', args }).length;
    }, path);
    assert.equal(written.ok, true, written.error);
    assert.ok(written.value < 64 * 1024 * 1024 / 4, `the largest message has ${written.value} bytes`);
    assert.equal(statSync(path).size, 10 * 1024 * 1024);
  });

  test('cannot take the main frame off the app origin', async () => {
    // A listener the page holds across the attempts, state only the same page has, and counts of
    // the page being left and shown again.
    const probe = () => session.run(async () => {
      if (window.e2ePage) return;
      window.e2eDelivered = [];
      const handler = window.__TOLVARIS_IPC__.transformCallback((event) => window.e2eDelivered.push(event.payload));
      await window.__TOLVARIS_IPC__.invoke('plugin:event|listen', { event: 'e2e-probe', target: { kind: 'Any' }, handler });
      window.e2ePage = 'the same page';
      window.e2eLeft = 0;
      window.e2eShown = 0;
      addEventListener('beforeunload', () => { window.e2eLeft += 1; });
      addEventListener('pageshow', () => { window.e2eShown += 1; });
    });

    // about: pages load without a response, so they reach the main frame and are undone there;
    // the others are refused before anything of them is shown.
    const attempts = [
      { shown: true, go: () => { location.href = 'about:blank'; } },
      { shown: true, go: () => { location.replace('about:blank'); } },
      { shown: true, go: () => { location.href = 'ABOUT:BLANK'; } },
      { shown: true, go: () => { location.href = 'about:srcdoc'; } },
      { shown: true, go: () => { window.open('about:blank', '_self'); } },
      { shown: false, go: () => { location.href = URL.createObjectURL(new Blob(['<h1>blob</h1>'], { type: 'text/html' })); } },
      { shown: false, go: () => { location.href = 'data:text/html,<h1>data</h1>'; } },
    ];
    for (const attempt of attempts) {
      const what = attempt.go.toString();
      assert.equal((await probe()).ok, true);
      const before = await session.execute(() => ({ left: window.e2eLeft, shown: window.e2eShown }));
      await session.execute(attempt.go);
      if (attempt.shown) {
        // Back on the app page: the same one shown again, or the app started afresh.
        await until(async () => {
          try {
            return await session.execute((before) => location.href === 'tolvaris-app://localhost/login' &&
              document.readyState === 'complete' && (window.e2eShown === undefined || window.e2eShown > before.shown), before);
          } catch { return false; }
        }, `the app page back after ${what}`);
      } else {
        await waitFor(session, (before) => window.e2eLeft > before.left, 10000, before);
        await new Promise((resolve) => setTimeout(resolve, 300)); // nothing is to happen: give it the time
      }
      await waitFor(session, onLogin);
      assert.deepEqual(await session.invoke('plugin:app|version'), { ok: true, value: '1.0.0' }, what);
      // The page kept, with its listener, or a fresh start without either; never a fresh page
      // with the old page's listener, nor the old page without it.
      const delivered = await session.run(async () => {
        await window.__TOLVARIS_IPC__.invoke('plugin:event|emit', { event: 'e2e-probe', payload: 'ping' });
        await new Promise((resolve) => setTimeout(resolve, 100));
        return [window.e2ePage ?? null, window.e2eDelivered?.splice(0) ?? null];
      });
      const kept = JSON.stringify(delivered.value) === JSON.stringify(['the same page', ['ping']]);
      const fresh = JSON.stringify(delivered.value) === JSON.stringify([null, null]);
      assert.ok(attempt.shown ? kept || fresh : kept, `${what}: ${JSON.stringify(delivered)}`);
    }

    // The interface still works: a client-side route and back.
    await session.click('a[href="/register"]');
    await waitFor(session, () => location.pathname === '/register');
    assert.deepEqual(profile.visits(), []);

    // Frames are not held to the app origin's pages: a frame still shows its own content.
    const frames = await session.run(() => new Promise((resolve) => {
      const srcdoc = Object.assign(document.createElement('iframe'), { srcdoc: '<p>inside</p>' });
      srcdoc.onload = () => {
        const blank = document.createElement('iframe');
        blank.onload = () => resolve([srcdoc.contentDocument.body.textContent, blank.contentWindow.location.href]);
        blank.src = 'about:blank';
        document.body.append(blank);
      };
      document.body.append(srcdoc);
    }));
    assert.deepEqual(frames, { ok: true, value: ['inside', 'about:blank'] });
    assert.equal(await session.url(), 'tolvaris-app://localhost/register');
  });
});
