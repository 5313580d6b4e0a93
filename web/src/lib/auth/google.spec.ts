// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { FakeFetch, json, type RecordedCall } from './testing/fake-fetch';
import { resetTokens, tokenState } from './testing/fake-tokens';

const fakes = vi.hoisted(() => ({
	native: true,
	invoke: vi.fn(),
	openExternal: vi.fn(async (_url: string) => {})
}));

vi.mock('$lib/platform/tokens', () => import('./testing/fake-tokens'));
vi.mock('$lib/platform/api', () => ({
	backendOrigin: 'http://backend.test',
	openExternal: fakes.openExternal
}));
vi.mock('$lib/platform/native', () => ({
	isNative: () => fakes.native,
	invoke: fakes.invoke
}));
vi.mock('./settings', () => ({
	googleDesktopClientId: 'desktop-client.apps.googleusercontent.com',
	googleDesktopClientSecret: 'desktop-secret',
	googleIosClientId: 'ios-client.apps.googleusercontent.com',
	googleAndroidClientId: 'android-client.apps.googleusercontent.com',
	googleAuthorizationEndpoint: 'http://provider.test/o/oauth2/v2/auth',
	googleTokenEndpoint: 'http://provider.test/token'
}));

const { googleAuthFlow, linkSocial, signInGoogle, exchangeMobileGoogleCode, MOBILE_PKCE_KEY } = await import('./google');
const { GOOGLE_RETURN_KEY, adoptGoogleReturn } = await import('./google-return');

const TOKEN_URL = 'http://provider.test/token';
const SOCIAL_URL = 'http://backend.test/api/auth/sign-in/social';
const LINK_URL = 'http://backend.test/api/auth/link-social';
const LOOPBACK = { code: 'auth-code-1', redirect_uri: 'http://127.0.0.1:40123/callback' };
const GOOGLE_TOKENS = { id_token: 'id.jwt', access_token: 'access-1', refresh_token: 'refresh-1' };

let net: FakeFetch;

function formFields(call: RecordedCall): [string, string][] {
	return [...new URLSearchParams(call.body).entries()];
}

function backendCalls(): RecordedCall[] {
	return net.to('http://backend.test');
}

beforeEach(() => {
	resetTokens();
	fakes.native = true;
	fakes.invoke.mockReset().mockResolvedValue(LOOPBACK);
	fakes.openExternal.mockClear();
	localStorage.clear();
	sessionStorage.clear();
	net = new FakeFetch();
	vi.stubGlobal('fetch', net.fetch);
	vi.stubGlobal('navigator', { userAgent: 'Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15', platform: 'Linux x86_64' });
});

afterEach(() => {
	vi.unstubAllGlobals();
});

