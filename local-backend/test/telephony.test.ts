import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { defaultPhoneSettings } from '../../web/src/lib/data/phone.ts';
import { demoAccount } from '../src/seed.ts';
import { startMemory, type Client } from './helpers.ts';

let client: Client;
let token: string;

beforeEach(async () => {
	client = await startMemory();
	token = await client.signIn(demoAccount.email, demoAccount.password);
});
afterEach(() => client.server.close());

const frontDesk = 'agent-front-desk';
const scheduler = 'agent-scheduler';
const earlier = { ...structuredClone(defaultPhoneSettings), businessNumber: '+442079460123', country: 'GB', carrier: 'BT' };

function dev(path: string, body: unknown) {
	return fetch(client.url + path, { method: 'POST', headers: { 'content-type': 'application/json' }, body: JSON.stringify(body) });
}

async function status(agentId: string, as = token) {
	const response = await client.fetch(`/app/telephony?agentId=${encodeURIComponent(agentId)}`, { token: as });
	expect(response.status).toBe(200);
	return response.json();
}

async function workspace(as = token) {
	return (await (await client.fetch('/app/data/workspace', { token: as })).json()) as {
		value: { agents: { id: string; phone?: Record<string, unknown> }[] };
		version: number;
	};
}

async function putWorkspace(edit: (value: { agents: { id: string; phone?: Record<string, unknown> }[] }) => void) {
	const current = await workspace();
	edit(current.value);
	const response = await client.fetch('/app/data/workspace', {
		method: 'PUT',
		token,
		headers: { 'content-type': 'application/json' },
		body: JSON.stringify({ value: current.value, version: current.version }),
	});
	expect(response.status).toBe(200);
}

describe('telephony status', () => {
	it('reports no connection until the service sets one, and numberLocked only when reported', async () => {
		expect(await status(frontDesk)).toEqual({ connection: null });
		const set = await dev('/dev/telephony', {
			agentId: frontDesk,
			connection: { status: 'awaiting-forwarding', routingNumber: '+12025550100' },
		});
		expect(set.status).toBe(200);
		expect(await status(frontDesk)).toEqual({ connection: { status: 'awaiting-forwarding', routingNumber: '+12025550100' } });
		await dev('/dev/telephony', { agentId: frontDesk, numberLocked: false });
		expect(await status(frontDesk)).toMatchObject({ numberLocked: false });
		await dev('/dev/telephony', { agentId: frontDesk, numberLocked: null, connection: null });
		expect(await status(frontDesk)).toEqual({ connection: null });
		// The other agent and other accounts are untouched.
		expect(await status(scheduler)).toEqual({ connection: null });
	});

	it('answers only for agents of the account', async () => {
		const other = await client.newUser('other@tolvaris.test');
		for (const [path, as] of [
			[`/app/telephony?agentId=${frontDesk}`, other],
			['/app/telephony?agentId=agent-nobody', token],
			[`/app/telephony/${frontDesk}/resources`, other],
		] as const) {
			expect((await client.fetch(path, { token: as })).status).toBe(404);
		}
		expect((await client.json('/app/telephony', { action: 'keep-current', agentId: frontDesk }, { token: other })).status).toBe(404);
		expect((await client.fetch('/app/telephony?agentId=agent-front-desk')).status).toBe(401);
	});

	it.each([
		{ body: { connection: { status: 'wired' } }, status: 400 },
		{ body: { agentId: frontDesk, connection: { status: 'ready', routingNumber: '555' } }, status: 400 },
		{ body: { agentId: frontDesk, numberLocked: 'yes' }, status: 400 },
		{ body: { earlierPhone: { ...earlier, timezone: 'Mars/Olympus' } }, status: 400 },
		{ body: { agentId: 'agent-nobody', connection: null }, status: 404 },
	])('the developer control refuses $body', async ({ body, status: expected }) => {
		expect((await dev('/dev/telephony', body)).status).toBe(expected);
	});
});

