import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { demoAccount } from '../src/seed.ts';
import { startMemory, type Client } from './helpers.ts';

let client: Client;
let token: string;

beforeEach(async () => {
	client = await startMemory();
	token = await client.signIn(demoAccount.email, demoAccount.password);
});
afterEach(() => client.server.close());

async function alerts(): Promise<{ id: string; agentId: string; agentName: string; contactName?: string; alertReason?: string }[]> {
	const response = await client.fetch('/app/telephony/calls?urgent=live', { token });
	expect(response.status).toBe(200);
	return ((await response.json()) as { alerts: [] }).alerts;
}

function raise(body: unknown = {}) {
	return fetch(`${client.url}/dev/live-call`, {
		method: 'POST',
		headers: { 'content-type': 'application/json' },
		body: JSON.stringify(body),
	});
}

describe('urgent live calls', () => {
	it('lists none for the demo workspace: its urgent call has ended', async () => {
		expect(await alerts()).toEqual([]);
	});

	it('needs a session', async () => {
		expect((await client.fetch('/app/telephony/calls?urgent=live')).status).toBe(401);
	});

	it('shows a raised live call until it ends', async () => {
		const raised = await raise({ contactName: 'Dana Reyes', alertReason: 'Asked for the owner' });
		expect(raised.status).toBe(201);
		const { id, agentId } = (await raised.json()) as { id: string; agentId: string };
		// The first agent that notifies and has a business number takes it.
		expect(agentId).toBe('agent-front-desk');
		expect(await alerts()).toEqual([
			{ id, agentId, agentName: 'Front Desk', contactName: 'Dana Reyes', externalNumber: '+12025550160', alertReason: 'Asked for the owner' },
		]);

		const ended = await fetch(`${client.url}/dev/live-call/${encodeURIComponent(id)}/end`, { method: 'POST' });
		expect(await ended.json()).toEqual({ id, status: 'completed' });
		expect(await alerts()).toEqual([]);
	});

	it.each([
		{ body: { agentId: 'agent-nobody' }, status: 404 },
		{ body: { email: 'nobody@tolvaris.test' }, status: 404 },
		{ body: { contactName: 42 }, status: 400 },
		{ body: ['not', 'an', 'object'], status: 400 },
	])('refuses $body with $status', async ({ body, status }) => {
		expect((await raise(body)).status).toBe(status);
		expect(await alerts()).toEqual([]);
	});

	it('refuses to end an unknown call', async () => {
		expect((await fetch(`${client.url}/dev/live-call/call-unknown/end`, { method: 'POST' })).status).toBe(404);
	});

	it('keeps other accounts out of the demo account\'s live calls', async () => {
		await raise();
		const other = await client.newUser('other@tolvaris.test');
		const response = await client.fetch('/app/telephony/calls?urgent=live', { token: other });
		expect(await response.json()).toEqual({ alerts: [] });
	});
});
