// The real desktop program under Xvfb, driven through WebKitWebDriver.
import assert from 'node:assert/strict';
import { readFileSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';

import { makeProfile, openSession, startDriver, waitFor } from './webdriver.mjs';

const pageRendered = () => document.querySelector('[data-testid="status"]')?.textContent === 'native';

describe('desktop shell', () => {
  let profile;
  let driver;
  before(async () => {
    profile = makeProfile();
    driver = await startDriver(profile);
  });
  after(async () => {
    await driver?.stop();
    profile?.remove();
  });

  test('the window opens at 1280 x 820 with the embedded interface', async () => {
    const session = await openSession(driver);
    try {
      assert.equal(session.capabilities.browserName, 'Tolvaris');
      assert.equal(await session.url(), 'tolvaris-app://localhost/');
      await waitFor(session, pageRendered);
      const rect = await session.rect();
      assert.deepEqual([rect.width, rect.height], [1280, 820]);
      const page = await session.execute(() => ({
        inner: [innerWidth, innerHeight],
        heading: document.querySelector('h1')?.textContent,
        native: '__TOLVARIS_IPC__' in window,
        frozen: Object.isFrozen(window.__TOLVARIS_IPC__),
        handlerVisible: Boolean(window.webkit?.messageHandlers?.tolvarisIpc),
      }));
      assert.deepEqual(page, { inner: [1280, 820], heading: 'Tolvaris', native: true, frozen: true, handlerVisible: false });
      const size = await session.invoke('plugin:window|inner_size');
      assert.deepEqual(size, { ok: true, value: { width: 1280, height: 820 } });
      // Assets come with their type, also for fetch().
      const asset = await session.run(async () => {
        const r = await fetch('/_app/version.json');
        return [r.status, r.headers.get('content-type'), typeof (await r.json()).version];
      });
      assert.deepEqual(asset, { ok: true, value: [200, 'application/json', 'string'] });
      // A client route falls back to the page.
      const route = await session.run(async () => (await fetch('/app/assistants')).headers.get('content-type'));
      assert.deepEqual(route, { ok: true, value: 'text/html' });
    } finally {
      await session.close();
    }
  });

  test('the store keeps a value in auth.json across a restart', async () => {
    const first = await openSession(driver);
    try {
      await waitFor(first, pageRendered);
      const rid = await first.invoke('plugin:store|load', { path: 'auth.json' });
      assert.equal(rid.ok, true);
      assert.deepEqual(await first.invoke('plugin:store|get', { rid: rid.value, key: 'tolvaris_auth_token' }),
        { ok: true, value: [null, false] });
      assert.deepEqual(await first.invoke('plugin:store|set', { rid: rid.value, key: 'tolvaris_auth_token', value: 'e2e-token' }),
        { ok: true, value: null });
      assert.deepEqual(await first.invoke('plugin:store|save', { rid: rid.value }), { ok: true, value: null });
      const outside = await first.invoke('plugin:store|load', { path: '../escape.json' });
      assert.equal(outside.ok, false);
    } finally {
      await first.close();
    }
    const file = join(profile.dataDir, 'auth.json');
    assert.equal(statSync(file).mode & 0o777, 0o600);
    assert.deepEqual(JSON.parse(readFileSync(file, 'utf8')), { tolvaris_auth_token: 'e2e-token' });

    const second = await openSession(driver);
    try {
      await waitFor(second, pageRendered);
      const rid = await second.invoke('plugin:store|load', { path: 'auth.json' });
      assert.deepEqual(await second.invoke('plugin:store|get', { rid: rid.value, key: 'tolvaris_auth_token' }),
        { ok: true, value: ['e2e-token', true] });
    } finally {
      await second.close();
    }
  });

  test('calls outside the permission set are refused', async () => {
    const session = await openSession(driver);
    try {
      await waitFor(session, pageRendered);
      assert.deepEqual(await session.invoke('plugin:fs|remove', { path: join(profile.dataDir, 'auth.json') }),
        { ok: false, error: 'plugin:fs|remove is not allowed for window main' });
      assert.deepEqual(await session.invoke('plugin:window|close'),
        { ok: false, error: 'plugin:window|close is not allowed for window main' });
      assert.deepEqual(await session.invoke('no_such_command'), { ok: false, error: 'command no_such_command not found' });
      const outside = await session.invoke('plugin:fs|write_file', { path: '/tmp/tolvaris-e2e-outside', data: 'aGk=' });
      assert.equal(outside.ok, false);
      // A frame gets neither the bridge nor the native handler.
      const frame = await session.run(() => new Promise((resolve) => {
        const iframe = document.createElement('iframe');
        iframe.srcdoc = '<p>frame</p>';
        iframe.onload = () => resolve([
          '__TOLVARIS_IPC__' in iframe.contentWindow,
          Boolean(iframe.contentWindow.webkit?.messageHandlers?.tolvarisIpc),
        ]);
        document.body.append(iframe);
      }));
      assert.deepEqual(frame, { ok: true, value: [false, false] });
      // The main frame stays on the app origin: a navigation elsewhere is refused.
      await session.execute(() => { location.href = 'https://example.invalid/'; });
      await new Promise((r) => setTimeout(r, 300));
      assert.equal(await session.url(), 'tolvaris-app://localhost/');
      assert.equal(await session.execute(() => '__TOLVARIS_IPC__' in window), true);
    } finally {
      await session.close();
    }
  });

  test('a deep link given as the single argument is the current link', async () => {
    const link = 'tolvaris://auth/callback?token=abc123';
    const session = await openSession(driver, [link]);
    try {
      await waitFor(session, pageRendered);
      assert.deepEqual(await session.invoke('plugin:deep-link|get_current'), { ok: true, value: [link] });
    } finally {
      await session.close();
    }
  });

  test('a deep link followed by a further argument sets no link', async () => {
    for (const args of [['tolvaris://auth/callback?token=abc123', 'extra'], ['https://example.com/']]) {
      const session = await openSession(driver, args);
      try {
        await waitFor(session, pageRendered);
        assert.deepEqual(await session.invoke('plugin:deep-link|get_current'), { ok: true, value: null });
      } finally {
        await session.close();
      }
    }
  });
});
