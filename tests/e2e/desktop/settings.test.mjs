// The Settings section in the real program: the Google link through the loopback command, the
// calendar authorization opened in the (fake) system browser, and the Guide of the AI app tab.
import assert from 'node:assert/strict';
import { before, describe, test } from 'node:test';

import { backend, DEMO, sessionToken } from './standin.mjs';
import { openSession, until, waitFor } from './webdriver.mjs';
import { signedInProgram } from './signed-in.mjs';

// Clicks the button whose text is `text` (inside `scope` when given).
function clickButton(session, text, scope = 'body') {
  return session.execute((label, within) => {
    const button = [...document.querySelector(within).querySelectorAll('button')].find((b) => b.textContent.trim() === label);
    if (!button) throw new Error(`no button ${label}`);
    button.click();
  }, text, scope);
}

function showTab(session, id) {
  return session.execute((tab) => document.querySelector(`[role="tab"][id$="-tab-${tab}"]`).click(), id);
}

const methodRowText = (term) => `() => [...document.querySelectorAll('.authentication-settings .account-detail')]
  .find((row) => row.querySelector('dt')?.textContent === ${JSON.stringify(term)})?.textContent ?? ''`;

describe('settings in the desktop program', () => {
  let session;
  const program = signedInProgram();
  program.beforeStop(() => session?.close().catch(() => {}));
  before(async () => {
    session = await openSession(program.driver);
    await waitFor(session, () => document.querySelector('.sidebar-footer') !== null, 20000);
    await clickButton(session, 'Settings', '.sidebar-footer');
    await waitFor(session, () => location.pathname === '/app/settings' && document.querySelector('.account-panel') !== null);
  });

  test('the demo account links Google through the loopback flow', async () => {
    await waitFor(session, () => document.querySelector('.authentication-settings .account-detail') !== null);
    await clickButton(session, 'Connect Google');
    const row = await waitFor(session, `() => (${methodRowText('Google')})().includes('Not connected') ? '' : (${methodRowText('Google')})()`, 20000);
    assert.match(row, /Connected/);
    const [visit] = await until(() => program.profile.visits().length > 0 && program.profile.visits(), 'the consent visit');
    assert.equal(new URL(visit.url).pathname, '/o/oauth2/v2/auth');
    assert.match(visit.body, /Signed in to Tolvaris/);
    const methods = await (await fetch(`${backend}/app/settings/authentication`, {
      headers: { authorization: `Bearer ${await sessionToken(DEMO)}` },
    })).json();
    assert.deepEqual(methods, { hasPassword: true, hasGoogle: true, googleEnabled: true });
  });

  test('Connect Calendar opens the stand-in page and the preview turns connected', async () => {
    const before = program.profile.visits().length;
    await showTab(session, 'connectors');
    await session.execute(() => {
      const row = [...document.querySelectorAll('.connector-row')].find((r) => r.querySelector('strong')?.textContent === 'Calendar');
      row.querySelector('button').click();
    });
    await waitFor(session, () => document.querySelector('dialog.connector-preview')?.textContent.includes('Connect Calendar'));
    await clickButton(session, 'Connect Calendar', 'dialog.connector-preview');
    const visit = await until(() => program.profile.visits()[before], 'the authorization visit');
    assert.equal(new URL(visit.url).origin + new URL(visit.url).pathname, `${backend}/connectors/calendar/authorize`);
    assert.match(visit.body, /Calendar connected/);
    const status = await waitFor(
      session,
      () => document.querySelector('dialog.connector-preview .calendar-status')?.textContent.startsWith('Connected') &&
        document.querySelector('dialog.connector-preview .calendar-status').textContent,
      10000,
    );
    assert.equal(status, `Connected to ${DEMO.email}`);
    await session.execute(() => document.querySelector('dialog.connector-preview [aria-label="Close preview"]').click());
  });

  test('Guide opens the setup page of the website', async () => {
    const before = program.profile.visits().length;
    await showTab(session, 'ai');
    await session.execute(() => document.querySelector('a.guide-button').click());
    const visit = await until(() => program.profile.visits()[before], 'the guide visit');
    assert.equal(visit.url, `${backend}/mcp`);
    assert.equal(visit.status, 200);
    assert.match(visit.body, /Connect an AI app to Tolvaris/);
  });
});
