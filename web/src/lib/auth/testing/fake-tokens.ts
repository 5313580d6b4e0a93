// An in-memory stand-in of the session token store ($lib/platform/tokens) for the auth tests:
// vi.mock('$lib/platform/tokens', () => import('./testing/fake-tokens')).
export const tokenState = {
	token: null as string | null,
	/** Every value handed to setToken, in order. */
	stored: [] as string[],
	/** A store that takes its time must still be done before the caller moves on. */
	delayMs: 0
};

export function resetTokens(token: string | null = null): void {
	tokenState.token = token;
	tokenState.stored = [];
	tokenState.delayMs = 0;
}

export async function loadToken(): Promise<string | null> {
	return tokenState.token;
}

export function getTokenSync(): string | null {
	return tokenState.token;
}

export async function setToken(token: string): Promise<void> {
	if (tokenState.delayMs) await new Promise((resolve) => setTimeout(resolve, tokenState.delayMs));
	tokenState.stored.push(token);
	if (token.trim()) tokenState.token = token.trim();
}

export async function clearToken(): Promise<void> {
	tokenState.token = null;
}
