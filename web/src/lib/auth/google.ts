import { openExternal } from '$lib/platform/api';
import { invoke, isNative } from '$lib/platform/native';
import { setToken } from '$lib/platform/tokens';
import { authClient, errorText, thrownText, type AuthResult } from './client';
import { clearGoogleReturn, markGoogleReturn } from './google-return';
import { detectMobilePlatform, mobileRedirectUri } from './mobile';
import { createPkcePair } from './pkce';
import {
	googleAndroidClientId,
	googleAuthorizationEndpoint,
	googleDesktopClientId,
	googleDesktopClientSecret,
	googleIosClientId,
	googleTokenEndpoint
} from './settings';

export type GoogleAction = 'sign-in' | 'link';

export interface GoogleFlowRequest {
	action: GoogleAction;
	/** Interface path to land on after a server-driven redirect. */
	callbackURL: string;
	/** Interface path for a failed server-driven redirect. */
	errorCallbackURL: string;
	/** E-mail address to preselect at the provider. */
	loginHint?: string;
}

export interface GoogleSignInResult {
	/** True only when the token or link is in place and the caller should move on. */
	completed: boolean;
	error?: string;
}

export interface MobilePkceState {
	verifier: string;
	clientId: string;
	redirectUri: string;
	action: GoogleAction;
}

export interface GoogleTokenResponse {
	id_token?: string;
	access_token?: string;
	refresh_token?: string;
	error?: string;
	error_description?: string;
}

export interface GoogleIdTokenCredential {
	token: string;
	accessToken?: string;
	refreshToken?: string;
}

export interface GoogleOauthLoopbackArgs {
	clientId: string;
	codeChallenge: string;
}

export interface GoogleOauthLoopbackResult {
	code: string;
	redirect_uri: string;
}

export type MobileExchangeOutcome = 'signed-in' | 'linked' | 'link-failed' | 'failed';

export const MOBILE_PKCE_KEY = 'tolvaris_mobile_pkce';

const SIGN_IN_FAILED = 'Google sign-in failed.';
const LINK_FAILED = 'Unable to connect Google.';
const EXCHANGE_FAILED = 'Failed to exchange Google OAuth code.';
const BACKEND_REFUSED = 'Failed to authenticate Google account with Tolvaris.';

function nonEmpty(value: unknown): value is string {
	return typeof value === 'string' && value !== '';
}

interface SocialSignInData {
	token?: unknown;
}

/**
 * Social sign-in with a provider ID token. Stores the body's session token; answers false
 * when the backend accepted the sign-in yet handed over no session token at all (neither
 * body nor header), which would otherwise bounce the user back to the sign-in page.
 */
async function signInWithIdToken(
	idToken: GoogleIdTokenCredential
): Promise<{ ok: true } | { ok: false; error: AuthResult['error'] }> {
	let headerToken = '';
	const result = (await authClient.signIn.social(
		{ provider: 'google', idToken },
		{
			onSuccess(context: { response: Response }) {
				headerToken = context.response.headers.get('set-auth-token')?.trim() ?? '';
			}
		}
	)) as AuthResult<SocialSignInData>;
	if (result.error) return { ok: false, error: result.error };
	const bodyToken = result.data?.token;
	if (nonEmpty(bodyToken) && bodyToken.trim()) {
		await setToken(bodyToken);
		return { ok: true };
	}
	if (headerToken) return { ok: true };
	return { ok: false, error: null };
}

async function linkWithIdToken(idToken: GoogleIdTokenCredential): Promise<AuthResult> {
	return (await authClient.linkSocial({ provider: 'google', idToken })) as AuthResult;
}

function formBody(fields: [string, string][]): string {
	return new URLSearchParams(fields).toString();
}

async function exchangeCode(fields: [string, string][]): Promise<{ ok: boolean; body: GoogleTokenResponse }> {
	const response = await fetch(googleTokenEndpoint, {
		method: 'POST',
		headers: { 'Content-Type': 'application/x-www-form-urlencoded' },
		body: formBody(fields)
	});
	const parsed: unknown = JSON.parse(await response.text());
	const body = (parsed && typeof parsed === 'object' ? parsed : {}) as GoogleTokenResponse;
	return { ok: response.ok, body };
}

function credentialOf(body: GoogleTokenResponse): GoogleIdTokenCredential {
	return { token: body.id_token as string, accessToken: body.access_token, refreshToken: body.refresh_token };
}

/** The page's own origin for a path, so the server-driven redirect returns to this interface. */
function interfaceUrl(path: string): string {
	if (!path.startsWith('/') || typeof window === 'undefined') return path;
	return new URL(path, window.location.origin).toString();
}

async function browserFlow(request: GoogleFlowRequest): Promise<GoogleSignInResult> {
	const body = {
		provider: 'google' as const,
		callbackURL: interfaceUrl(request.callbackURL),
		errorCallbackURL: interfaceUrl(request.errorCallbackURL),
		...(request.loginHint ? { loginHint: request.loginHint } : {})
	};
	if (request.action === 'link') {
		const linked = (await authClient.linkSocial(body)) as AuthResult;
		return linked.error ? { completed: false, error: errorText(linked.error, LINK_FAILED) } : { completed: false };
	}
	markGoogleReturn();
	let result: AuthResult;
	try {
		result = (await authClient.signIn.social(body)) as AuthResult;
	} catch (thrown) {
		clearGoogleReturn();
		throw thrown;
	}
	if (result.error) {
		clearGoogleReturn();
		return { completed: false, error: errorText(result.error, SIGN_IN_FAILED) };
	}
	// The auth library now sends the page to the provider.
	return { completed: false };
}

