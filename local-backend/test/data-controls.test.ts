import type Database from 'better-sqlite3';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { demoContacts } from '../src/seed.ts';
import { documentKeys } from '../src/validators.ts';
import { demoCopy, devControl, startOnDisk, type Client } from './helpers.ts';

let client: Client;
let db: Database.Database;
let close: () => Promise<void>;
beforeAll(async () => {
	({ client, db, close } = await startOnDisk({ freshSessionSeconds: 600 }));
});
afterAll(() => close());

type Snapshot = Record<string, { value: unknown; version: number }>;

const exported = async (token: string) => {
	const response = await client.fetch('/app/data-controls', { token });
	expect(response.status).toBe(200);
	return response.json();
};
const snapshot = async (token: string): Promise<Snapshot> => (await (await client.fetch('/app/bootstrap', { token })).json()).dashboard;
const versionsOf = (documents: Snapshot) => Object.fromEntries(Object.entries(documents).map(([key, { version }]) => [key, version]));
const control = (token: string, body: unknown) => client.json('/app/data-controls', body, { token });
const put = (token: string, key: string, value: unknown, version: number) =>
	client.json(`/app/data/${key}`, { value, version }, { token, method: 'PUT' });

describe('export', () => {
	it('is a tagged JSON document with the five documents and the calls', async () => {
		const { token } = await demoCopy(client);
		const backup = await exported(token);
		expect(Object.keys(backup)).toEqual(['format', 'formatVersion', 'exportedAt', 'documents', 'calls']);
		expect(backup.format).toBe('tolvaris-workspace-export');
		const documents = await snapshot(token);
		for (const key of documentKeys) expect(backup.documents[key]).toEqual(documents[key].value);
		const userId = (await (await client.fetch('/app/bootstrap', { token })).json()).user.id;
		const stored = db.prepare('SELECT id FROM app_call WHERE user_id = ? ORDER BY id').all(userId) as { id: string }[];
		expect(stored.length).toBeGreaterThan(0);
		expect(backup.calls.map((call: { id: string }) => call.id).sort()).toEqual(stored.map((row) => row.id));
	});
});

describe('import', () => {
	it('round-trips an export and raises every version, so an older write is refused', async () => {
		const { token } = await demoCopy(client);
		const backup = await exported(token);
		const changed = await put(token, 'contacts', [], 1);
		expect(changed.status).toBe(200);
		const before = await snapshot(token);
		const imported = await control(token, { action: 'import', backup, versions: versionsOf(before) });
		expect(imported.status).toBe(200);
		const after = await snapshot(token);
		expect(after.contacts.value).toEqual(demoContacts);
		for (const key of documentKeys) {
			expect(after[key].value).toEqual(backup.documents[key]);
			expect(after[key].version).toBe(before[key].version + 1);
		}
		expect((await put(token, 'contacts', [], before.contacts.version)).status).toBe(409);
	});

	it.each([
		{ case: 'another format', change: (backup: any) => ({ ...backup, format: 'something-else' }), status: 400 },
		{ case: 'an invalid document', change: (backup: any) => ({ ...backup, documents: { ...backup.documents, contacts: [{ id: 7 }] } }), status: 400 },
		{ case: 'a missing document', change: (backup: any) => ({ ...backup, documents: { ...backup.documents, memories: undefined } }), status: 400 },
		{ case: 'no backup at all', change: () => 'not a backup', status: 400 },
	])('refuses $case with $status and changes nothing', async ({ change, status }) => {
		const { token } = await demoCopy(client);
		const backup = await exported(token);
		backup.documents.workspace.agents[0].name = 'Imported name';
		const before = await snapshot(token);
		const refused = await control(token, { action: 'import', backup: change(backup), versions: versionsOf(before) });
		expect(refused.status).toBe(status);
		expect((await refused.json()).message).toEqual(expect.any(String));
		expect(await snapshot(token)).toEqual(before);
	});

	it('refuses stale versions (409), missing ones (400) and a body over 5 MiB (413), changing nothing', async () => {
		const { token } = await demoCopy(client);
		const backup = await exported(token);
		backup.documents.contacts = [];
		const before = await snapshot(token);
		const stale = { ...versionsOf(before), product: before.product.version - 1 };
		expect((await control(token, { action: 'import', backup, versions: stale })).status).toBe(409);
		expect((await control(token, { action: 'import', backup })).status).toBe(400);
		const padded = { ...backup, padding: 'x'.repeat(5 * 1024 * 1024) };
		const tooLarge = await control(token, { action: 'import', backup: padded, versions: versionsOf(before) });
		expect(tooLarge.status).toBe(413);
		expect(await snapshot(token)).toEqual(before);
	});
});

