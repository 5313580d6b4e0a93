// A seeded call recording in the real program: the call log fetches it with the session's
// Bearer token, hands WebKit an object URL of the bytes, and the player reads its length.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';

import { openSession, waitFor } from './webdriver.mjs';
import { signedInProgram } from './signed-in.mjs';

describe('call recording', () => {
  const program = signedInProgram();

  test('loads a recording from the call log and shows its length', async () => {
    const session = await openSession(program.driver);
    try {
      await waitFor(session, () => document.querySelector('button[aria-label="Call log"]') !== null, 20000);
      await session.click('button[aria-label="Call log"]');
      await waitFor(session, () => document.querySelector('#agent-call-log details[data-call-id="call-demo-1"]') !== null);
      await session.click('details[data-call-id="call-demo-1"] summary');
      await waitFor(session, () => document.querySelector('details[data-call-id="call-demo-1"] .load-recording') !== null);
      await session.click('details[data-call-id="call-demo-1"] .load-recording');

      const player = await waitFor(
        session,
        () => {
          const recording = document.querySelector('details[data-call-id="call-demo-1"] .recording');
          const audio = recording?.querySelector('audio');
          const time = recording?.querySelector('.recording-time')?.textContent;
          return audio && time?.endsWith('1:01') ? { src: audio.getAttribute('src'), duration: audio.duration, time } : null;
        },
        20000
      );
      assert.match(player.src, /^blob:/);
      assert.equal(player.time, '0:00 / 1:01');
      assert.ok(Math.abs(player.duration - 61.9) < 0.05, `duration ${player.duration}`);
      const seek = await session.execute(() => {
        const input = document.querySelector('details[data-call-id="call-demo-1"] input.seek');
        return { disabled: input.disabled, max: input.max };
      });
      assert.deepEqual(seek, { disabled: false, max: String(player.duration) });
    } finally {
      await session.close();
    }
  });
});
