import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { startMemory, type Client } from './helpers.ts';

let client: Client;
beforeAll(async () => {
	client = await startMemory();
});
afterAll(() => client.server.close());

function post(path: string, body: unknown, origin?: string): Promise<Response> {
	const headers: Record<string, string> = { 'content-type': 'application/json' };
	if (origin) headers.origin = origin;
	return fetch(client.url + path, { method: 'POST', headers, body: JSON.stringify(body) });
}

describe('the calendar developer control', () => {
	it('connects the account with its calendars and disconnects it again', async () => {
		const connected = await post('/dev/calendar', { connected: true, calendars: [{ id: 'team', name: 'Team' }], error: 'Token expired' });
		expect(connected.status).toBe(200);
		expect(await connected.json()).toEqual({
			connected: true,
			email: 'demo@tolvaris.test',
			calendars: [{ id: 'team', name: 'Team' }],
			error: 'Token expired',
		});
		const off = await post('/dev/calendar', { connected: false });
		expect(await off.json()).toEqual({ connected: false, email: null, calendars: [] });
	});

	it.each([
		[{}, 400],
		[{ connected: 'yes' }, 400],
		[{ connected: true, calendars: [{ id: '', name: 'x' }] }, 400],
		[{ connected: true, email: 'nobody@tolvaris.test' }, 404],
	])('refuses %j with %i', async (body, status) => {
		expect((await post('/dev/calendar', body)).status).toBe(status);
	});
});
