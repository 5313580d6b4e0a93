import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { demoAccount } from '../src/seed.ts';
import { startMemory, type Client } from './helpers.ts';

let client: Client;
beforeAll(async () => {
	client = await startMemory();
});
afterAll(() => client.server.close());

describe('registration with e-mail verification', () => {
	const email = 'new.owner@example.test';
	const password = 'first-password-1';

	it('answers success without a session and mails a verification link', async () => {
		const response = await client.json('/api/auth/sign-up/email', {
			name: 'New Owner',
			email,
			password,
			callbackURL: '/app/assistants',
		});
		expect(response.status).toBe(200);
		expect(response.headers.get('set-auth-token')).toBeNull();
		expect((await response.json()).token).toBeNull();
		const mails = await client.mails(email);
		expect(mails).toHaveLength(1);
		expect(mails[0].kind).toBe('verify-email');
	});

	it('refuses sign-in until the address is verified, then signs in with a Bearer token', async () => {
		const early = await client.json('/api/auth/sign-in/email', { email, password });
		expect(early.status).toBe(403);
		expect((await early.json()).code).toBe('EMAIL_NOT_VERIFIED');

		const [first] = await client.mails(email);
		expect((await fetch(first.links.verify)).status).toBe(200);
		const token = await client.signIn(email, password);

		const session = await client.fetch('/api/auth/get-session', { token });
		expect(session.status).toBe(200);
		expect((await session.json()).user).toMatchObject({ email, name: 'New Owner', emailVerified: true });
	});

	it('answers a second registration of the same address like a first one, without a session', async () => {
		const again = await client.json('/api/auth/sign-up/email', { name: 'Intruder', email, password: 'other-password-2' });
		expect(again.status).toBe(200);
		expect(again.headers.get('set-auth-token')).toBeNull();
		// The original password still works; the duplicate changed nothing.
		await expect(client.signIn(email, password)).resolves.toBeTruthy();
	});

	it('marks a wrong password with INVALID_EMAIL_OR_PASSWORD', async () => {
		const response = await client.json('/api/auth/sign-in/email', { email, password: 'wrong-password' });
		expect(response.status).toBe(401);
		expect(await response.json()).toMatchObject({ code: 'INVALID_EMAIL_OR_PASSWORD', message: expect.any(String) });
	});
});

describe('the seeded demo account', () => {
	it('signs in with the published credentials', async () => {
		const token = await client.signIn(demoAccount.email, demoAccount.password);
		const session = await (await client.fetch('/api/auth/get-session', { token })).json();
		expect(session.user).toMatchObject({ email: demoAccount.email, emailVerified: true });
	});
});

describe('one-time tokens', () => {
	it('are issued to a session, verified once into that session and refused the second time', async () => {
		const token = await client.signIn(demoAccount.email, demoAccount.password);
		const issued = await client.fetch('/api/auth/one-time-token/generate', { token });
		expect(issued.status).toBe(200);
		const { token: ott } = await issued.json();

		const first = await client.json('/api/auth/one-time-token/verify', { token: ott });
		expect(first.status).toBe(200);
		const verified = await first.json();
		expect(verified.user.email).toBe(demoAccount.email);
		// The session token it answers is usable as a Bearer token.
		const bootstrap = await client.fetch('/app/bootstrap', { token: verified.session.token });
		expect(bootstrap.status).toBe(200);

		const second = await client.json('/api/auth/one-time-token/verify', { token: ott });
		expect(second.status).toBe(400);
		expect((await second.json()).message).toEqual(expect.any(String));
	});

	it('are not issued without a session', async () => {
		expect((await client.fetch('/api/auth/one-time-token/generate')).status).toBe(401);
	});
});