describe('assigning earlier phone settings', () => {
	it('puts the earlier record on the agent, raises the version and ends the prompt', async () => {
		expect((await dev('/dev/telephony', { earlierPhone: earlier })).status).toBe(200);
		expect(await status(frontDesk)).toEqual({ connection: null, migration: { status: 'assignment-required' } });
		expect(await status(scheduler)).toMatchObject({ migration: { status: 'assignment-required' } });
		const before = await workspace();

		const response = await client.json('/app/telephony', { action: 'assign-legacy', agentId: scheduler }, { token });
		expect(response.status).toBe(200);
		await response.json();
		const after = await workspace();
		expect(after.version).toBe(before.version + 1);
		expect(after.value.agents.find((agent) => agent.id === scheduler)?.phone).toEqual(earlier);
		expect(after.value.agents.find((agent) => agent.id === frontDesk)?.phone).toEqual(
			before.value.agents.find((agent) => agent.id === frontDesk)?.phone,
		);
		expect(await status(scheduler)).toEqual({ connection: null });
		// Once assigned, nothing is pending any more.
		expect((await client.json('/app/telephony', { action: 'assign-legacy', agentId: frontDesk }, { token })).status).toBe(409);
	});

	it('keep-current ends the prompt and leaves the workspace as it was', async () => {
		await dev('/dev/telephony', { earlierPhone: earlier });
		const before = await workspace();
		expect((await client.json('/app/telephony', { action: 'keep-current', agentId: frontDesk }, { token })).status).toBe(200);
		expect(await workspace()).toEqual(before);
		expect(await status(frontDesk)).toEqual({ connection: null });
	});

	it.each([
		{ name: 'another action', body: { action: 'merge', agentId: frontDesk }, status: 400 },
		{ name: 'no action', body: { agentId: frontDesk }, status: 400 },
		{ name: 'no agent', body: { action: 'assign-legacy' }, status: 400 },
		{ name: 'an agent of nobody', body: { action: 'assign-legacy', agentId: 'agent-nobody' }, status: 404 },
	])('refuses $name with $status and changes nothing', async ({ body, status: expected }) => {
		await dev('/dev/telephony', { earlierPhone: earlier });
		const before = await workspace();
		expect((await client.json('/app/telephony', body, { token })).status).toBe(expected);
		expect(await workspace()).toEqual(before);
		expect(await status(frontDesk)).toMatchObject({ migration: { status: 'assignment-required' } });
	});

	it('refuses with 409 while nothing is pending', async () => {
		const before = await workspace();
		const response = await client.json('/app/telephony', { action: 'keep-current', agentId: frontDesk }, { token });
		expect(response.status).toBe(409);
		expect(((await response.json()) as { message: string }).message).toMatch(/no earlier phone settings/);
		expect(await workspace()).toEqual(before);
	});
});

describe('the resources of an agent’s calls', () => {
	async function resources(agentId = frontDesk) {
		const response = await client.fetch(`/app/telephony/${encodeURIComponent(agentId)}/resources`, { token });
		expect(response.status).toBe(200);
		return response.json();
	}

	it('lists the agent’s own knowledge, shared as its saved selection says, and no calendar', async () => {
		expect(await resources()).toEqual({
			knowledge: [
				{ id: 'memory-hours', title: 'Opening hours', status: 'ready', shared: true },
				{ id: 'memory-prices', title: 'Prices', status: 'ready', shared: true },
				{ id: 'memory-guide', title: 'New patient guide.pdf', status: 'ready', shared: false },
			],
			calendars: [],
			calendarConnected: false,
		});
		expect((await resources(scheduler)).knowledge).toEqual([{ id: 'memory-parking', title: 'Parking', status: 'ready', shared: false }]);
	});

	it('follows the item’s own choice only until a selection revision is saved', async () => {
		const setPhone = (phone: Record<string, unknown>) =>
			putWorkspace((value) => {
				const agent = value.agents.find((entry) => entry.id === frontDesk)!;
				agent.phone = { ...agent.phone, ...phone };
			});
		await setPhone({ knowledgeIds: [] });
		expect((await resources()).knowledge.map((item: { shared: boolean }) => item.shared)).toEqual([true, true, false]);
		await setPhone({ knowledgeIds: ['memory-prices'], knowledgeSelectionRevision: 'rev-1' });
		expect((await resources()).knowledge.map((item: { shared: boolean }) => item.shared)).toEqual([false, true, false]);
	});

	it('gives a file item its file’s status and reports the calendar connection', async () => {
		const fileId = '0b0c8f2e-4b43-4d6a-9d1e-5a8c1c2f3e4d';
		const upload = await client.fetch(`/app/files/${fileId}`, {
			method: 'PUT',
			token,
			headers: { 'x-file-name': 'menu.pdf', 'x-agent-id': frontDesk, 'x-share-with-calls': 'false' },
			body: '%PDF-1.4 menu',
		});
		expect(upload.status).toBeLessThan(300);
		// The upload put its File item into the library; a second item names a file that is gone.
		const memories = (await (await client.fetch('/app/data/memories', { token })).json()) as { value: { fileId?: string }[]; version: number };
		memories.value.push({ id: 'memory-lost', agentId: frontDesk, kind: 'File', title: 'Lost file', content: '', fileId: 'file-gone' } as never);
		const saved = await client.fetch('/app/data/memories', {
			method: 'PUT',
			token,
			headers: { 'content-type': 'application/json' },
			body: JSON.stringify(memories),
		});
		expect(saved.status).toBe(200);
		await dev('/dev/calendar', { connected: true, calendars: [{ id: 'primary', name: 'Main' }, { id: 'team', name: 'Team' }], error: 'Token expired' });

		const answer = await resources();
		expect(answer.knowledge.slice(3)).toEqual([
			{ id: expect.any(String), title: 'menu.pdf', status: 'ready', shared: false },
			{ id: 'memory-lost', title: 'Lost file', status: 'missing', shared: false },
		]);
		expect(answer).toMatchObject({
			calendars: [{ id: 'primary', name: 'Main' }, { id: 'team', name: 'Team' }],
			calendarConnected: true,
			calendarError: 'Token expired',
		});
	});
});