describe('desktop variant', () => {
	it('signs in: loopback command, six-field token exchange, ID token to the backend, token stored', async () => {
		net.on(`POST ${TOKEN_URL}`, () => json(GOOGLE_TOKENS));
		net.on(`POST ${SOCIAL_URL}`, () => json({ token: 'session-from-body', redirect: false }));

		expect(await signInGoogle()).toEqual({ completed: true });

		const [command, args] = fakes.invoke.mock.calls[0];
		expect(command).toBe('google_oauth_loopback');
		expect(args.clientId).toBe('desktop-client.apps.googleusercontent.com');
		expect(args.codeChallenge).toMatch(/^[A-Za-z0-9_-]{43}$/);

		const [exchange] = net.to(TOKEN_URL);
		expect(exchange.headers).toEqual({ 'content-type': 'application/x-www-form-urlencoded' });
		const fields = formFields(exchange);
		expect(fields.map(([name]) => name)).toEqual([
			'client_id',
			'client_secret',
			'code',
			'code_verifier',
			'grant_type',
			'redirect_uri'
		]);
		const form = Object.fromEntries(fields);
		expect(form).toMatchObject({
			client_id: 'desktop-client.apps.googleusercontent.com',
			client_secret: 'desktop-secret',
			code: 'auth-code-1',
			grant_type: 'authorization_code',
			redirect_uri: LOOPBACK.redirect_uri
		});
		// The verifier sent is the one whose challenge the command received.
		const digest = await crypto.subtle.digest('SHA-256', new TextEncoder().encode(form.code_verifier));
		const { base64UrlEncode } = await import('./pkce');
		expect(base64UrlEncode(new Uint8Array(digest))).toBe(args.codeChallenge);

		const [social] = backendCalls();
		expect(social.url).toBe(SOCIAL_URL);
		expect(JSON.parse(social.body)).toEqual({
			provider: 'google',
			idToken: { token: 'id.jwt', accessToken: 'access-1', refreshToken: 'refresh-1' }
		});
		expect(tokenState.token).toBe('session-from-body');
	});

	it('completes from the set-auth-token header when the body has no token', async () => {
		net.on(`POST ${TOKEN_URL}`, () => json(GOOGLE_TOKENS));
		net.on(`POST ${SOCIAL_URL}`, () => json({ redirect: false }, { headers: { 'set-auth-token': 'session-from-header' } }));
		expect(await signInGoogle()).toEqual({ completed: true });
		expect(tokenState.token).toBe('session-from-header');
	});

	it('reports a sign-in that leaves no session token anywhere as failed', async () => {
		tokenState.token = 'earlier-session';
		net.on(`POST ${TOKEN_URL}`, () => json(GOOGLE_TOKENS));
		net.on(`POST ${SOCIAL_URL}`, () => json({ redirect: false }));
		expect(await signInGoogle()).toEqual({
			completed: false,
			error: 'Failed to authenticate Google account with Tolvaris.'
		});
		expect(tokenState.token).toBe('earlier-session');
	});

	it.each([
		{ name: 'the provider error text', rejection: 'Google sign-in error: access_denied', error: 'Google sign-in error: access_denied' },
		{ name: 'an Error object', rejection: new Error('Failed to bind port: in use'), error: 'Failed to bind port: in use' },
		{ name: 'an empty text', rejection: '', error: 'Google sign-in failed.' }
	])('command rejects with $name: no request leaves the page', async ({ rejection, error }) => {
		fakes.invoke.mockRejectedValue(rejection);
		expect(await signInGoogle()).toEqual({ completed: false, error });
		expect(net.calls).toEqual([]);
	});

	it.each([
		{ name: 'error_description first', status: 400, body: { error: 'invalid_grant', error_description: 'Code was already redeemed.' }, error: 'Code was already redeemed.' },
		{ name: 'error alone', status: 400, body: { error: 'invalid_grant' }, error: 'invalid_grant' },
		{ name: 'empty texts count as missing', status: 400, body: { error: '', error_description: '' }, error: 'Failed to exchange Google OAuth code.' },
		{ name: 'neither', status: 500, body: {}, error: 'Failed to exchange Google OAuth code.' },
		{ name: 'success without id_token', status: 200, body: { access_token: 'a' }, error: 'Failed to exchange Google OAuth code.' },
		{ name: 'success with an empty id_token', status: 200, body: { id_token: '', error: 'odd' }, error: 'odd' }
	])('token endpoint refuses ($name)', async ({ status, body, error }) => {
		net.on(`POST ${TOKEN_URL}`, () => json(body, { status }));
		expect(await signInGoogle()).toEqual({ completed: false, error });
		expect(backendCalls()).toEqual([]);
		expect(tokenState.token).toBeNull();
	});

	it('shows the JSON parser message for a token answer that is not JSON', async () => {
		net.on(`POST ${TOKEN_URL}`, () => new Response('<html>oops</html>', { status: 502 }));
		const result = await signInGoogle();
		let parserMessage = '';
		try {
			JSON.parse('<html>oops</html>');
		} catch (error) {
			parserMessage = (error as Error).message;
		}
		expect(result).toEqual({ completed: false, error: parserMessage });
	});

	it.each([
		{ name: 'with its message', body: { message: 'Account is suspended.', code: 'SUSPENDED' }, error: 'Account is suspended.' },
		{ name: 'without a message', body: {}, error: 'Failed to authenticate Google account with Tolvaris.' }
	])('backend refuses the sign-in $name', async ({ body, error }) => {
		net.on(`POST ${TOKEN_URL}`, () => json(GOOGLE_TOKENS));
		net.on(`POST ${SOCIAL_URL}`, () => json(body, { status: 401, headers: { 'set-auth-token': 'not-taken' } }));
		expect(await signInGoogle()).toEqual({ completed: false, error });
		expect(tokenState.token).toBeNull();
	});

	it('turns a network failure at the backend into the error text', async () => {
		net.on(`POST ${TOKEN_URL}`, () => json(GOOGLE_TOKENS));
		const result = await signInGoogle();
		expect(result.completed).toBe(false);
		expect(result.error).toContain('Failed to fetch');
	});

	it('links with the ID token and sends the login hint nowhere', async () => {
		net.on(`POST ${TOKEN_URL}`, () => json(GOOGLE_TOKENS));
		net.on(`POST ${LINK_URL}`, () => json({ status: true }));
		const result = await linkSocial({
			provider: 'google',
			callbackURL: '/app/settings',
			errorCallbackURL: '/app/settings?connection=failed',
			loginHint: 'owner@example.test'
		});
		expect(result).toEqual({});
		expect(JSON.stringify(fakes.invoke.mock.calls)).not.toContain('owner@example.test');
		for (const call of net.calls) expect(call.body).not.toContain('owner');
		expect(JSON.parse(backendCalls()[0].body)).toEqual({
			provider: 'google',
			idToken: { token: 'id.jwt', accessToken: 'access-1', refreshToken: 'refresh-1' }
		});
	});

	it.each([
		{ body: { message: 'This Google account is already connected.' }, error: 'This Google account is already connected.' },
		{ body: {}, error: 'Unable to connect Google.' }
	])('link refused: $error', async ({ body, error }) => {
		net.on(`POST ${TOKEN_URL}`, () => json(GOOGLE_TOKENS));
		net.on(`POST ${LINK_URL}`, () => json(body, { status: 400 }));
		expect(
			await linkSocial({ provider: 'google', callbackURL: '/app/settings', errorCallbackURL: '/app/settings' })
		).toEqual({ error: { message: error } });
	});

	it('uses the link fallback for an empty command rejection', async () => {
		fakes.invoke.mockRejectedValue('');
		expect(await googleAuthFlow({ action: 'link', callbackURL: '/a', errorCallbackURL: '/b' })).toEqual({
			completed: false,
			error: 'Unable to connect Google.'
		});
	});
});

