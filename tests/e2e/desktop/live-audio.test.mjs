// Live call audio in the real program. Listening to and joining a live call raised on the
// stand-in (WebKit's mock microphone under --test-media goes up through the worklet); and a
// managed in-app call: the web view has no peer connection, so the shell's webrtc plugin
// negotiates one natively (GStreamer), sending audiotestsrc's tone under --test-media; the
// stand-in's answering peer hears it and its script drives the call screen.
import assert from 'node:assert/strict';
import { writeFileSync } from 'node:fs';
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

const status = () => document.querySelector('dialog.voice-call[open] .call-status')?.textContent ?? null;

async function startCall(session) {
  await session.click('button[aria-label="Call options"]');
  await waitFor(session, () => {
    const entry = [...document.querySelectorAll('[role="menuitem"]')].find((item) => item.textContent.includes('In-app call'));
    entry?.click();
    return entry !== undefined;
  });
}

describe('live call audio', () => {
  const program = signedInProgram();
  before(async () => {
    await devPost('/dev/calls/transport', { transport: 'telnyx-webrtc' });
    await devPost('/dev/calls/managed', {
      policy: 'all',
      script: [
        { afterMs: 1500, message: { type: 'conversation.item.input_audio_transcription.completed', transcript: 'Are you open today?' } },
        { afterMs: 200, message: { type: 'response.created', response: { id: 'r1' } } },
        { afterMs: 200, message: { type: 'response.output_audio_transcript.delta', response_id: 'r1', delta: 'Until five.' } },
        { afterMs: 300, message: { type: 'response.done', response: { id: 'r1' } } },
      ],
    });
  });

  test('listens to a live call and joins it with the microphone', async () => {
    const raised = await fetch(`${backend}/dev/live-call`, { method: 'POST', headers: { 'content-type': 'application/json' }, body: '{}' });
    assert.equal(raised.status, 201);
    const { id } = await raised.json();
    const uplink = async () => (await fetch(`${backend}/dev/live-call/${id}/uplink`)).json();
    const session = await openSession(program.driver, ['--test-media']);
    try {
      await waitFor(session, () => document.querySelector('button[aria-label="Call log"]') !== null, 20000);
      await session.click('button[aria-label="Call log"]');
      const call = `#agent-call-log details[data-call-id="${id}"]`;
      await waitFor(session, (selector) => document.querySelector(selector) !== null, 10000, call);
      await session.click(`${call} summary`);
      const press = (name) =>
        waitFor(session, (selector, label) => {
          const button = [...document.querySelectorAll(`${selector} div.listen button`)].find((b) => b.textContent === label);
          button?.click();
          return button !== undefined;
        }, 10000, call, name);

      await press('Listen live');
      await waitFor(session, (selector) => document.querySelector(`${selector} div.listen [role="status"]`)?.textContent === 'Listening live', 15000, call);
      assert.deepEqual(await uplink(), { open: 1, listens: 1, joins: 0, uplink: null });
      if (process.env.TOLVARIS_SCREENSHOT_DIR) {
        writeFileSync(`${process.env.TOLVARIS_SCREENSHOT_DIR}/desktop-listen-live.png`, await session.screenshot());
      }

      await press('In-app call');
      await waitFor(session, (selector) => document.querySelector(`${selector} div.listen [role="status"]`)?.textContent === 'In-app call connected', 15000, call);
      const heard = await until(async () => {
        const seen = await uplink();
        return seen.uplink?.packets > 25 ? seen : null;
      }, 'the microphone through the worklet', 15000);
      assert.equal(heard.open, 1);
      assert.ok(heard.uplink.firstPacketDelayMs >= 0, JSON.stringify(heard.uplink));
      await press('Leave in-app call');
      await until(async () => ((await uplink()).open === 0 ? true : null), 'the socket closed');
      assert.equal(await session.execute((selector) => document.querySelector(`${selector} div.listen [role="status"]`), call), null);
    } finally {
      await session.close();
    }
  });

  test('holds a managed call over the native peer connection, twice', async () => {
    const session = await openSession(program.driver, ['--test-media']);
    try {
      await waitFor(session, () => document.querySelector('button[aria-label="Call options"]') !== null, 20000);
      assert.equal(await session.execute(() => typeof RTCPeerConnection), 'function');
      for (const round of [1, 2]) {
        await startCall(session);
        await waitFor(session, () => document.querySelector('dialog.voice-call[open] .call-status')?.textContent === 'Listening', 20000);
        const spoken = await waitFor(session, () => {
          const dialog = document.querySelector('dialog.voice-call[open]');
          return dialog?.querySelector('.call-status')?.textContent === 'Speaking' ? dialog.querySelector('.call-caption').textContent : null;
        }, 10000);
        assert.equal(spoken, 'Until five.');
        if (round === 1 && process.env.TOLVARIS_SCREENSHOT_DIR) {
          writeFileSync(`${process.env.TOLVARIS_SCREENSHOT_DIR}/desktop-managed-call.png`, await session.screenshot());
        }
        await waitFor(session, () => document.querySelector('dialog.voice-call[open] .call-status')?.textContent === 'Listening', 10000);

        // audiotestsrc's 440 Hz tone, sent as PCMU by the shell and decoded by the stand-in.
        let seen = null;
        const heard = await until(async () => {
          seen = await lastCall();
          return seen?.managed?.uplink.packets > 50 ? seen : null;
        }, `the uplink of call ${round}`, 15000).catch((error) => {
          throw new Error(`${error.message}: ${JSON.stringify(seen?.managed)}`);
        });
        assert.equal(heard.transport, 'telnyx-webrtc');
        assert.equal(heard.managed.peerState, 'connected');
        assert.equal(heard.managed.offers, 1);
        assert.ok(Math.abs(heard.managed.uplink.frequency - 440) < 15, JSON.stringify(heard.managed.uplink));

        await session.click('dialog.voice-call button.end-call');
        await waitFor(session, () => document.querySelector('dialog.voice-call') === null);
        await until(async () => ((await lastCall())?.managed?.closedAt ? true : null), `call ${round} closed`);
      }
    } finally {
      await session.close();
    }
  });
});
