// An in-app voice call in the real program: WebKit's mock microphone (--test-media) is recorded
// as MP4 and streamed to the stand-in's recognition socket, the scripted words become a turn,
// and the agent's reply is spoken back before the call is ended.
import assert from 'node:assert/strict';
import { before, describe, test } from 'node:test';

import { backend } from './standin.mjs';
import { openSession, until, waitFor } from './webdriver.mjs';
import { signedInProgram } from './signed-in.mjs';

async function devPost(path, body) {
  const response = await fetch(`${backend}${path}`, {
    method: 'POST',
    headers: { 'content-type': 'application/json' },
    body: JSON.stringify(body),
  });
  assert.equal(response.status, 200, await response.text());
}

async function lastCall() {
  const response = await fetch(`${backend}/dev/calls/last`);
  return response.ok ? response.json() : null;
}

describe('in-app voice call', () => {
  const program = signedInProgram();

  test('a call over the speech pipeline hears the caller, speaks the reply and ends', async () => {
    // Two audio chunks in, the caller has asked a question.
    const question = { channel: { alternatives: [{ transcript: 'When are you open?' }] }, is_final: true, speech_final: true };
    await devPost('/dev/calls/recognition', { steps: [{ afterChunks: 2, message: question }] });
    const session = await openSession(program.driver, ['--test-media']);
    try {
      await waitFor(session, () => document.querySelector('button[aria-label="Call options"]') !== null, 20000);
      await session.click('button[aria-label="Call options"]');
      await waitFor(session, () => {
        const entry = [...document.querySelectorAll('[role="menuitem"]')].find((item) => item.textContent.includes('In-app call'));
        entry?.click();
        return entry !== undefined;
      });
      await waitFor(session, () => document.querySelector('dialog.voice-call[open] .call-status')?.textContent === 'Listening', 15000);

      const spoken = await until(async () => {
        const call = await lastCall();
        return call?.speaks.length === 2 ? call : null;
      }, 'both sentences of the reply spoken', 20000);
      assert.equal(spoken.transport, 'pipeline');
      assert.equal(spoken.socket.container, 'mp4');
      assert.ok(spoken.socket.chunks >= 2 && spoken.socket.bytes > 0, JSON.stringify(spoken.socket));
      assert.deepEqual(spoken.replies[0].messages, [{ role: 'user', content: 'When are you open?' }]);
      assert.deepEqual(spoken.speaks.map((speak) => speak.text), [
        'We are open from nine to five on weekdays.',
        'On Saturdays we open from ten until two.',
      ]);
      // The first sentence was spoken while the rest of the reply was still coming.
      assert.ok(spoken.speaks[0].at < spoken.replies[0].endedAt);

      // The second sentence plays out, and the call listens again with a fresh caption.
      const caption = await waitFor(session, () => {
        const dialog = document.querySelector('dialog.voice-call[open]');
        return dialog?.querySelector('.call-status')?.textContent === 'Listening' ? dialog.querySelector('.call-caption').textContent : null;
      }, 30000).catch(async (error) => {
        // Say where the call stood: the dialog's status and caption, and what the service saw.
        const shown = await session.execute(() => {
          const dialog = document.querySelector('dialog.voice-call[open]');
          return `${dialog?.querySelector('.call-status')?.textContent} / ${dialog?.querySelector('.call-caption')?.textContent}`;
        });
        const call = await lastCall();
        throw new Error(`${error.message}\nshown: ${shown}\nspeaks: ${JSON.stringify(call?.speaks)}`);
      });
      assert.equal(caption, 'Go ahead. I’m here to help.');

      await session.click('dialog.voice-call button.end-call');
      await waitFor(session, () => document.querySelector('dialog.voice-call') === null);
      const ended = await until(async () => {
        const call = await lastCall();
        return call?.socket.closedAt ? call : null;
      }, 'the recognition socket closed');
      assert.equal(ended.live, false);
    } finally {
      await session.close();
    }
  });
});
