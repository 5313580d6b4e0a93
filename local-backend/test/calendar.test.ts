import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { appOrigin, demoCopy, devControl, startMemory, type Client } from './helpers.ts';

let client: Client;
beforeAll(async () => {
	client = await startMemory({ allowedOrigins: ['http://127.0.0.1:5999'] });
});
afterAll(() => client.server.close());

const status = async (token: string) => (await client.fetch('/app/connectors/calendar', { token })).json();

async function start(token: string, body: unknown = { native: true }, origin = appOrigin): Promise<URL> {
	const response = await client.json('/app/connectors/calendar', body, { token, headers: { origin } });
	expect(response.status).toBe(200);
	return new URL((await response.json()).url);
}

describe('the calendar connector', () => {
	it('connects the account under its own e-mail on the authorization page', async () => {
		const { email, token } = await demoCopy(client);
		expect(await status(token)).toEqual({ connected: false, email: null, configured: true });
		const url = await start(token);
		expect(url.origin).toBe(client.url);
		const page = await fetch(url);
		expect(page.status).toBe(200);
		expect(await page.text()).toContain('Calendar connected');
		expect(await status(token)).toEqual({ connected: true, email, configured: true });
	});

	it('takes a state once, whatever its first visit did', async () => {
		const { email, token } = await demoCopy(client);
		const url = await start(token);
		expect((await fetch(url)).status).toBe(200);
		await devControl(client, '/dev/calendar', { email, connected: false });
		const again = await fetch(url);
		expect(again.status).toBe(400);
		expect(await status(token)).toMatchObject({ connected: false });

		const denied = await start(token);
		denied.searchParams.set('deny', '1');
		expect(await (await fetch(denied)).text()).toContain('not granted');
		denied.searchParams.delete('deny');
		expect((await fetch(denied)).status).toBe(400);
		expect(await status(token)).toMatchObject({ connected: false, email: null });
		expect((await fetch(`${client.url}/connectors/calendar/authorize?state=made-up`)).status).toBe(400);
	});

	it('connects only the account that started the authorization', async () => {
		const first = await demoCopy(client);
		const second = await demoCopy(client);
		await fetch(await start(first.token));
		expect(await status(second.token)).toMatchObject({ connected: false });
	});

	it('sends a browser page back to the settings of the page that asked', async () => {
		const { token } = await demoCopy(client);
		const connected = await fetch(await start(token, {}, 'http://127.0.0.1:5999'), { redirect: 'manual' });
		expect(connected.status).toBe(302);
		expect(connected.headers.get('location')).toBe('http://127.0.0.1:5999/app/settings?calendar=connected');
		const denied = await start(token, { native: false }, 'http://127.0.0.1:5999');
		denied.searchParams.set('deny', '1');
		const back = await fetch(denied, { redirect: 'manual' });
		expect(back.headers.get('location')).toBe('http://127.0.0.1:5999/app/settings?calendar=cancelled');
	});

	it('refuses a malformed start and answers 401 without a session', async () => {
		const { token } = await demoCopy(client);
		expect((await client.json('/app/connectors/calendar', { native: 'yes' }, { token })).status).toBe(400);
		expect((await client.fetch('/app/connectors/calendar')).status).toBe(401);
	});
});

describe('a server without calendar connections', () => {
	it('reports configured false and starts no authorization', async () => {
		const off = await startMemory({ calendarConfigured: false });
		try {
			const token = await off.signIn('demo@tolvaris.test', 'tolvaris-demo-2026');
			expect(await (await off.fetch('/app/connectors/calendar', { token })).json()).toEqual({
				connected: false,
				email: null,
				configured: false,
			});
			expect((await off.json('/app/connectors/calendar', { native: true }, { token })).status).toBe(503);
		} finally {
			await off.server.close();
		}
	});
});

describe('the setup page for AI apps', () => {
	it('is a plain page on /mcp', async () => {
		const page = await fetch(`${client.url}/mcp`);
		expect(page.status).toBe(200);
		expect(page.headers.get('content-type')).toMatch(/^text\/html/);
		expect(await page.text()).toContain('Connect an AI app to Tolvaris');
	});
});