describe('password reset', () => {
	const email = 'forgetful@example.test';

	it('mails a web link and a desktop link whose token sets a new password', async () => {
		await client.newUser(email, 'old-password-1');
		const request = await client.json(
			'/api/auth/request-password-reset',
			{ email, redirectTo: '/reset-password' },
			{ headers: { origin: 'http://localhost:1420' } },
		);
		expect(request.status).toBe(200);
		const mail = (await client.mails(email)).find((item) => item.kind === 'reset-password')!;
		const web = new URL(mail.links.web);
		expect(`${web.origin}${web.pathname}`).toBe('http://localhost:1420/reset-password');
		const desktop = new URL(mail.links.desktop);
		expect(desktop.protocol).toBe('tolvaris:');
		expect(`${desktop.host}${desktop.pathname}`).toBe('reset-password');
		const token = web.searchParams.get('token');
		expect(desktop.searchParams.get('token')).toBe(token);

		const reset = await client.json('/api/auth/reset-password', { newPassword: 'new-password-2', token });
		expect(reset.status).toBe(200);
		await expect(client.signIn(email, 'new-password-2')).resolves.toBeTruthy();
		expect((await client.json('/api/auth/sign-in/email', { email, password: 'old-password-1' })).status).toBe(401);

		const reused = await client.json('/api/auth/reset-password', { newPassword: 'third-password-3', token });
		expect(reused.status).toBe(400);
	});

	it('answers an unknown address like a known one and mails nothing', async () => {
		const response = await client.json('/api/auth/request-password-reset', { email: 'nobody@example.test', redirectTo: '/reset-password' });
		expect(response.status).toBe(200);
		expect(await client.mails('nobody@example.test')).toEqual([]);
	});
});

describe('account settings and sign-out', () => {
	it('updates the name, changes the password and ends the session on sign-out', async () => {
		const email = 'settings@example.test';
		const token = await client.newUser(email, 'before-change-1');

		expect((await client.json('/api/auth/update-user', { name: 'Renamed Owner' }, { token })).status).toBe(200);
		const bootstrap = await (await client.fetch('/app/bootstrap', { token })).json();
		expect(bootstrap.user.name).toBe('Renamed Owner');

		const wrong = await client.json(
			'/api/auth/change-password',
			{ currentPassword: 'not-it-at-all', newPassword: 'after-change-2', revokeOtherSessions: true },
			{ token },
		);
		expect(wrong.status).toBe(400);
		const changed = await client.json(
			'/api/auth/change-password',
			{ currentPassword: 'before-change-1', newPassword: 'after-change-2', revokeOtherSessions: true },
			{ token },
		);
		expect(changed.status).toBe(200);
		const renewed = changed.headers.get('set-auth-token') ?? token;

		// POST with no body, as the auth client sends it.
		const signOut = await client.fetch('/api/auth/sign-out', { method: 'POST', token: renewed });
		expect(signOut.status).toBe(200);
		expect((await client.fetch('/app/bootstrap', { token: renewed })).status).toBe(401);
		await expect(client.signIn(email, 'after-change-2')).resolves.toBeTruthy();
	});
});

describe('bad input to the auth API', () => {
	it.each([
		{ name: 'malformed JSON', body: '{"email": ', status: 400 },
		{ name: 'wrong types', body: JSON.stringify({ email: 42, password: ['x'] }), status: 400 },
	])('$name gets a 4xx ApiError', async ({ body, status }) => {
		const response = await client.fetch('/api/auth/sign-in/email', {
			method: 'POST',
			headers: { 'content-type': 'application/json' },
			body,
		});
		expect(response.status).toBe(status);
		expect((await response.json()).message).toEqual(expect.any(String));
	});

	it('refuses an oversized body with 413', async () => {
		const response = await client.json('/api/auth/sign-in/email', { email: 'a@b.test', password: 'x'.repeat(70 * 1024) });
		expect(response.status).toBe(413);
		expect((await response.json()).code).toBe('PAYLOAD_TOO_LARGE');
	});
});

it('GET /api/auth/config enables Google', async () => {
	const response = await client.fetch('/api/auth/config');
	expect(response.headers.get('content-type')).toContain('application/json');
	expect(await response.json()).toEqual({ googleEnabled: true });
});
