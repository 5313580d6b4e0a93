import { goto } from '$app/navigation';
import { base } from '$app/paths';
import { getTokenSync, loadToken, setToken } from '$lib/platform/tokens';
import { authClient, type AuthResult } from './client';
import { exchangeMobileGoogleCode } from './google';
import { keepResetToken } from './reset-token';

export interface DeepLinkDeps {
	navigate(path: string, options?: { invalidateAll?: boolean }): Promise<void>;
	/** Asks whether to replace the signed-in account by the one named; true to switch. */
	confirmAccountSwitch(email: string): Promise<boolean>;
}

async function defaultConfirm(email: string): Promise<boolean> {
	const { confirmAccountSwitch } = await import('./account-switch');
	return confirmAccountSwitch(email);
}

const defaultDeps: DeepLinkDeps = {
	navigate: (path, options) => goto(`${base}${path}`, options),
	confirmAccountSwitch: defaultConfirm
};

/** Host and path of a tolvaris URL, trailing "/" removed: "tolvaris://auth/callback/" is "auth/callback". */
export function routeKey(url: URL): string {
	return `${url.host}${url.pathname}`.replace(/\/+$/, '');
}

interface SessionAnswer {
	session?: { token?: unknown } | null;
	user?: { id?: unknown; email?: unknown } | null;
}

interface LinkedSession {
	token: string;
	userId: string;
	email: string;
}

function sessionOf(data: SessionAnswer | null | undefined, token?: string): LinkedSession | null {
	const sessionToken = token ?? data?.session?.token;
	if (typeof sessionToken !== 'string' || !sessionToken.trim() || !data?.user) return null;
	return {
		token: sessionToken,
		userId: typeof data.user.id === 'string' ? data.user.id : '',
		email: typeof data.user.email === 'string' ? data.user.email : ''
	};
}

/** Verifies a one-time token without storing anything. */
async function verifyOneTimeToken(ott: string): Promise<LinkedSession | null> {
	const result = (await authClient.oneTimeToken.verify(
		{ token: ott },
		{ keepStoredToken: true }
	)) as AuthResult<SessionAnswer>;
	return result.error ? null : sessionOf(result.data);
}

/** The session a token stands for, asked of the session endpoint without storing anything. */
async function sessionOfToken(token: string): Promise<LinkedSession | null> {
	const result = (await authClient.getSession({
		fetchOptions: { auth: { type: 'Bearer', token }, keepStoredToken: true } as Record<string, unknown>
	})) as AuthResult<SessionAnswer>;
	return result.error ? null : sessionOf(result.data, token);
}

/**
 * A link's session replaces a signed-in one only when the user agrees; switching to the
 * account that is signed in already, or away from a session the server no longer knows,
 * needs no question.
 */
async function mayReplace(current: string, linked: LinkedSession, deps: DeepLinkDeps): Promise<boolean> {
	if (linked.token === current) return true;
	const currentSession = await sessionOfToken(current).catch(() => undefined);
	if (currentSession === null) return true;
	if (currentSession && currentSession.userId && currentSession.userId === linked.userId) return true;
	return deps.confirmAccountSwitch(linked.email);
}

async function handleSignInCallback(url: URL, deps: DeepLinkDeps): Promise<void> {
	const ott = url.searchParams.get('ott') ?? '';
	const token = url.searchParams.get('token') ?? '';
	await loadToken();
	const current = getTokenSync();
	if (current && (ott || token.trim())) {
		const linked = ott ? await verifyOneTimeToken(ott) : await sessionOfToken(token.trim());
		if (!linked || !(await mayReplace(current, linked, deps))) return;
		await setToken(linked.token);
		await deps.navigate('/app/assistants', { invalidateAll: true });
		return;
	}
	if (ott) {
		const result = (await authClient.oneTimeToken.verify({ token: ott })) as AuthResult<SessionAnswer>;
		const verified = result.error ? null : result.data?.session?.token;
		if (typeof verified === 'string' && verified.trim()) await setToken(verified);
	} else if (token) {
		await setToken(token);
	}
	await deps.navigate('/app/assistants', { invalidateAll: true });
}

async function handleOne(raw: string, deps: DeepLinkDeps): Promise<void> {
	let url: URL;
	try {
		url = new URL(raw);
	} catch {
		return;
	}
	if (url.pathname.includes('oauth2redirect') || url.searchParams.has('code')) {
		const code = url.searchParams.get('code') ?? '';
		if (code) {
			const outcome = await exchangeMobileGoogleCode(code);
			if (outcome === 'signed-in') return deps.navigate('/app/assistants', { invalidateAll: true });
			if (outcome === 'linked') return deps.navigate('/app/settings', { invalidateAll: true });
			if (outcome === 'link-failed') {
				return deps.navigate('/app/settings?connection=failed', { invalidateAll: true });
			}
		}
	}
	if (url.protocol !== 'tolvaris:') return;
	const key = routeKey(url);
	if (key === 'auth/callback') return handleSignInCallback(url, deps);
	if (key === 'reset-password') {
		const token = url.searchParams.get('token') ?? '';
		if (token) keepResetToken(token);
		return deps.navigate('/reset-password');
	}
}

/**
 * Handles the links the system hands the program, one after another in list order.
 * A link that fails (network, navigation) is dropped silently and the next one handled.
 */
export async function handleDeepLinks(urls: readonly string[], deps: DeepLinkDeps = defaultDeps): Promise<void> {
	for (const raw of urls ?? []) {
		try {
			await handleOne(String(raw), deps);
		} catch {
			// Nothing to tell the user: the link simply has no effect.
		}
	}
}
