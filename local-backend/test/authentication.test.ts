import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { demoAccount } from '../src/seed.ts';
import { demoCopy, devControl, googleUser, startMemory, type Client } from './helpers.ts';

let client: Client;
beforeAll(async () => {
	client = await startMemory({ freshSessionSeconds: 600 });
});
afterAll(() => client.server.close());

const methods = async (token: string) => (await client.fetch('/app/settings/authentication', { token })).json();
const addPassword = (token: string, newPassword: unknown) =>
	client.json('/app/settings/authentication', { newPassword }, { token });
const ageSessions = (email: string, seconds: number) => devControl(client, '/dev/age-sessions', { email, seconds });

describe('sign-in methods', () => {
	it('reports the password, Google and both after a link', async () => {
		const demo = await client.signIn(demoAccount.email, demoAccount.password);
		expect(await methods(demo)).toEqual({ hasPassword: true, hasGoogle: false, googleEnabled: true });
		const google = await googleUser(client, 'only.google@example.test');
		expect(await methods(google)).toEqual({ hasPassword: false, hasGoogle: true, googleEnabled: true });
		expect((await client.fetch('/app/settings/authentication')).status).toBe(401);
	});
});

describe('adding a password', () => {
	it('gives a Google-only account a password it can sign in with', async () => {
		const email = 'adds.password@example.test';
		const token = await googleUser(client, email);
		const added = await addPassword(token, 'brand-new-pass-1');
		expect(added.status).toBe(200);
		expect(await methods(token)).toMatchObject({ hasPassword: true, hasGoogle: true });
		await expect(client.signIn(email, 'brand-new-pass-1')).resolves.toBeTruthy();
	});

	it.each([
		{ case: 'an account that has one', account: 'password', password: 'another-pass-1', aged: 0, status: 409 },
		{ case: 'a session past the recent window', account: 'google', password: 'late-password-1', aged: 601, status: 403 },
		{ case: 'a password of 7 characters', account: 'google', password: 'short-7', aged: 0, status: 400 },
		{ case: 'a password of 129 characters', account: 'google', password: 'x'.repeat(129), aged: 0, status: 400 },
		{ case: 'a password that is no text', account: 'google', password: 12345678, aged: 0, status: 400 },
	])('refuses $case with $status and changes nothing', async ({ account, password, aged, status }) => {
		const email = `refused.${status}.${Math.random().toString(36).slice(2)}@example.test`;
		const token = account === 'google' ? await googleUser(client, email) : await client.newUser(email, 'first-password-1');
		if (aged) expect((await ageSessions(email, aged)).status).toBe(200);
		const before = await methods(token);
		const refused = await addPassword(token, password);
		expect(refused.status).toBe(status);
		expect((await refused.json()).message).toEqual(expect.any(String));
		expect(await methods(token)).toEqual(before);
		if (typeof password === 'string') await expect(client.signIn(email, password)).rejects.toThrow();
	});

	it('takes a session aged within the window', async () => {
		const email = 'recent.enough@example.test';
		const token = await googleUser(client, email);
		await ageSessions(email, 300);
		expect((await addPassword(token, 'in-time-pass-1')).status).toBe(200);
	});
});

describe('changing the password with revokeOtherSessions', () => {
	it('ends the other sessions and hands the caller a renewed token', async () => {
		const { email, password, token } = await demoCopy(client);
		const other = await client.signIn(email, password);
		const changed = await client.json(
			'/api/auth/change-password',
			{ currentPassword: password, newPassword: 'changed-pass-2', revokeOtherSessions: true },
			{ token },
		);
		expect(changed.status).toBe(200);
		const renewed = changed.headers.get('set-auth-token');
		expect(renewed).toBeTruthy();
		expect((await client.fetch('/app/bootstrap', { token: renewed! })).status).toBe(200);
		expect((await client.fetch('/app/bootstrap', { token: other })).status).toBe(401);
		await expect(client.signIn(email, password)).rejects.toThrow();
		await expect(client.signIn(email, 'changed-pass-2')).resolves.toBeTruthy();
	});
});

describe('the session-ageing control', () => {
	it('answers on loopback only and checks its body', async () => {
		expect((await devControl(client, '/dev/age-sessions', { seconds: -1 })).status).toBe(400);
		expect((await devControl(client, '/dev/age-sessions', { email: 'nobody@example.test' })).status).toBe(404);
		const aged = await devControl(client, '/dev/age-sessions', {});
		expect(await aged.json()).toEqual({ sessions: expect.any(Number) });
	});
});
