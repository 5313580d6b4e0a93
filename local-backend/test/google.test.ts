import { exportJWK, generateKeyPair, SignJWT } from 'jose';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { defaultGoogle } from '../src/settings.ts';
import { demoAccount } from '../src/seed.ts';
import { appOrigin, pkcePair, startMemory, type Client } from './helpers.ts';

let client: Client;
beforeAll(async () => {
	client = await startMemory();
});
afterAll(() => client.server.close());

const desktop = { clientId: defaultGoogle.clientId, secret: defaultGoogle.clientSecret };
const loopback = 'http://127.0.0.1:53682/callback';

function authorizeUrl(params: Record<string, string>): string {
	return `/o/oauth2/v2/auth?${new URLSearchParams(params)}`;
}

/** Runs the consent page for the desktop client; answers the code and the pair used. */
async function authorize(extra: Record<string, string> = {}) {
	const pair = pkcePair();
	const response = await client.fetch(
		authorizeUrl({
			client_id: desktop.clientId,
			redirect_uri: loopback,
			response_type: 'code',
			scope: 'openid email profile',
			code_challenge: pair.challenge,
			code_challenge_method: 'S256',
			access_type: 'offline',
			prompt: 'select_account',
			...extra,
		}),
	);
	expect(response.status).toBe(302);
	const location = new URL(response.headers.get('location')!);
	return { location, code: location.searchParams.get('code')!, pair };
}

function exchange(fields: Record<string, string>): Promise<Response> {
	return client.fetch('/token', {
		method: 'POST',
		headers: { 'content-type': 'application/x-www-form-urlencoded' },
		body: new URLSearchParams(fields).toString(),
	});
}

function desktopExchange(code: string, verifier: string, overrides: Record<string, string> = {}) {
	return exchange({
		client_id: desktop.clientId,
		client_secret: desktop.secret,
		code,
		code_verifier: verifier,
		grant_type: 'authorization_code',
		redirect_uri: loopback,
		...overrides,
	});
}

async function idTokenFor(loginHint?: string) {
	const { code, pair } = await authorize(loginHint ? { login_hint: loginHint } : {});
	const response = await desktopExchange(code, pair.verifier);
	expect(response.status).toBe(200);
	return response.json() as Promise<{ id_token: string; access_token: string; refresh_token: string }>;
}

describe('fake consent page', () => {
	it('redirects to the loopback with a code and echoes state', async () => {
		const { location, code } = await authorize({ state: 'xyz 1' });
		expect(`${location.origin}${location.pathname}`).toBe(loopback);
		expect(code).toMatch(/\S{20,}/);
		expect(location.searchParams.get('state')).toBe('xyz 1');
	});

	it('answers access_denied with deny=1', async () => {
		const { location } = await authorize({ deny: '1' });
		expect(location.searchParams.get('error')).toBe('access_denied');
		expect(location.searchParams.has('code')).toBe(false);
	});

	it.each([
		{ name: 'unknown client', params: { client_id: 'someone-else', redirect_uri: loopback }, status: 401 },
		{ name: 'foreign redirect URI', params: { client_id: desktop.clientId, redirect_uri: 'https://evil.example/cb' }, status: 400 },
	])('shows an error page and does not redirect for an $name', async ({ params, status }) => {
		const response = await client.fetch(authorizeUrl({ ...params, response_type: 'code', code_challenge: pkcePair().challenge, code_challenge_method: 'S256' }));
		expect(response.status).toBe(status);
		expect(response.headers.get('location')).toBeNull();
	});

	it('accepts the reversed-client-id scheme of a phone client', async () => {
		const clientId = defaultGoogle.publicClientIds[0];
		const redirect = `com.googleusercontent.apps.${clientId.replace('.apps.googleusercontent.com', '')}:/oauth2redirect`;
		const pair = pkcePair();
		const response = await client.fetch(
			authorizeUrl({ client_id: clientId, redirect_uri: redirect, response_type: 'code', code_challenge: pair.challenge, code_challenge_method: 'S256' }),
		);
		expect(response.status).toBe(302);
		const code = new URL(response.headers.get('location')!).searchParams.get('code')!;
		// Phones send no client secret.
		const token = await exchange({ client_id: clientId, code, code_verifier: pair.verifier, grant_type: 'authorization_code', redirect_uri: redirect });
		expect(token.status).toBe(200);
	});
});

