// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { FakeFetch, json } from './testing/fake-fetch';
import { resetTokens, tokenState } from './testing/fake-tokens';

vi.mock('$lib/platform/tokens', () => import('./testing/fake-tokens'));
vi.mock('$lib/platform/api', () => ({ backendOrigin: 'http://backend.test' }));

const { authClient, providerRedirectTarget } = await import('./client');

let net: FakeFetch;

beforeEach(() => {
	resetTokens();
	tokenState.delayMs = 5;
	net = new FakeFetch();
	vi.stubGlobal('fetch', net.fetch);
});
afterEach(() => vi.unstubAllGlobals());

describe('authClient', () => {
	it('sends the stored token as Bearer, with cookies, read at the time of each request', async () => {
		net.on('POST http://backend.test/api/auth/update-user', () => json({ status: true }));
		tokenState.token = 'first';
		await authClient.updateUser({ name: 'Ada' });
		tokenState.token = 'second';
		await authClient.updateUser({ name: 'Ada' });
		expect(net.calls.map((call) => call.headers.authorization)).toEqual(['Bearer first', 'Bearer second']);
		expect(net.calls.every((call) => call.credentials === 'include')).toBe(true);
		expect(JSON.parse(net.calls[0].body)).toEqual({ name: 'Ada' });
	});

	it('sends no Authorization header without a token', async () => {
		net.on('POST http://backend.test/api/auth/sign-in/email', () => json({ token: 't' }));
		await authClient.signIn.email({ email: 'a@b.test', password: 'password1', callbackURL: '/app/assistants' });
		expect(net.calls[0].headers).not.toHaveProperty('authorization');
	});

	it('stores a set-auth-token of a successful answer before the call resolves', async () => {
		net.on('POST http://backend.test/api/auth/sign-in/email', () =>
			json({ token: 'abc' }, { headers: { 'set-auth-token': 'renewed' } })
		);
		const result = await authClient.signIn.email({ email: 'a@b.test', password: 'password1' });
		expect(result.error).toBeNull();
		expect(tokenState.token).toBe('renewed');
	});

	it('leaves the token alone on a refused answer and resolves with the error', async () => {
		tokenState.token = 'kept';
		net.on('POST http://backend.test/api/auth/sign-in/email', () =>
			json(
				{ message: 'Invalid email or password', code: 'INVALID_EMAIL_OR_PASSWORD' },
				{ status: 401, headers: { 'set-auth-token': 'other' } }
			)
		);
		const result = await authClient.signIn.email({ email: 'a@b.test', password: 'wrong-pass' });
		expect(result.data).toBeNull();
		expect(result.error).toMatchObject({ message: 'Invalid email or password', code: 'INVALID_EMAIL_OR_PASSWORD', status: 401 });
		expect(tokenState.token).toBe('kept');
	});

	it('rejects only when no answer arrives', async () => {
		await expect(authClient.signOut()).rejects.toThrow('Failed to fetch');
	});

	it('a call asked to keep the stored token does not store its answer header', async () => {
		net.on('POST http://backend.test/api/auth/one-time-token/verify', () =>
			json({ session: { token: 's' } }, { headers: { 'set-auth-token': 'linked' } })
		);
		await authClient.oneTimeToken.verify({ token: 'ott' }, { keepStoredToken: true });
		expect(tokenState.stored).toEqual([]);
	});

	it('a call given its own Bearer token sends that one instead of the stored token', async () => {
		// The deep-link handler asks for the session of a link's token this way before switching.
		net.on('GET http://backend.test/api/auth/get-session', () => json(null));
		tokenState.token = 'stored';
		await authClient.getSession({ fetchOptions: { auth: { type: 'Bearer', token: 'from-link' } } });
		expect(net.calls[0].headers.authorization).toBe('Bearer from-link');
	});

	it.each([
		{ call: () => authClient.signUp.email({ name: 'A', email: 'a@b.test', password: 'password1', callbackURL: '/app/assistants' }), path: '/sign-up/email' },
		{ call: () => authClient.requestPasswordReset({ email: 'a@b.test', redirectTo: '/reset-password' }), path: '/request-password-reset' },
		{ call: () => authClient.resetPassword({ newPassword: 'password2', token: 'r' }), path: '/reset-password' },
		{ call: () => authClient.changePassword({ currentPassword: 'password1', newPassword: 'password2', revokeOtherSessions: true }), path: '/change-password' },
		{ call: () => authClient.oneTimeToken.verify({ token: 'ott' }), path: '/one-time-token/verify' },
		{ call: () => authClient.signOut(), path: '/sign-out' }
	])('POSTs $path under /api/auth', async ({ call, path }) => {
		net.on(`POST http://backend.test/api/auth${path}`, () => json({ status: true }));
		const result = await call();
		expect(result.error).toBeNull();
		expect(net.calls[0].method).toBe('POST');
	});
});

describe('providerRedirectTarget', () => {
	const provider = 'https://accounts.example.test/o/oauth2/v2/auth?client_id=x';
	it.each([
		{ name: 'Google sign-in: the provider page', path: '/sign-in/social', data: { url: provider, redirect: true }, target: provider },
		{ name: 'Google link: the provider page', path: '/link-social', data: { url: provider, redirect: true }, target: provider },
		{ name: 'a redirect the server turned off', path: '/sign-in/social', data: { url: provider, redirect: false }, target: null },
		{ name: 'an ID-token sign-in (no url)', path: '/sign-in/social', data: { token: 't', redirect: false }, target: null },
		{ name: 'e-mail sign-in: its callbackURL is not followed', path: '/sign-in/email', data: { url: '/app/assistants', redirect: true, token: 't' }, target: null },
		{ name: 'e-mail sign-in with an absolute callbackURL', path: '/sign-in/email', data: { url: 'https://app.test/app/assistants', redirect: true }, target: null },
		{ name: 'sign-out', path: '/sign-out', data: { url: provider, redirect: true }, target: null },
		{ name: 'a script address', path: '/sign-in/social', data: { url: 'javascript:alert(1)', redirect: true }, target: null },
		{ name: 'no body', path: '/sign-in/social', data: null, target: null }
	])('$name', ({ path, data, target }) => {
		expect(providerRedirectTarget(`http://backend.test/api/auth${path}`, data)).toBe(target);
	});
});
