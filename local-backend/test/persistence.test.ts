import { mkdtempSync, rmSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, expect, it } from 'vitest';
import { startServer } from '../src/server.ts';
import { demoAccount } from '../src/seed.ts';
import { Client } from './helpers.ts';

const dataDir = mkdtempSync(join(tmpdir(), 'tolvaris-backend-'));
afterAll(() => rmSync(dataDir, { recursive: true, force: true }));

it('keeps accounts, sessions and documents across a restart in SQLite mode', async () => {
	const first = new Client(await startServer({ dataDir, port: 0 }));
	const token = await first.newUser('keeper@example.test', 'keep-this-one-1');
	const saved = await first.json('/app/data/memories', { value: [], version: 0 }, { method: 'PUT', token });
	expect(await saved.json()).toEqual({ version: 1 });
	const demo = await first.signIn(demoAccount.email, demoAccount.password);
	const demoBefore = await (await first.fetch('/app/bootstrap', { token: demo })).json();
	await first.server.close();

	// The generated secrets are readable by their owner only.
	for (const file of ['auth-secret', 'google-signing-key.json']) {
		expect(statSync(join(dataDir, file)).mode & 0o077).toBe(0);
	}

	const second = new Client(await startServer({ dataDir, port: 0 }));
	try {
		// The same secret signs the old session token, so it still works.
		const bootstrap = await (await second.fetch('/app/bootstrap', { token })).json();
		expect(bootstrap.user.email).toBe('keeper@example.test');
		expect(bootstrap.dashboard.memories).toEqual({ value: [], version: 1 });
		await expect(second.signIn('keeper@example.test', 'keep-this-one-1')).resolves.toBeTruthy();
		// Seeding ran once: the demo workspace is the one from before the restart.
		const demoAfter = await (await second.fetch('/app/bootstrap', { token: demo })).json();
		expect(demoAfter.dashboard).toEqual(demoBefore.dashboard);
		// The mails sent before the restart are still in the outbox.
		expect((await second.mails('keeper@example.test')).map((mail) => mail.kind)).toEqual(['verify-email']);
	} finally {
		await second.server.close();
	}
});
