// The agent chat in the real program: a message sent from the composer streams its job from
// the stand-in through WebKit's fetch and renders the agent's reply in the window.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';

import { openSession, waitFor } from './webdriver.mjs';
import { signedInProgram } from './signed-in.mjs';

describe('agent chat', () => {
  const program = signedInProgram();

  test('a message sent from the composer gets its streamed reply', async () => {
    const session = await openSession(program.driver);
    try {
      await waitFor(session, () => document.querySelector('textarea[aria-label="Message"]') !== null, 20000);
      await session.execute((text) => {
        const field = document.querySelector('textarea[aria-label="Message"]');
        field.value = text;
        field.dispatchEvent(new Event('input', { bubbles: true }));
        field.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true, cancelable: true }));
      }, 'What do callers ask most often?');
      const conversation = await waitFor(
        session,
        () => {
          const text = document.querySelector('[role="log"]')?.textContent ?? '';
          return text.includes('Here is what I found') && !document.querySelector('.composer-working') ? text : null;
        },
        30000
      );
      assert.match(conversation, /What do callers ask most often\?/);
      assert.match(conversation, /Most callers want three things/);
    } finally {
      await session.close();
    }
  });
});
