import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { demoAccount, demoContacts, demoMemories, demoRecurring, demoWorkspace } from '../src/seed.ts';
import { startMemory, type Client } from './helpers.ts';

let client: Client;
let demo: string;
beforeAll(async () => {
	client = await startMemory();
	demo = await client.signIn(demoAccount.email, demoAccount.password);
});
afterAll(() => client.server.close());

function put(key: string, body: unknown, token: string) {
	return client.json(`/app/data/${key}`, body, { method: 'PUT', token });
}

async function get(key: string, token: string) {
	const response = await client.fetch(`/app/data/${key}`, { token });
	expect(response.status).toBe(200);
	return response.json();
}

describe('bootstrap', () => {
	it('answers the five documents with versions, the user and the Google state', async () => {
		const response = await client.fetch('/app/bootstrap', { token: demo });
		expect(response.status).toBe(200);
		expect(response.headers.get('content-type')).toContain('application/json');
		const body = await response.json();
		expect(Object.keys(body.dashboard).sort()).toEqual(['contacts', 'memories', 'product', 'recurring', 'workspace']);
		for (const document of Object.values(body.dashboard)) {
			expect(document).toEqual({ value: expect.anything(), version: expect.any(Number) });
		}
		expect(body.user).toEqual({ id: expect.any(String), name: demoAccount.name, email: demoAccount.email, image: null });
		expect(body.googleConnected).toBe(false);
		expect(body.googleEnabled).toBe(true);
	});

	it('gives a new account empty documents at version 0', async () => {
		const token = await client.newUser('empty@example.test');
		const { dashboard } = await (await client.fetch('/app/bootstrap', { token })).json();
		for (const document of Object.values(dashboard)) expect(document).toEqual({ value: null, version: 0 });
	});
});

describe('document versions', () => {
	it('raises the version on every save and refuses a stale one with 409', async () => {
		const token = await client.newUser('versions@example.test');
		const [maria, tom] = demoContacts;

		const first = await put('contacts', { value: [maria], version: 0 }, token);
		expect(first.status).toBe(200);
		expect(await first.json()).toEqual({ version: 1 });
		const second = await put('contacts', { value: [maria, tom], version: 1 }, token);
		expect(await second.json()).toEqual({ version: 2 });

		const stale = await put('contacts', { value: [], version: 1 }, token);
		expect(stale.status).toBe(409);
		expect(await stale.json()).toMatchObject({ message: expect.any(String), code: 'VERSION_CONFLICT' });
		expect(await get('contacts', token)).toEqual({ value: [maria, tom], version: 2 });
	});

	it('drops the recurring tasks and memories of a removed agent and answers those documents', async () => {
		const before = await (await client.fetch('/app/bootstrap', { token: demo })).json();
		const { workspace, recurring, memories } = before.dashboard;
		const removed = 'agent-scheduler';
		const value = {
			...workspace.value,
			agents: workspace.value.agents.filter((agent: { id: string }) => agent.id !== removed),
			active: 'agent-front-desk',
		};

		const response = await put('workspace', { value, version: workspace.version }, demo);
		expect(response.status).toBe(200);
		const body = await response.json();
		expect(body.version).toBe(workspace.version + 1);
		expect(body.recurring).toEqual({
			value: demoRecurring.filter((task) => task.agentId !== removed),
			version: recurring.version + 1,
		});
		expect(body.memories).toEqual({
			value: memories.value.filter((item: { agentId: string }) => item.agentId !== removed),
			version: memories.version + 1,
		});
		expect(await get('recurring', demo)).toEqual(body.recurring);

		// A save that removes no agent touches no other document.
		const again = await put('workspace', { value: { ...value, model: 'Other' }, version: body.version }, demo);
		expect(await again.json()).toEqual({ version: body.version + 1 });
	});
});

describe('the shared validators on the server', () => {
	let refusedUser: string;
	beforeAll(async () => {
		refusedUser = await client.newUser('refused@example.test');
	});

	it('stores the normalised copy the validators answer', async () => {
		const token = await client.newUser('normalised@example.test');
		const [front] = demoWorkspace.agents;
		const workspace = { ...demoWorkspace, agents: [{ ...front, speed: '1.25', voice: 'Male Filipino', label: 'old' }], active: front.id };
		expect((await put('workspace', { value: workspace, version: 0 }, token)).status).toBe(200);
		const [stored] = (await get('workspace', token)).value.agents;
		expect(stored).toMatchObject({ speed: '1.1', voice: 'Male Indian' });
		expect(stored).not.toHaveProperty('label');

		const contacts = [{ ...demoContacts[0], rule: { ...demoContacts[0].rule, recording: 'Record' } }];
		expect((await put('contacts', { value: contacts, version: 0 }, token)).status).toBe(200);
		expect((await get('contacts', token)).value[0].rule.recording).toBe('Don’t record');
	});

	it.each([
		{ key: 'workspace', value: { ...demoWorkspace, agents: [{ ...demoWorkspace.agents[0], color: '#ff0000' }], active: 'agent-front-desk' } },
		{ key: 'workspace', value: { ...demoWorkspace, active: 'agent-nobody' } },
		{ key: 'contacts', value: [demoContacts[0], { ...demoContacts[1], phone: demoContacts[0].phone }] },
		{ key: 'memories', value: [{ ...demoMemories[0], fileId: 'file-1' }] },
		{ key: 'recurring', value: [{ ...demoRecurring[0], schedule: '   ' }] },
		{ key: 'product', value: { ...demoWorkspace } },
	])('refuses a $key the validators reject with 422', async ({ key, value }) => {
		const token = refusedUser;
		const response = await put(key, { value, version: 0 }, token);
		expect(response.status).toBe(422);
		expect((await response.json()).code).toBe('INVALID_DOCUMENT');
		expect(await get(key, token)).toEqual({ value: null, version: 0 });
	});
});

