import { createAuthClient } from 'better-auth/client';
import { oneTimeTokenClient } from 'better-auth/client/plugins';
import { backendOrigin } from '$lib/platform/api';
import { getTokenSync, setToken } from '$lib/platform/tokens';

/** Fetch option of a single call: leave a `set-auth-token` of its answer unstored. */
export interface TokenStoreOption {
	keepStoredToken?: boolean;
}

interface SuccessContext {
	response: Response;
	request: object;
}

/** The one-time-token plugin's call; its types come from the server, which this build lacks. */
export interface OneTimeTokenCalls {
	oneTimeToken: {
		verify(body: { token: string }, options?: TokenStoreOption): Promise<AuthResult>;
	};
}

/** Calls whose answer sends the page on: the provider's page of a server-driven Google flow. */
const PROVIDER_REDIRECT_CALLS = ['/sign-in/social', '/link-social'];

/**
 * Where an answer sends the page, or null. Only the provider's page is followed: the
 * library's own redirect would also follow the `callbackURL` of an e-mail sign-in, reloading
 * the whole interface (a new page life, in which the shell hands its start-up link over
 * again), while the pages move on inside the interface themselves.
 */
export function providerRedirectTarget(requestUrl: string, data: unknown): string | null {
	const answer = data as { url?: unknown; redirect?: unknown } | null;
	if (!answer || answer.redirect !== true || typeof answer.url !== 'string') return null;
	if (!/^https?:\/\//i.test(answer.url)) return null;
	const path = new URL(requestUrl).pathname.replace(/\/+$/, '');
	return PROVIDER_REDIRECT_CALLS.some((call) => path.endsWith(call)) ? answer.url : null;
}

const providerRedirect = {
	id: 'provider-redirect',
	name: 'Provider redirect',
	hooks: {
		onSuccess(context: { data: unknown; request: { url: string | URL } }) {
			const target = providerRedirectTarget(String(context.request.url), context.data);
			if (target && typeof window !== 'undefined') window.location.href = target;
		}
	}
};

/**
 * The one client of the backend's auth service (base path /api/auth). It keeps no token
 * of its own: every request carries the stored session token as Bearer, and a renewed
 * token in an answer's `set-auth-token` header is stored before the call resolves.
 */
const client = createAuthClient({
	baseURL: backendOrigin,
	plugins: [oneTimeTokenClient()],
	// In place of the library's redirect, which follows every answer's `url`.
	disableDefaultFetchPlugins: true,
	fetchOptions: {
		plugins: [providerRedirect],
		credentials: 'include',
		// Looked up per request so tests and later stubs of fetch are honoured.
		customFetchImpl: (input: RequestInfo | URL, init?: RequestInit) => fetch(input, init),
		auth: {
			type: 'Bearer',
			token: () => getTokenSync() ?? undefined
		},
		onSuccess: async (context: SuccessContext) => {
			if ((context.request as TokenStoreOption).keepStoredToken) return;
			const renewed = context.response.headers.get('set-auth-token');
			if (renewed && renewed.trim()) await setToken(renewed);
		}
	}
});

export const authClient = client as typeof client & OneTimeTokenCalls;

export interface AuthError {
	message?: string;
	code?: string;
	status?: number;
	statusText?: string;
}

/** What every auth call resolves to; it rejects only when no answer arrives. */
export interface AuthResult<T = unknown> {
	data: T | null;
	error: AuthError | null;
}

/** The error's own non-empty message, else the fallback. */
export function errorText(error: { message?: unknown } | null | undefined, fallback: string): string {
	const message = error?.message;
	return typeof message === 'string' && message.trim() ? message : fallback;
}

/** The message of a thrown value or the rejected value as text; the fallback when empty. */
export function thrownText(thrown: unknown, fallback: string): string {
	const text = thrown instanceof Error ? thrown.message : thrown == null ? '' : String(thrown);
	return text.trim() ? text : fallback;
}
