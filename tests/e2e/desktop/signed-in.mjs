// The program signed in as the demo account for the tests of one suite: its own stand-in
// service, a profile whose store file holds a session, and the driver. Registers the suite's
// first before and after hooks; the fields are set once the before hook has run. What a suite
// must end while the driver still runs (a session kept across its tests) goes to `beforeStop`.
import { after, before } from 'node:test';

import { sessionToken, startBackend, writeSession } from './standin.mjs';
import { makeProfile, startDriver } from './webdriver.mjs';

/**
 * `logRequests` makes the service log each request; `prepare(token)` runs on the service
 * before the program starts.
 */
export function signedInProgram({ logRequests = false, prepare } = {}) {
  const stops = [];
  const program = { server: null, profile: null, driver: null, token: null, beforeStop: (end) => stops.push(end) };
  before(async () => {
    program.server = await startBackend({ logRequests });
    program.profile = makeProfile();
    program.token = await sessionToken();
    await prepare?.(program.token);
    writeSession(program.profile, program.token);
    program.driver = await startDriver(program.profile);
  });
  after(async () => {
    for (const end of stops) await end();
    await program.driver?.stop();
    await program.server?.stop();
    program.profile?.remove();
  });
  return program;
}
