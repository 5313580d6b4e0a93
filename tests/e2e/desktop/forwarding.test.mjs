// Caller ID and a business call in the real program: WebKit's own check of the code field stops
// a short code before any request, the code from the outbox verifies the business number, and
// the outgoing call form (its request id from crypto.randomUUID on the app origin) asks for a
// call that the stand-in records.
import assert from 'node:assert/strict';
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { before, describe, test } from 'node:test';

import { backend, DEMO } from './standin.mjs';
import { openSession, until, waitFor } from './webdriver.mjs';
import { signedInProgram } from './signed-in.mjs';

const businessNumber = '+12025550143';

// A page check that opens the editor from the agent pill on the tab, with its disclosures open.
function onEditorTab(tab) {
  return `() => {
    if (!document.querySelector('.agent-editor')) document.querySelector('.agent-pill')?.click();
    const button = document.getElementById('agent-editor-tab-${tab}');
    if (!button) return false;
    button.click();
    for (const details of document.querySelectorAll('#agent-editor-panel-${tab} details')) details.open = true;
    return button.getAttribute('aria-selected') === 'true';
  }`;
}

async function latestCode() {
  const mails = await (await fetch(`${backend}/dev/outbox?to=${encodeURIComponent(businessNumber)}`)).json();
  return mails.filter((mail) => mail.kind === 'caller-id-code' && mail.account === DEMO.email).at(-1)?.code;
}

// Types into a field of the page as an input event would leave it.
function type(session, selector, value) {
  return session.execute((target, text) => {
    const field = document.querySelector(target);
    field.value = text;
    field.dispatchEvent(new Event('input', { bubbles: true }));
  }, selector, value);
}

// Clicks an element as the user would, once it is scrolled to the middle of its panel.
async function press(session, selector) {
  await session.execute((target) => document.querySelector(target).scrollIntoView({ block: 'center' }), selector);
  await session.click(selector);
}

describe('caller ID and business calls', () => {
  const program = signedInProgram({ logRequests: true });

  const identityPosts = () => program.server.output().split('\n').filter((line) => line.startsWith('request POST /app/telephony/agent-front-desk/identity ')).length;

  test('verifies the business number with the outbox code and requests a call', async () => {
    const session = await openSession(program.driver);
    try {
      await waitFor(session, () => document.querySelector('.agent-pill') !== null, 20000);
      await waitFor(session, onEditorTab('setup'));
      await waitFor(session, () => document.querySelector('.business-caller-id .disclosure-value')?.textContent === 'Verification needed');
      await press(session, '.business-caller-id .identity-actions button');
      await waitFor(session, () => document.querySelector('input[aria-label="Business number verification code"]') !== null);
      const code = await until(latestCode, 'the code in the outbox');
      assert.match(code, /^\d{6}$/);
      await until(() => identityPosts() === 1, 'the code request');

      const field = 'input[aria-label="Business number verification code"]';
      const verify = '.business-caller-id form button[type="submit"]';
      await type(session, field, code.slice(0, 3));
      await press(session, verify);
      assert.equal(await session.execute((target) => document.querySelector(target).validity.patternMismatch, field), true);

      await type(session, field, code);
      await press(session, verify);
      await waitFor(session, () => document.querySelector('.business-caller-id .disclosure-value')?.textContent === 'Verified');
      // Requests are answered in order: only the code request and this confirmation reached the service.
      await until(() => identityPosts() >= 2, 'the confirmation');
      assert.equal(identityPosts(), 2, 'WebKit sent the code that fails the pattern');

      await waitFor(session, onEditorTab('calls'));
      await waitFor(session, () => document.querySelector('input[aria-label="Outgoing call recipient"]') !== null);
      await type(session, 'input[aria-label="Outgoing call recipient"]', '+1 (202) 555-0145');
      await type(session, 'textarea[aria-label="Outgoing call purpose"]', 'Confirm tomorrow’s cleaning appointment.');
      await press(session, '.outbound-call form button[type="submit"]');
      const outcome = await waitFor(session, () => document.querySelector('.outbound-call [role="status"], .outbound-call [role="alert"]')?.textContent);
      assert.equal(outcome, 'Call requested. Follow its progress in call history.');
      if (process.env.TOLVARIS_SCREENSHOT_DIR) {
        writeFileSync(join(process.env.TOLVARIS_SCREENSHOT_DIR, 'forwarding-desktop.png'), await session.screenshot());
      }

      const { calls } = await (await fetch(`${backend}/app/telephony/calls?agentId=`, { headers: { authorization: `Bearer ${program.token}` } })).json();
      const placed = calls.find((call) => call.direction === 'outgoing' && call.status === 'requested');
      assert.equal(placed?.externalNumber, '+12025550145');
      assert.equal(placed?.taskTitle, 'Confirm tomorrow’s cleaning appointment.');
    } finally {
      await session.close();
    }
  });
});