describe('bad document writes change nothing', () => {
	let token: string;
	beforeAll(async () => {
		token = await client.newUser('bad-input@example.test');
		await put('memories', { value: [], version: 0 }, token);
	});

	it.each([
		{ name: 'malformed JSON', body: '{"value": [', status: 400, code: 'INVALID_JSON' },
		{ name: 'not an object', body: '[]', status: 400, code: 'INVALID_BODY' },
		{ name: 'an unknown field', body: JSON.stringify({ value: [], version: 1, extra: true }), status: 400, code: 'INVALID_BODY' },
		{ name: 'a version that is not a whole number', body: JSON.stringify({ value: [], version: '1' }), status: 400, code: 'INVALID_BODY' },
		{ name: 'a negative version', body: JSON.stringify({ value: [], version: -1 }), status: 400, code: 'INVALID_BODY' },
		{ name: 'a missing value', body: JSON.stringify({ version: 1 }), status: 422, code: 'INVALID_DOCUMENT' },
		{ name: 'a document of the wrong shape', body: JSON.stringify({ value: { not: 'a list' }, version: 1 }), status: 422, code: 'INVALID_DOCUMENT' },
		{ name: 'a body over 1 MiB', body: JSON.stringify({ value: ['x'.repeat(1024 * 1024)], version: 1 }), status: 413, code: 'PAYLOAD_TOO_LARGE' },
	])('$name', async ({ body, status, code }) => {
		const response = await client.fetch('/app/data/memories', {
			method: 'PUT',
			headers: { 'content-type': 'application/json' },
			body,
			token,
		});
		expect(response.status).toBe(status);
		expect(await response.json()).toMatchObject({ message: expect.any(String), code });
		expect(await get('memories', token)).toEqual({ value: [], version: 1 });
	});

	it('refuses a body that is not JSON by its content type', async () => {
		const response = await client.fetch('/app/data/memories', { method: 'PUT', body: '[]', token, headers: { 'content-type': 'text/plain' } });
		expect(response.status).toBe(415);
	});

	it.each(['settings', 'workspace2', '..%2Fworkspace', 'WORKSPACE'])('answers 404 for the key %s', async (key) => {
		const response = await client.fetch(`/app/data/${key}`, { token });
		expect(response.status).toBe(404);
		expect((await response.json()).code).toBe('UNKNOWN_DOCUMENT');
	});

	it('answers 400 for a path that does not decode, and 404 off the API', async () => {
		expect((await client.fetch('/app/data/%E0%A4%A', { token })).status).toBe(400);
		const missing = await client.fetch('/app/nothing-here', { token });
		expect(missing.status).toBe(404);
		expect((await missing.json()).code).toBe('NOT_FOUND');
	});

	it('answers 405 for another method', async () => {
		expect((await client.fetch('/app/data/memories', { method: 'DELETE', token })).status).toBe(405);
	});
});

describe('ownership', () => {
	it('keeps each account to its own documents', async () => {
		const other = await client.newUser('neighbour@example.test');
		expect(await get('workspace', other)).toEqual({ value: null, version: 0 });
		const bootstrap = await (await client.fetch('/app/bootstrap', { token: other })).json();
		expect(bootstrap.user.email).toBe('neighbour@example.test');
		expect(bootstrap.dashboard.contacts.value).toBeNull();

		// A save of the same key lands in the saver's own document only.
		const demoWorkspaceNow = await get('workspace', demo);
		const response = await put('workspace', { value: { ...demoWorkspace, model: 'Neighbour' }, version: 0 }, other);
		expect(await response.json()).toEqual({ version: 1 });
		expect(await get('workspace', demo)).toEqual(demoWorkspaceNow);
		expect((await get('workspace', other)).value.model).toBe('Neighbour');
	});

	it.each([
		{ name: 'no token', token: undefined },
		{ name: 'a made-up token', token: 'not-a-session' },
		{ name: 'a forged signed token', token: 'abc.def' },
	])('answers 401 with $name', async ({ token }) => {
		for (const path of ['/app/bootstrap', '/app/data/workspace']) {
			const response = await client.fetch(path, { token });
			expect(response.status).toBe(401);
			expect(await response.json()).toEqual({ message: expect.any(String), code: 'UNAUTHORIZED' });
		}
		const write = await put('workspace', { value: demoWorkspace, version: 0 }, token as string);
		expect(write.status).toBe(401);
	});
});
