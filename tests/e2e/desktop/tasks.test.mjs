// Call tasks in the real program: a task stepped on the stand-in shows its live call in the
// Tasks panel, the owner puts that call on hold, and approves a booking follow-up.
import assert from 'node:assert/strict';
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, test } from 'node:test';

import { backend } from './standin.mjs';
import { openSession, waitFor } from './webdriver.mjs';
import { signedInProgram } from './signed-in.mjs';

// Runs in the page: clicks the first enabled button whose text is `name` inside `scope`.
function clickButton(scope, name) {
  const button = [...(document.querySelector(scope)?.querySelectorAll('button') ?? [])].find(
    (candidate) => candidate.textContent.trim() === name
  );
  if (!button || button.disabled) return false;
  button.click();
  return true;
}

describe('call tasks', () => {
  const program = signedInProgram();

  test('shows a running task’s call, puts it on hold and approves a booking', async () => {
    // The check-up reminders call their next patient.
    const stepped = await fetch(`${backend}/dev/task-groups/group-fd-reminders/step`, { method: 'POST' });
    assert.equal(stepped.status, 200);

    const session = await openSession(program.driver);
    try {
      await waitFor(session, () => document.querySelector('button[aria-label="Tasks"]') !== null, 20000);
      await session.click('button[aria-label="Tasks"]');
      const card = '#agent-recurring-tasks [data-group-id="group-fd-reminders"]';
      // The first load opens the running task.
      await waitFor(session, (selector) => document.querySelector(`${selector} .live-call-banner`)?.textContent.includes('Calling Aisha Khan'), 10000, card);
      assert.equal(await session.execute((selector) => document.querySelector(`${selector} .status-pill`).textContent, card), 'Call 3 of 4');

      assert.ok(await waitFor(session, clickButton, 5000, `${card} .live-call-controls`, 'Wait on hold'));
      await waitFor(session, (selector) => document.querySelector(`${selector} .live-call-banner`)?.textContent.includes('Waiting on hold · Aisha Khan'), 10000, card);
      if (process.env.TOLVARIS_SCREENSHOT_DIR) {
        writeFileSync(join(process.env.TOLVARIS_SCREENSHOT_DIR, 'tasks-desktop.png'), await session.screenshot());
      }

      const booking = '#agent-recurring-tasks [data-follow-up-id="followup-fd-booking"]';
      assert.ok(await waitFor(session, clickButton, 5000, booking, 'Approve booking'));
      await waitFor(session, (selector) => document.querySelector(selector)?.textContent.includes('approved · booking-confirmed'), 10000, booking);

      const answer = await fetch(`${backend}/app/telephony/tasks?agentId=agent-front-desk`, { headers: { authorization: `Bearer ${program.token}` } });
      const { tasks, taskGroups } = await answer.json();
      assert.equal(tasks.find((task) => task.id === 'followup-fd-booking').version, 2);
      assert.equal(taskGroups.find((group) => group.id === 'group-fd-reminders').items[2].status, 'waiting-hold');
    } finally {
      await session.close();
    }
  });
});
