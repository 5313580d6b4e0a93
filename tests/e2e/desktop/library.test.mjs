// Templates and knowledge in the real program: the demo's File item and its stored file are
// deleted from the knowledge panel, and an agent made from a template is stored with the
// template's voice and instructions.
import assert from 'node:assert/strict';
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, test } from 'node:test';

import { backend } from './standin.mjs';
import { openSession, until, waitFor } from './webdriver.mjs';
import { signedInProgram } from './signed-in.mjs';

// Runs in the page: clicks the first button whose text or label is `name` inside `scope`.
function clickButton(scope, name) {
  const root = scope ? document.querySelector(scope) : document;
  const button = [...(root?.querySelectorAll('button') ?? [])].find(
    (candidate) => candidate.getAttribute('aria-label') === name || candidate.textContent.trim() === name
  );
  if (!button || button.disabled) return false;
  button.click();
  return true;
}

// Runs in the page: whether the knowledge panel lists exactly these titles.
function panelLists(titles) {
  const shown = [...document.querySelectorAll('#agent-memory .memory-preview strong')].map((title) => title.textContent);
  return shown.join('|') === titles.join('|');
}

describe('templates and the knowledge panel', () => {
  const program = signedInProgram();

  const stored = async (path) =>
    (await fetch(`${backend}${path}`, { headers: { authorization: `Bearer ${program.token}` } })).json();

  // (WebKit's driver may answer no screenshot once a modal dialog has been shown: take them first.)
  async function screenshot(session, name) {
    const folder = process.env.TOLVARIS_SCREENSHOT_DIR;
    if (folder) writeFileSync(join(folder, name), await session.screenshot());
  }

  test('deletes a File item with its file, and creates an agent from a template', async () => {
    const session = await openSession(program.driver);
    try {
      await waitFor(session, () => document.querySelector('.chat-header') !== null, 20000);
      assert.ok(await session.execute(clickButton, '.chat-header', 'Agent knowledge'));
      await waitFor(session, panelLists, 10000, ['Opening hours', 'Prices', 'New patient guide.pdf']);
      const guide = (await stored('/app/data/memories')).value.find((item) => item.id === 'memory-guide');
      await session.execute(() => document.querySelector('[aria-controls="memory-detail-memory-guide"]').click());
      await waitFor(session, () => !document.getElementById('memory-detail-memory-guide').hidden);
      await screenshot(session, 'desktop-knowledge-panel.png');

      assert.ok(await session.execute(clickButton, '#memory-detail-memory-guide', 'Delete knowledge'));
      await waitFor(session, panelLists, 5000, ['Opening hours', 'Prices']);
      const memories = (await stored('/app/data/memories')).value;
      assert.equal(memories.some((item) => item.id === 'memory-guide'), false);
      const file = await fetch(`${backend}/app/files/${guide.fileId}`, { headers: { authorization: `Bearer ${program.token}` } });
      assert.equal(file.status, 404);

      assert.ok(await session.execute(clickButton, null, 'Browse templates'));
      await waitFor(session, () => document.querySelector('dialog.assistant-library')?.open === true);
      assert.ok(await session.execute(clickButton, 'dialog.assistant-library', 'Preview Appointment scheduler'));
      assert.ok(await waitFor(session, clickButton, 5000, 'dialog.assistant-library', 'Use template'));
      await waitFor(session, () => document.querySelector('dialog.agent-creation-modal input')?.value === 'Appointment scheduler');
      assert.ok(await session.execute(clickButton, 'dialog.agent-creation-modal', 'Create agent'));
      await waitFor(session, () => document.querySelector('#agent-editor h2')?.textContent === 'Appointment scheduler');

      let created;
      await until(async () => {
        created = (await stored('/app/data/workspace')).value.agents.find((agent) => agent.name === 'Appointment scheduler');
        return created !== undefined;
      }, 'the new agent in the stored workspace');
      assert.equal(created.voice, 'Male Australian');
      assert.match(created.instructions, /^Help the customer arrange an appointment/);
      assert.notEqual(created.id, 'scheduler');
    } finally {
      await session.close();
    }
  });
});
