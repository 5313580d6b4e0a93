// Number porting in the real program: a draft with a passcode saved from the porting details,
// and a document read from the stand-in's storage origin by a page of the app origin, the way
// the details fetch it (no credentials; the storage answers CORS "*").
import assert from 'node:assert/strict';
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { randomUUID } from 'node:crypto';
import { describe, test } from 'node:test';

import { appOrigin, backend } from './standin.mjs';
import { openSession, waitFor } from './webdriver.mjs';
import { signedInProgram } from './signed-in.mjs';

const scheduler = 'agent-scheduler';

async function api(token, path, init = {}) {
  const headers = { authorization: `Bearer ${token}`, origin: appOrigin, ...init.headers };
  return fetch(`${backend}${path}`, { ...init, headers });
}

/** Scheduler is the active agent, saved for porting with a number. */
async function portingScheduler(token) {
  const current = await (await api(token, '/app/data/workspace')).json();
  const agent = current.value.agents.find((entry) => entry.id === scheduler);
  agent.phone = { ...agent.phone, businessNumber: '+12025550188', method: 'porting' };
  current.value.active = scheduler;
  const saved = await api(token, '/app/data/workspace', {
    method: 'PUT',
    headers: { 'content-type': 'application/json' },
    body: JSON.stringify({ value: current.value, version: current.version }),
  });
  assert.equal(saved.status, 200);
}

// Opens the Setup tab of the editor with every disclosure open.
const onSetup = `() => {
  if (!document.querySelector('.agent-editor')) document.querySelector('.agent-pill')?.click();
  const tab = document.getElementById('agent-editor-tab-setup');
  if (!tab) return false;
  tab.click();
  for (const details of document.querySelectorAll('#agent-editor-panel-setup details')) details.open = true;
  return document.querySelector('details.porting-details') !== null;
}`;

function fill(selector, value) {
  const field = document.querySelector(selector);
  field.value = value;
  field.dispatchEvent(new Event('input', { bubbles: true }));
}

function clickButton(text) {
  const button = [...document.querySelectorAll('details.porting-details button')].find((entry) => entry.textContent.trim() === text);
  button?.click();
  return button !== undefined;
}

describe('number porting', () => {
  const program = signedInProgram({ prepare: portingScheduler });

  test('saves a draft with a passcode and reads a document from the storage origin', async () => {
    const session = await openSession(program.driver);
    try {
      await waitFor(session, () => document.querySelector('.agent-pill')?.textContent.includes('Scheduler'), 20000);
      await waitFor(session, onSetup);
      await session.execute(fill, 'details.porting-details input[aria-label="Account holder"]', 'Ada Park');
      await session.execute(fill, 'details.porting-details input[aria-label="Transfer PIN"]', '7319');
      assert.ok(await session.execute(clickButton, 'Save draft'));
      await waitFor(session, () =>
        [...document.querySelectorAll('details.porting-details p')].some((paragraph) => paragraph.textContent === 'Passcodes saved'),
      );
      assert.equal(await session.execute(() => document.querySelector('details.porting-details input[aria-label="Transfer PIN"]').value), '');

      const order = await (await api(program.token, `/app/telephony/${scheduler}/porting`)).json();
      assert.equal(order.form.holderName, 'Ada Park');
      assert.equal(JSON.stringify(order).includes('7319'), false);
      const bytes = Buffer.from('%PDF-1.4\n% signed authorization\n%%EOF\n');
      const upload = await api(program.token, `/app/telephony/${scheduler}/documents/${randomUUID()}?orderId=${order.id}`, {
        method: 'PUT',
        headers: { 'content-type': 'application/pdf', 'x-file-name': encodeURIComponent('signed authorization.pdf') },
        body: bytes,
      });
      assert.equal(upload.status, 201);
      assert.ok(await session.execute(clickButton, 'Refresh'));
      const link = await waitFor(session, () => {
        const row = document.querySelector('details.porting-details .document-row span');
        return row?.textContent === 'signed authorization.pdf' ? true : null;
      });
      assert.ok(link);
      if (process.env.TOLVARIS_SCREENSHOT_DIR) {
        await session.execute(() => document.querySelector('details.porting-details .porting-documents').scrollIntoView({ block: 'center' }));
        writeFileSync(join(process.env.TOLVARIS_SCREENSHOT_DIR, 'porting-desktop.png'), await session.screenshot());
      }

      // The same fetch the Download button makes, from the app origin to the storage origin.
      const { url } = (await (await api(program.token, `/app/telephony/${scheduler}/porting`)).json()).documents[0];
      assert.notEqual(new URL(url).origin, backend);
      const read = await session.run(async (address) => {
        const response = await fetch(address, { credentials: 'omit' });
        return { status: response.status, type: response.headers.get('content-type'), text: await response.text() };
      }, url);
      assert.deepEqual(read, { ok: true, value: { status: 200, type: 'application/pdf', text: bytes.toString() } });
    } finally {
      await session.close();
    }
  });
});