const userIdOf = (email: string) => (db.prepare('SELECT id FROM user WHERE email = ?').get(email) as { id: string }).id;
const recordingsOf = (userId: string) =>
	(db.prepare('SELECT DISTINCT recording FROM app_call_media WHERE user_id = ? AND recording IS NOT NULL').all(userId) as { recording: string }[]).map(
		(row) => row.recording,
	);
const blobHashes = () => new Set((db.prepare('SELECT hash FROM app_blob').all() as { hash: string }[]).map((row) => row.hash));

describe('clearing calls', () => {
	it('deletes ended calls with their media and unshared recordings, keeps a live call, the tasks and shared recordings', async () => {
		const { email, token } = await demoCopy(client);
		const other = await demoCopy(client);
		const live = await devControl(client, '/dev/live-call', { email });
		const { id: liveId } = await live.json();
		const userId = (await (await client.fetch('/app/bootstrap', { token })).json()).user.id;
		const callIds = () => (db.prepare('SELECT id FROM app_call WHERE user_id = ? ORDER BY id').all(userId) as { id: string }[]).map((row) => row.id);
		const endedBefore = callIds().filter((id) => id !== liveId);
		// A recording of this account alone, on an ended call and on the live one.
		const [ended] = endedBefore;
		db.prepare("INSERT INTO app_blob (hash, media_type, bytes) VALUES ('only-mine', 'audio/wav', x'00'), ('live-one', 'audio/wav', x'01')").run();
		db.prepare("UPDATE app_call_media SET recording = 'only-mine' WHERE user_id = ? AND call_id = ?").run(userId, ended);
		db.prepare("INSERT INTO app_call_media (user_id, call_id, recording, transcript) VALUES (?, ?, 'live-one', 'Hello')").run(userId, liveId);
		const sharedBlobs = recordingsOf(userIdOf(other.email));
		expect(sharedBlobs.length).toBeGreaterThan(0);
		const tasksBefore = db.prepare('SELECT id FROM app_task WHERE user_id = ? ORDER BY id').all(userId);

		const cleared = await control(token, { action: 'clear-calls' });
		expect(cleared.status).toBe(200);
		expect(await cleared.json()).toEqual({ cleared: endedBefore.length });
		expect(callIds()).toEqual([liveId]);
		expect((await exported(token)).calls.map((call: { id: string }) => call.id)).toEqual([liveId]);
		expect(db.prepare('SELECT call_id FROM app_call_media WHERE user_id = ?').all(userId)).toEqual([{ call_id: liveId }]);
		const blobs = blobHashes();
		expect(blobs.has('only-mine')).toBe(false);
		expect(blobs.has('live-one')).toBe(true);
		for (const recording of sharedBlobs) expect(blobs.has(recording)).toBe(true);
		expect(db.prepare('SELECT id FROM app_task WHERE user_id = ? ORDER BY id').all(userId)).toEqual(tasksBefore);
		const alerts = await (await client.fetch('/app/telephony/calls?urgent=live', { token })).json();
		expect(alerts.alerts.map((alert: { id: string }) => alert.id)).toEqual([liveId]);
	});
});

