// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { FakeFetch, json } from './testing/fake-fetch';
import { resetTokens, tokenState } from './testing/fake-tokens';

vi.mock('$lib/platform/tokens', () => import('./testing/fake-tokens'));
vi.mock('$lib/platform/api', () => ({ backendOrigin: 'http://backend.test' }));

const { signInEmail, NO_SESSION_TOKEN } = await import('./session');

const SIGN_IN = 'POST http://backend.test/api/auth/sign-in/email';
const BODY = { email: 'a@b.test', password: 'password1', callbackURL: '/app/assistants' };
let net: FakeFetch;

beforeEach(() => {
	resetTokens();
	net = new FakeFetch();
	vi.stubGlobal('fetch', net.fetch);
});
afterEach(() => vi.unstubAllGlobals());

describe('signInEmail', () => {
	it.each([
		{ name: 'header and body', answer: () => json({ token: 'body' }, { headers: { 'set-auth-token': 'header' } }), token: 'header' },
		{ name: 'header only', answer: () => json({ redirect: false }, { headers: { 'set-auth-token': 'header' } }), token: 'header' },
		{ name: 'body only (header not exposed)', answer: () => json({ token: 'body' }), token: 'body' }
	])('stores the session token from $name', async ({ answer, token }) => {
		net.on(SIGN_IN, answer);
		const result = await signInEmail(BODY);
		expect(result.error).toBeNull();
		expect(tokenState.token).toBe(token);
	});

	it('reports an accepted sign-in without any session token as an error without a message', async () => {
		tokenState.token = 'older';
		net.on(SIGN_IN, () => json({ token: '', redirect: false }));
		expect(await signInEmail(BODY)).toEqual({ data: null, error: { code: NO_SESSION_TOKEN } });
		expect(tokenState.token).toBe('older');
	});

	it('passes a refusal on unchanged', async () => {
		net.on(SIGN_IN, () => json({ message: 'Invalid email or password', code: 'INVALID_EMAIL_OR_PASSWORD' }, { status: 401 }));
		const result = await signInEmail(BODY);
		expect(result.error).toMatchObject({ message: 'Invalid email or password', code: 'INVALID_EMAIL_OR_PASSWORD' });
		expect(JSON.parse(net.calls[0].body)).toEqual(BODY);
	});
});
