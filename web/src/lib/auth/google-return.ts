import { setToken } from '$lib/platform/tokens';
import { authClient, type AuthResult } from './client';

/**
 * A server-driven Google sign-in (the browser variant) ends with the auth server's session
 * cookie and a redirect back to the interface, but without a token the interface could
 * keep. This tab notes that it left for the provider; on the way back the session of that
 * cookie is asked for once and its token kept. Nothing is adopted without the note, so a
 * session the user signed out of locally is not picked up again.
 */
export const GOOGLE_RETURN_KEY = 'tolvaris_google_return';

export function markGoogleReturn(): void {
	try {
		sessionStorage.setItem(GOOGLE_RETURN_KEY, '1');
	} catch {
		// Without session storage the return simply is not picked up.
	}
}

function takeGoogleReturn(): boolean {
	try {
		const pending = sessionStorage.getItem(GOOGLE_RETURN_KEY) !== null;
		sessionStorage.removeItem(GOOGLE_RETURN_KEY);
		return pending;
	} catch {
		return false;
	}
}

export const clearGoogleReturn = takeGoogleReturn;

/** True when a pending Google return brought a session whose token is now stored. */
export async function adoptGoogleReturn(): Promise<boolean> {
	if (!takeGoogleReturn()) return false;
	try {
		const result = (await authClient.getSession()) as AuthResult<{ session?: { token?: unknown } | null }>;
		const token = result.error ? null : result.data?.session?.token;
		if (typeof token !== 'string' || !token.trim()) return false;
		await setToken(token);
		return true;
	} catch {
		return false;
	}
}