describe('browser variant', () => {
	beforeEach(() => {
		fakes.native = false;
	});

	it('asks the server for the provider redirect, with absolute interface URLs', async () => {
		net.on(`POST ${SOCIAL_URL}`, () => json({ url: 'http://provider.test/o/oauth2/v2/auth?x=1', redirect: false }));
		expect(await signInGoogle()).toEqual({ completed: false });
		expect(JSON.parse(backendCalls()[0].body)).toEqual({
			provider: 'google',
			callbackURL: `${window.location.origin}/app/assistants`,
			errorCallbackURL: `${window.location.origin}/login`
		});
		expect(fakes.invoke).not.toHaveBeenCalled();
		expect(sessionStorage.getItem(GOOGLE_RETURN_KEY)).toBe('1');
	});

	it('on the way back, adopts the session of the return once', async () => {
		net.on(`POST ${SOCIAL_URL}`, () => json({ url: 'http://provider.test/', redirect: false }));
		net.on('GET http://backend.test/api/auth/get-session', () =>
			json({ session: { token: 'cookie-session' }, user: { id: 'u1' } })
		);
		await signInGoogle();
		expect(await adoptGoogleReturn()).toBe(true);
		expect(tokenState.token).toBe('cookie-session');
		tokenState.token = null;
		expect(await adoptGoogleReturn()).toBe(false);
		expect(net.to('http://backend.test/api/auth/get-session')).toHaveLength(1);
	});

	it.each([
		{ name: 'no session', answer: () => json(null) },
		{ name: 'a refusal', answer: () => json({ message: 'no' }, { status: 401 }) }
	])('a return with $name stores nothing', async ({ answer }) => {
		sessionStorage.setItem(GOOGLE_RETURN_KEY, '1');
		net.on('GET http://backend.test/api/auth/get-session', answer);
		expect(await adoptGoogleReturn()).toBe(false);
		expect(tokenState.token).toBeNull();
	});

	it('without a pending return asks nothing', async () => {
		expect(await adoptGoogleReturn()).toBe(false);
		expect(net.calls).toEqual([]);
	});

	it('sends the login hint of a link when given', async () => {
		net.on(`POST ${LINK_URL}`, () => json({ url: 'http://provider.test/', redirect: false }));
		await linkSocial({ callbackURL: '/app/settings', errorCallbackURL: '/app/settings?connection=failed', loginHint: 'me@x.test' });
		expect(JSON.parse(backendCalls()[0].body)).toMatchObject({ provider: 'google', loginHint: 'me@x.test' });
	});

	it.each([
		{ action: 'sign-in' as const, body: { message: 'Provider not configured.' }, error: 'Provider not configured.' },
		{ action: 'sign-in' as const, body: {}, error: 'Google sign-in failed.' },
		{ action: 'link' as const, body: {}, error: 'Unable to connect Google.' }
	])('$action refused: $error', async ({ action, body, error }) => {
		net.on(`POST ${SOCIAL_URL}`, () => json(body, { status: 400 }));
		net.on(`POST ${LINK_URL}`, () => json(body, { status: 400 }));
		expect(await googleAuthFlow({ action, callbackURL: '/a', errorCallbackURL: '/b', loginHint: '' })).toEqual({
			completed: false,
			error
		});
		expect(JSON.parse(backendCalls()[0].body)).not.toHaveProperty('loginHint');
		expect(sessionStorage.getItem(GOOGLE_RETURN_KEY)).toBeNull();
	});
});

