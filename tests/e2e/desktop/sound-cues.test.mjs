// Sound cues in the real program: WebKit's Web Audio plays the cues of trusted clicks, and a
// program whose GStreamer has no plugins at all keeps working, silently, without page errors.
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';

import { startBackend, storeSession } from './standin.mjs';
import { makeProfile, openSession, startDriver, waitFor } from './webdriver.mjs';

// Voice gains at the page's volume 0.25: masterGain × 0.25.
const TAP = 0.39 * 0.25;
const CLOSE = 0.258 * 0.25;
const OPEN = 0.335 * 0.25;

// Installed before the first cue: the engine makes its context at the first audible play.
function watchAudio() {
  window.__audio = { voices: [], errors: [], contexts: 0, resumes: [] };
  const audio = window.__audio;
  window.addEventListener('error', (event) => audio.errors.push(`error: ${event.message}`));
  window.addEventListener('unhandledrejection', (event) => audio.errors.push(`unhandled rejection: ${event.reason}`));
  const Context = window.AudioContext;
  window.AudioContext = class extends Context {
    constructor(options) {
      super(options);
      audio.contexts += 1;
    }
    resume() {
      const resumed = super.resume();
      resumed.then(() => audio.resumes.push('resumed'), (error) => audio.resumes.push(`refused: ${error.message}`));
      return resumed;
    }
  };
  const connect = AudioNode.prototype.connect;
  AudioNode.prototype.connect = function (target, ...rest) {
    if (this instanceof GainNode && target instanceof GainNode && Math.abs(target.gain.value - 5.8) < 1e-5) audio.voices.push(this.gain.value);
    return connect.call(this, target, ...rest);
  };
  return navigator.userActivation?.hasBeenActive ?? null;
}

const audioState = (session) => session.execute(() => window.__audio);
const near = (value, expected) => Math.abs(value - expected) < 1e-6;

describe('sound cues', () => {
  let server;
  before(async () => {
    server = await startBackend();
  });
  after(async () => {
    await server?.stop();
  });

  async function start(extraEnv = {}) {
    const profile = makeProfile();
    Object.assign(profile.env, extraEnv(profile));
    await storeSession(profile);
    const driver = await startDriver(profile);
    const session = await openSession(driver);
    await waitFor(session, () => document.querySelector('button[aria-label="Create agent"]') !== null, 20000);
    return {
      session,
      async stop() {
        await session.close();
        await driver.stop();
        profile.remove();
      },
    };
  }

  test('the demo account hears the cues of its clicks, and nothing before them', async () => {
    const { session, stop } = await start(() => ({}));
    try {
      assert.equal(await session.execute(watchAudio), false);
      // A scripted cue before any input: the engine's activation gate keeps it silent, whatever
      // the web view's autoplay policy.
      await session.execute(() => {
        const probe = document.createElement('button');
        probe.setAttribute('data-tamsoli-close', '');
        document.body.append(probe);
        probe.click();
        probe.remove();
      });
      assert.deepEqual(await audioState(session), { voices: [], errors: [], contexts: 0, resumes: [] });
      await session.click('button[aria-label="Create agent"]');
      await waitFor(session, () => window.__audio.voices.length >= 1);
      await session.click('button[aria-label="Close agent creation"]');
      await waitFor(session, () => window.__audio.voices.length >= 2);
      await session.click('button[aria-label="Tasks"]');
      await waitFor(session, () => window.__audio.voices.length >= 3);
      const audio = await audioState(session);
      assert.equal(audio.voices.length, 3, `voices ${audio.voices}`);
      assert.ok(near(audio.voices[0], TAP) && near(audio.voices[1], CLOSE) && near(audio.voices[2], OPEN), `voices ${audio.voices}`);
      assert.equal(audio.contexts, 1);
      assert.deepEqual(audio.errors, []);
    } finally {
      await stop();
    }
  });

  test('with no GStreamer plugins the controls still work, silently and without errors', async () => {
    const { session, stop } = await start((profile) => ({
      GST_PLUGIN_PATH: '',
      GST_PLUGIN_PATH_1_0: '',
      GST_PLUGIN_SYSTEM_PATH: '',
      GST_PLUGIN_SYSTEM_PATH_1_0: '',
      GST_REGISTRY: join(profile.root, 'gstreamer-registry.bin'),
      GST_REGISTRY_1_0: join(profile.root, 'gstreamer-registry.bin'),
    }));
    try {
      await session.execute(watchAudio);
      await session.click('button[aria-label="Create agent"]');
      await waitFor(session, () => document.querySelector('dialog.agent-creation-modal')?.open === true);
      await session.click('button[aria-label="Close agent creation"]');
      await waitFor(session, () => document.querySelector('dialog.agent-creation-modal')?.open === false);
      await session.click('button[aria-label="Tasks"]');
      await waitFor(session, () => document.querySelector('button[aria-label="Tasks"]').getAttribute('aria-expanded') === 'true');
      // Every play asked the context to start again; each refusal stayed inside the engine.
      await waitFor(session, () => window.__audio.resumes.length >= 3);
      const audio = await audioState(session);
      assert.deepEqual(audio.voices, []);
      assert.ok(audio.resumes.every((outcome) => outcome.startsWith('refused')), `resumes ${audio.resumes}`);
      assert.deepEqual(audio.errors, []);
    } finally {
      await stop();
    }
  });
});