async function phoneFlow(request: GoogleFlowRequest, platform: 'ios' | 'android'): Promise<GoogleSignInResult> {
	const clientId = platform === 'ios' ? googleIosClientId : googleAndroidClientId;
	const pair = await createPkcePair();
	const redirectUri = mobileRedirectUri(clientId);
	const state: MobilePkceState = { verifier: pair.verifier, clientId, redirectUri, action: request.action };
	localStorage.setItem(MOBILE_PKCE_KEY, JSON.stringify(state));
	const query: [string, string][] = [
		['client_id', clientId],
		['redirect_uri', redirectUri],
		['response_type', 'code'],
		['scope', 'openid email profile'],
		['code_challenge', pair.challenge],
		['code_challenge_method', 'S256'],
		['prompt', 'select_account']
	];
	if (request.loginHint) query.push(['login_hint', request.loginHint]);
	await openExternal(`${googleAuthorizationEndpoint}?${formBody(query)}`);
	return { completed: false };
}

async function desktopFlow(request: GoogleFlowRequest): Promise<GoogleSignInResult> {
	const fallback = request.action === 'link' ? LINK_FAILED : SIGN_IN_FAILED;
	try {
		const pair = await createPkcePair();
		const args: GoogleOauthLoopbackArgs = { clientId: googleDesktopClientId, codeChallenge: pair.challenge };
		const loopback = (await invoke('google_oauth_loopback', args)) as GoogleOauthLoopbackResult;
		const exchange = await exchangeCode([
			['client_id', googleDesktopClientId],
			['client_secret', googleDesktopClientSecret],
			['code', loopback.code],
			['code_verifier', pair.verifier],
			['grant_type', 'authorization_code'],
			['redirect_uri', loopback.redirect_uri]
		]);
		if (!exchange.ok || !nonEmpty(exchange.body.id_token)) {
			const { error_description, error } = exchange.body;
			return {
				completed: false,
				error: nonEmpty(error_description) ? error_description : nonEmpty(error) ? error : EXCHANGE_FAILED
			};
		}
		const idToken = credentialOf(exchange.body);
		if (request.action === 'link') {
			const linked = await linkWithIdToken(idToken);
			if (linked.error) return { completed: false, error: errorText(linked.error, LINK_FAILED) };
			return { completed: true };
		}
		const signedIn = await signInWithIdToken(idToken);
		if (!signedIn.ok) return { completed: false, error: errorText(signedIn.error, BACKEND_REFUSED) };
		return { completed: true };
	} catch (thrown) {
		return { completed: false, error: thrownText(thrown, fallback) };
	}
}

/** Google sign-in or account link, in the variant that fits where the interface runs. */
export async function googleAuthFlow(request: GoogleFlowRequest): Promise<GoogleSignInResult> {
	if (!isNative()) return browserFlow(request);
	const platform = detectMobilePlatform();
	if (platform) return phoneFlow(request, platform);
	return desktopFlow(request);
}

export function signInGoogle(): Promise<GoogleSignInResult> {
	return googleAuthFlow({ action: 'sign-in', callbackURL: '/app/assistants', errorCallbackURL: '/login' });
}

export interface LinkSocialRequest {
	/** Not read: the flow always links Google. */
	provider?: string;
	callbackURL: string;
	errorCallbackURL: string;
	loginHint?: string;
}

export async function linkSocial(request: LinkSocialRequest): Promise<{ error?: { message: string } }> {
	const result = await googleAuthFlow({
		action: 'link',
		callbackURL: request.callbackURL,
		errorCallbackURL: request.errorCallbackURL,
		loginHint: request.loginHint
	});
	return result.error ? { error: { message: result.error } } : {};
}

/** Completes the phone variant when the provider's redirect returns as a deep link. */
export async function exchangeMobileGoogleCode(code: string): Promise<MobileExchangeOutcome> {
	const stored = localStorage.getItem(MOBILE_PKCE_KEY);
	if (!stored) return 'failed';
	localStorage.removeItem(MOBILE_PKCE_KEY);
	let state: MobilePkceState;
	try {
		state = JSON.parse(stored) as MobilePkceState;
	} catch {
		return 'failed';
	}
	const link = state?.action === 'link';
	const failed: MobileExchangeOutcome = link ? 'link-failed' : 'failed';
	try {
		const exchange = await exchangeCode([
			['client_id', String(state.clientId ?? '')],
			['code', code],
			['code_verifier', String(state.verifier ?? '')],
			['grant_type', 'authorization_code'],
			['redirect_uri', String(state.redirectUri ?? '')]
		]);
		if (!exchange.ok || !nonEmpty(exchange.body.id_token)) return failed;
		const idToken = credentialOf(exchange.body);
		if (link) return (await linkWithIdToken(idToken)).error ? 'link-failed' : 'linked';
		return (await signInWithIdToken(idToken)).ok ? 'signed-in' : 'failed';
	} catch {
		return failed;
	}
}