describe('phone variant', () => {
	it.each([
		{ platform: 'android', userAgent: 'Mozilla/5.0 (Linux; Android 14)', clientId: 'android-client.apps.googleusercontent.com' },
		{ platform: 'ios', userAgent: 'Mozilla/5.0 (iPhone; CPU iPhone OS 17_5)', clientId: 'ios-client.apps.googleusercontent.com' }
	])('$platform: keeps the PKCE state and opens the provider page', async ({ userAgent, clientId }) => {
		vi.stubGlobal('navigator', { userAgent });
		const result = await googleAuthFlow({
			action: 'link',
			callbackURL: '/app/settings',
			errorCallbackURL: '/app/settings',
			loginHint: 'a b@x.test'
		});
		expect(result).toEqual({ completed: false });
		const scheme = `com.googleusercontent.apps.${clientId.split('.')[0]}`;
		const state = JSON.parse(localStorage.getItem(MOBILE_PKCE_KEY)!);
		expect(state).toMatchObject({ clientId, redirectUri: `${scheme}:/oauth2redirect`, action: 'link' });

		const opened = fakes.openExternal.mock.calls[0][0];
		const [address, query] = opened.split('?');
		expect(address).toBe('http://provider.test/o/oauth2/v2/auth');
		expect(query).toContain('scope=openid+email+profile');
		const params = [...new URLSearchParams(query).entries()];
		expect(params.map(([name]) => name)).toEqual([
			'client_id',
			'redirect_uri',
			'response_type',
			'scope',
			'code_challenge',
			'code_challenge_method',
			'prompt',
			'login_hint'
		]);
		const digest = await crypto.subtle.digest('SHA-256', new TextEncoder().encode(state.verifier));
		const { base64UrlEncode } = await import('./pkce');
		expect(new URLSearchParams(query).get('code_challenge')).toBe(base64UrlEncode(new Uint8Array(digest)));
		expect(new URLSearchParams(query).get('login_hint')).toBe('a b@x.test');
		expect(fakes.invoke).not.toHaveBeenCalled();
	});
});

