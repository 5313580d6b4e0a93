const FALLBACK = 'Google sign-in could not be completed. Please try again.';

/** Codes the auth server puts in `error` when a server-driven Google sign-in fails. */
export const googleErrorMessages: Readonly<Record<string, string>> = {
	account_not_linked:
		'This email is already registered with a password, or has not been verified yet. Sign in with your password or verify your email first.',
	email_not_verified: 'Please verify your email address before signing in.',
	email_does_not_match: 'The selected Google account does not match your Tolvaris email address.',
	account_already_linked_to_different_user: 'This Google account is already connected to another Tolvaris account.',
	unable_to_link_account: 'Unable to link your Google account. Please sign in and try again.',
	native_auth_failed: FALLBACK,
	access_denied: 'Google sign-in was cancelled.'
};

/** The text for an `error` parameter; "" when there is none. */
export function googleErrorText(code: string | null | undefined): string {
	if (!code) return '';
	return Object.hasOwn(googleErrorMessages, code) ? googleErrorMessages[code] : FALLBACK;
}

/** Address pattern of the registration and reset-request forms, tested on the trimmed value. */
export const EMAIL_PATTERN = /^[^\s@]+@[^\s@]+\.[^\s@]+$/;

export const CONNECT_FAILED = 'Unable to connect. Please try again.';
