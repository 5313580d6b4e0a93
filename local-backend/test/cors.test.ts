import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { startMemory, type Client } from './helpers.ts';

let client: Client;
beforeAll(async () => {
	client = await startMemory({ allowedOrigins: ['http://127.0.0.1:5999'] });
});
afterAll(() => client.server.close());

function preflight(origin: string, method = 'PUT', headers = 'authorization, content-type') {
	return client.fetch('/app/data/workspace', {
		method: 'OPTIONS',
		headers: { origin, 'access-control-request-method': method, 'access-control-request-headers': headers },
	});
}

describe('CORS', () => {
	it.each(['tolvaris-app://localhost', 'http://localhost:1420', 'http://127.0.0.1:4173', 'http://127.0.0.1:5999'])(
		'answers the preflight of %s for the interface methods and headers',
		async (origin) => {
			const response = await preflight(origin);
			expect(response.status).toBe(204);
			expect(response.headers.get('access-control-allow-origin')).toBe(origin);
			expect(response.headers.get('access-control-allow-credentials')).toBe('true');
			const methods = response.headers.get('access-control-allow-methods')!.split(/,\s*/);
			expect(methods).toEqual(expect.arrayContaining(['GET', 'POST', 'PUT', 'DELETE']));
			const headers = response.headers.get('access-control-allow-headers')!.split(/,\s*/);
			expect(headers).toEqual(
				expect.arrayContaining(['authorization', 'content-type', 'x-file-name', 'x-agent-id', 'x-share-with-calls']),
			);
		},
	);

	it('exposes set-auth-token on answers to an allowed origin, errors included', async () => {
		const response = await client.fetch('/app/bootstrap', { headers: { origin: 'http://localhost:1420' } });
		expect(response.status).toBe(401);
		expect(response.headers.get('access-control-allow-origin')).toBe('http://localhost:1420');
		expect(response.headers.get('access-control-expose-headers')).toContain('set-auth-token');

		const signIn = await client.json(
			'/api/auth/sign-in/email',
			{ email: 'demo@tolvaris.test', password: 'tolvaris-demo-2026' },
			{ headers: { origin: 'http://localhost:1420' } },
		);
		expect(signIn.headers.get('set-auth-token')).toBeTruthy();
		expect(signIn.headers.get('access-control-allow-origin')).toBe('http://localhost:1420');
		expect(signIn.headers.get('access-control-expose-headers')).toBe('set-auth-token');
	});

	it.each(['https://evil.example', 'http://localhost:1421', 'null', 'tolvaris-app://localhost.evil'])(
		'gives %s no CORS headers and refuses its writes',
		async (origin) => {
			const pre = await preflight(origin);
			expect(pre.status).toBe(403);
			expect(pre.headers.get('access-control-allow-origin')).toBeNull();

			const read = await client.fetch('/api/auth/config', { headers: { origin } });
			expect(read.headers.get('access-control-allow-origin')).toBeNull();

			const write = await client.json(
				'/api/auth/sign-in/email',
				{ email: 'demo@tolvaris.test', password: 'tolvaris-demo-2026' },
				{ headers: { origin } },
			);
			expect(write.status).toBe(403);
			expect(write.headers.get('set-auth-token')).toBeNull();
			expect(write.headers.get('access-control-allow-origin')).toBeNull();
		},
	);
});