describe('fake token endpoint', () => {
	it('answers tokens for the right verifier, with CORS for the page', async () => {
		const { code, pair } = await authorize();
		const response = await desktopExchange(code, pair.verifier);
		expect(response.status).toBe(200);
		expect(response.headers.get('access-control-allow-origin')).toBe(appOrigin);
		const body = await response.json();
		expect(body).toMatchObject({ access_token: expect.any(String), refresh_token: expect.any(String), id_token: expect.any(String) });
		const claims = JSON.parse(Buffer.from(body.id_token.split('.')[1], 'base64url').toString());
		expect(claims).toMatchObject({
			iss: 'https://accounts.google.com',
			aud: desktop.clientId,
			email: demoAccount.email,
			email_verified: true,
			sub: expect.any(String),
			name: expect.any(String),
		});
	});

	it.each([
		{ name: 'a wrong verifier', overrides: { code_verifier: pkcePair().verifier } as Record<string, string>, error: 'invalid_grant' },
		{ name: 'another redirect URI', overrides: { redirect_uri: 'http://127.0.0.1:1/callback' }, error: 'redirect_uri_mismatch' },
		{ name: 'a wrong client secret', overrides: { client_secret: 'guess' }, error: 'invalid_client' },
		{ name: 'another client id', overrides: { client_id: defaultGoogle.publicClientIds[0], client_secret: '' }, error: 'invalid_client' },
	])('refuses $name', async ({ overrides, error }) => {
		const { code, pair } = await authorize();
		const response = await desktopExchange(code, pair.verifier, overrides);
		expect(response.status).toBeGreaterThanOrEqual(400);
		expect(await response.json()).toMatchObject({ error, error_description: expect.any(String) });
	});

	it('takes each code once, even after a failed attempt', async () => {
		const first = await authorize();
		expect((await desktopExchange(first.code, first.pair.verifier)).status).toBe(200);
		expect((await desktopExchange(first.code, first.pair.verifier)).status).toBe(400);

		const second = await authorize();
		expect((await desktopExchange(second.code, pkcePair().verifier)).status).toBe(400);
		expect((await desktopExchange(second.code, second.pair.verifier)).status).toBe(400);
	});
});

describe('Google sign-in with the ID token', () => {
	it('signs in a new Google user and reports Google as connected', async () => {
		const tokens = await idTokenFor('pat.google@example.test');
		const response = await client.json('/api/auth/sign-in/social', {
			provider: 'google',
			idToken: { token: tokens.id_token, accessToken: tokens.access_token, refreshToken: tokens.refresh_token },
		});
		expect(response.status).toBe(200);
		const body = await response.json();
		expect(body.token).toEqual(expect.any(String));
		const bearer = response.headers.get('set-auth-token')!;
		const bootstrap = await (await client.fetch('/app/bootstrap', { token: bearer })).json();
		expect(bootstrap.user.email).toBe('pat.google@example.test');
		expect(bootstrap.googleConnected).toBe(true);
		// The desktop flow stores the body's token in place of the header's; it works as well.
		expect((await client.fetch('/app/bootstrap', { token: body.token })).status).toBe(200);
	});

	it('links to the verified demo account with the same address', async () => {
		const tokens = await idTokenFor();
		const response = await client.json('/api/auth/sign-in/social', { provider: 'google', idToken: { token: tokens.id_token } });
		expect(response.status).toBe(200);
		expect((await response.json()).user.email).toBe(demoAccount.email);
	});

	it('refuses an ID token signed with another key', async () => {
		const { privateKey } = await generateKeyPair('RS256', { extractable: true });
		const forged = await new SignJWT({ email: 'mallory@example.test', email_verified: true, name: 'Mallory' })
			.setProtectedHeader({ alg: 'RS256', kid: (await exportJWK(privateKey)).kid ?? 'k' })
			.setIssuer('https://accounts.google.com')
			.setAudience(desktop.clientId)
			.setSubject('999')
			.setIssuedAt()
			.setExpirationTime('1h')
			.sign(privateKey);
		const response = await client.json('/api/auth/sign-in/social', { provider: 'google', idToken: { token: forged } });
		expect(response.status).toBe(401);
		expect((await response.json()).code).toBe('INVALID_TOKEN');
	});

	it('links Google to a signed-in e-mail account with the same address', async () => {
		const email = 'linker@example.test';
		const token = await client.newUser(email);
		const before = await (await client.fetch('/app/bootstrap', { token })).json();
		expect(before.googleConnected).toBe(false);

		const tokens = await idTokenFor(email);
		const link = await client.json('/api/auth/link-social', { provider: 'google', idToken: { token: tokens.id_token, accessToken: tokens.access_token } }, { token });
		expect(link.status).toBe(200);
		const after = await (await client.fetch('/app/bootstrap', { token })).json();
		expect(after.googleConnected).toBe(true);
	});
});