/** Rows anywhere in the database whose text mentions one of these values. */
function rowsMentioning(values: string[]): string[] {
	const found: string[] = [];
	const tables = db.prepare("SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%'").all() as { name: string }[];
	for (const { name } of tables) {
		for (const row of db.prepare(`SELECT * FROM "${name}"`).all() as Record<string, unknown>[]) {
			const text = JSON.stringify(row);
			if (values.some((value) => text.includes(value))) found.push(name);
		}
	}
	return found;
}

describe('deleting the account', () => {
	it.each([
		{ case: 'the word in lower case', confirmation: 'delete', aged: 0, status: 400 },
		{ case: 'a trailing blank', confirmation: 'DELETE ', aged: 0, status: 400 },
		{ case: 'no confirmation', confirmation: undefined, aged: 0, status: 400 },
		{ case: 'a session past the recent window', confirmation: 'DELETE', aged: 601, status: 403 },
	])('refuses $case with $status and keeps everything', async ({ confirmation, aged, status }) => {
		const { email, password, token } = await demoCopy(client);
		if (aged) await devControl(client, '/dev/age-sessions', { email, seconds: aged });
		const before = await snapshot(token);
		const refused = await control(token, { action: 'delete-account', confirmation });
		expect(refused.status).toBe(status);
		expect((await refused.json()).message).toEqual(expect.any(String));
		expect(await snapshot(token)).toEqual(before);
		await expect(client.signIn(email, password)).resolves.toBeTruthy();
	});

	it('removes every row of the account in auth and app tables and leaves another account intact', async () => {
		const doomed = await demoCopy(client);
		const kept = await demoCopy(client);
		const userId = (await (await client.fetch('/app/bootstrap', { token: doomed.token })).json()).user.id;
		// Rows the account gathers beyond its seed: a second session, a calendar, a reset link,
		// a live call, an uploaded file and a row of a table added by later work.
		await client.signIn(doomed.email, doomed.password);
		await devControl(client, '/dev/calendar', { email: doomed.email, connected: true });
		await client.json('/api/auth/request-password-reset', { email: doomed.email });
		await devControl(client, '/dev/live-call', { email: doomed.email });
		const file = await client.fetch(`/app/files/${crypto.randomUUID()}`, {
			method: 'PUT',
			token: doomed.token,
			headers: { 'x-file-name': 'notes.txt', 'x-agent-id': 'agent-front-desk' },
			body: 'notes',
		});
		expect(file.status).toBe(201);
		db.prepare("INSERT INTO app_blob (hash, media_type, bytes) VALUES ('doomed-only', 'audio/wav', x'02')").run();
		db.prepare("INSERT INTO app_call_media (user_id, call_id, recording) VALUES (?, 'call-extra', 'doomed-only')").run(userId);
		const shared = recordingsOf(userIdOf(kept.email));
		db.exec('CREATE TABLE IF NOT EXISTS app_test_later (user_id TEXT NOT NULL, note TEXT)');
		db.prepare('INSERT INTO app_test_later (user_id, note) VALUES (?, ?)').run(userId, 'x');
		const keptBefore = await snapshot(kept.token);
		expect(rowsMentioning([userId])).toContain('verification');

		const deleted = await control(doomed.token, { action: 'delete-account', confirmation: 'DELETE' });
		expect(deleted.status).toBe(200);
		expect(rowsMentioning([userId, doomed.email])).toEqual([]);
		// Recording bytes only this account held went with it; shared ones stay for the others.
		expect(blobHashes().has('doomed-only')).toBe(false);
		for (const recording of shared) expect(blobHashes().has(recording)).toBe(true);
		expect((await client.fetch('/app/bootstrap', { token: doomed.token })).status).toBe(401);
		await expect(client.signIn(doomed.email, doomed.password)).rejects.toThrow();
		expect(await snapshot(kept.token)).toEqual(keptBefore);
		await expect(client.signIn(kept.email, kept.password)).resolves.toBeTruthy();
	});
});
