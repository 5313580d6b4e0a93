// The agent editor in the real program: a renamed agent and saved phone settings reach the
// stand-in through WebKit and are there again after the page reloads.
import assert from 'node:assert/strict';
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, describe, test } from 'node:test';

import { backend } from './standin.mjs';
import { openSession, until, waitFor } from './webdriver.mjs';
import { signedInProgram } from './signed-in.mjs';

async function storedFrontDesk(token) {
  const response = await fetch(`${backend}/app/data/workspace`, { headers: { authorization: `Bearer ${token}` } });
  const { value } = await response.json();
  return value.agents.find((agent) => agent.id === 'agent-front-desk');
}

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

describe('agent editor', () => {
  const program = signedInProgram();

  test('a new name and saved phone settings are kept after a reload', async () => {
    const session = await openSession(program.driver);
    try {
      await waitFor(session, () => document.querySelector('.agent-pill') !== null, 20000);
      await waitFor(session, onEditorTab('profile'));
      await session.execute(() => {
        const field = document.getElementById('agent-name');
        field.value = 'Reception';
        field.dispatchEvent(new Event('input', { bubbles: true }));
      });
      await until(async () => (await storedFrontDesk(program.token)).name === 'Reception', 'the autosave of the new name');

      await waitFor(session, onEditorTab('setup'));
      await session.execute(() => {
        const carrier = document.querySelector('input[aria-label="Current carrier"]');
        carrier.value = 'Northgate Telecom';
        carrier.dispatchEvent(new Event('input', { bubbles: true }));
      });
      await session.click('.phone-save button.phone-action');
      const status = await waitFor(session, () => document.querySelector('.phone-save [role="status"], .phone-save [role="alert"]')?.textContent);
      assert.equal(status, 'Phone settings saved.');
      assert.equal((await storedFrontDesk(program.token)).phone.carrier, 'Northgate Telecom');
      if (process.env.TOLVARIS_SCREENSHOT_DIR) {
        writeFileSync(join(process.env.TOLVARIS_SCREENSHOT_DIR, 'editor-desktop.png'), await session.screenshot());
      }

      await session.execute(() => location.reload());
      await waitFor(session, () => document.querySelector('.agent-pill')?.textContent?.includes('Reception'), 20000);
      await waitFor(session, onEditorTab('setup'));
      const shown = await waitFor(session, () => {
        const name = document.getElementById('agent-name')?.value;
        const carrier = document.querySelector('input[aria-label="Current carrier"]')?.value;
        return name && carrier ? { name, carrier } : null;
      });
      assert.deepEqual(shown, { name: 'Reception', carrier: 'Northgate Telecom' });
    } finally {
      await session.close();
    }
  });
});
