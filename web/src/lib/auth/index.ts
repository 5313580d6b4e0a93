// The sign-in calls the platform object hands to the pages. Until the auth client is wired
// in, every call answers a failure result, so the pages show their own failure texts.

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

export interface GoogleSignInResult {
	/** True only when the token or link is in place and the caller should move on. */
	completed: boolean;
	error?: string;
}

export interface EmailSignInRequest {
	email: string;
	password: string;
	callbackURL?: string;
}
export interface EmailSignUpRequest {
	name: string;
	email: string;
	password: string;
	callbackURL?: string;
}
export interface PasswordResetRequest {
	email: string;
	redirectTo?: string;
}
export interface ResetPasswordRequest {
	newPassword: string;
	token: string;
}
export interface UpdateUserRequest {
	name: string;
}
export interface ChangePasswordRequest {
	currentPassword: string;
	newPassword: string;
	revokeOtherSessions?: boolean;
}
export interface LinkSocialRequest {
	provider?: string;
	callbackURL: string;
	errorCallbackURL: string;
	loginHint?: string;
}

const NOT_AVAILABLE = 'Not available yet';

function notAvailable(): Promise<AuthResult> {
	return Promise.resolve({ data: null, error: { message: NOT_AVAILABLE } });
}

export const signInEmail = (_body: EmailSignInRequest): Promise<AuthResult> => notAvailable();
export const signUpEmail = (_body: EmailSignUpRequest): Promise<AuthResult> => notAvailable();
export const requestPasswordReset = (_body: PasswordResetRequest): Promise<AuthResult> => notAvailable();
export const resetPassword = (_body: ResetPasswordRequest): Promise<AuthResult> => notAvailable();
export const signOut = (): Promise<AuthResult> => notAvailable();
export const updateUser = (_body: UpdateUserRequest): Promise<AuthResult> => notAvailable();
export const changePassword = (_body: ChangePasswordRequest): Promise<AuthResult> => notAvailable();

export async function signInGoogle(): Promise<GoogleSignInResult> {
	return { completed: false, error: NOT_AVAILABLE };
}

export async function linkSocial(_request: LinkSocialRequest): Promise<{ error?: { message: string } }> {
	return { error: { message: NOT_AVAILABLE } };
}

export const RESET_TOKEN_KEY = 'tolvaris_reset_token';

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

/** Handles the deep links the shell delivers; resolves when all are handled, never rejects. */
export async function handleDeepLinks(_urls: readonly string[]): Promise<void> {}
