export const RESET_TOKEN_KEY = 'tolvaris_reset_token';

/** Keeps the token of a reset deep link for the new-password page. */
export function keepResetToken(token: string): void {
	sessionStorage.setItem(RESET_TOKEN_KEY, token);
}

/** The reset token a deep link left ("" when none), removed as it is read. */
export function consumeResetToken(): string {
	try {
		const token = sessionStorage.getItem(RESET_TOKEN_KEY) ?? '';
		sessionStorage.removeItem(RESET_TOKEN_KEY);
		return token;
	} catch {
		return '';
	}
}