describe('exchangeMobileGoogleCode', () => {
	function keepState(action: 'sign-in' | 'link') {
		localStorage.setItem(
			MOBILE_PKCE_KEY,
			JSON.stringify({ verifier: 'v'.repeat(43), clientId: 'ios-client', redirectUri: 'com.x:/oauth2redirect', action })
		);
	}

	it('signs in with five form fields and no client secret', async () => {
		keepState('sign-in');
		net.on(`POST ${TOKEN_URL}`, () => json(GOOGLE_TOKENS));
		net.on(`POST ${SOCIAL_URL}`, () => json({ token: 'phone-session' }));
		expect(await exchangeMobileGoogleCode('code-9')).toBe('signed-in');
		expect(formFields(net.to(TOKEN_URL)[0])).toEqual([
			['client_id', 'ios-client'],
			['code', 'code-9'],
			['code_verifier', 'v'.repeat(43)],
			['grant_type', 'authorization_code'],
			['redirect_uri', 'com.x:/oauth2redirect']
		]);
		expect(tokenState.token).toBe('phone-session');
		expect(localStorage.getItem(MOBILE_PKCE_KEY)).toBeNull();
	});

	it.each([
		{ name: 'sign-in, exchange refused', action: 'sign-in' as const, token: 400, backend: 200, outcome: 'failed' },
		{ name: 'sign-in, backend refused', action: 'sign-in' as const, token: 200, backend: 401, outcome: 'failed' },
		{ name: 'link, linked', action: 'link' as const, token: 200, backend: 200, outcome: 'linked' },
		{ name: 'link, exchange refused', action: 'link' as const, token: 400, backend: 200, outcome: 'link-failed' },
		{ name: 'link, backend refused', action: 'link' as const, token: 200, backend: 400, outcome: 'link-failed' }
	])('$name -> $outcome', async ({ action, token, backend, outcome }) => {
		keepState(action);
		net.on(`POST ${TOKEN_URL}`, () => json(token === 200 ? GOOGLE_TOKENS : { error: 'invalid_grant' }, { status: token }));
		const answer = () => json(backend === 200 ? { token: 't', status: true } : { message: 'no' }, { status: backend });
		net.on(`POST ${SOCIAL_URL}`, answer).on(`POST ${LINK_URL}`, answer);
		expect(await exchangeMobileGoogleCode('c')).toBe(outcome);
	});

	it('network failure: failed for sign-in, link-failed for a link', async () => {
		keepState('sign-in');
		expect(await exchangeMobileGoogleCode('c')).toBe('failed');
		keepState('link');
		expect(await exchangeMobileGoogleCode('c')).toBe('link-failed');
	});

	it('consumes the state once: a second call finds none', async () => {
		keepState('sign-in');
		net.on(`POST ${TOKEN_URL}`, () => json(GOOGLE_TOKENS));
		net.on(`POST ${SOCIAL_URL}`, () => json({ token: 'phone-session' }));
		expect(await exchangeMobileGoogleCode('c')).toBe('signed-in');
		expect(await exchangeMobileGoogleCode('c')).toBe('failed');
		expect(net.to(TOKEN_URL)).toHaveLength(1);
	});

	it.each([
		{ name: 'absent', stored: null },
		{ name: 'empty', stored: '' },
		{ name: 'not JSON', stored: '{verifier' }
	])('stored state $name: failed, key gone, nothing sent', async ({ stored }) => {
		if (stored !== null) localStorage.setItem(MOBILE_PKCE_KEY, stored);
		expect(await exchangeMobileGoogleCode('c')).toBe('failed');
		expect(localStorage.getItem(MOBILE_PKCE_KEY) ?? '').toBe('');
		expect(net.calls).toEqual([]);
	});
});
