import { setToken } from '$lib/platform/tokens';
import { authClient, type AuthResult } from './client';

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

/** Code of a sign-in the server accepted without handing over a session token. */
export const NO_SESSION_TOKEN = 'NO_SESSION_TOKEN';

/**
 * E-mail sign-in. The auth client stores the `set-auth-token` header; when only the body
 * carries the token it is stored from there. An accepted sign-in that leaves no token at
 * all is answered as an error without a message, so the page shows its own failure text
 * instead of moving on to a dashboard that would send the user straight back.
 */
export async function signInEmail(body: EmailSignInRequest): Promise<AuthResult> {
	let headerToken = '';
	const result = (await authClient.signIn.email(body, {
		onSuccess(context: { response: Response }) {
			headerToken = context.response.headers.get('set-auth-token')?.trim() ?? '';
		}
	})) as AuthResult<{ token?: unknown }>;
	if (result.error || headerToken) return result;
	const bodyToken = result.data?.token;
	if (typeof bodyToken === 'string' && bodyToken.trim()) {
		await setToken(bodyToken);
		return result;
	}
	return { data: null, error: { code: NO_SESSION_TOKEN } };
}

export async function signUpEmail(body: EmailSignUpRequest): Promise<AuthResult> {
	return (await authClient.signUp.email(body)) as AuthResult;
}

export async function requestPasswordReset(body: PasswordResetRequest): Promise<AuthResult> {
	return (await authClient.requestPasswordReset(body)) as AuthResult;
}

export async function resetPassword(body: ResetPasswordRequest): Promise<AuthResult> {
	return (await authClient.resetPassword(body)) as AuthResult;
}

/** Ends the session on the server; the stored token stays until the caller ends the local session. */
export async function signOut(): Promise<AuthResult> {
	return (await authClient.signOut()) as AuthResult;
}

export async function updateUser(body: UpdateUserRequest): Promise<AuthResult> {
	return (await authClient.updateUser(body)) as AuthResult;
}

export async function changePassword(body: ChangePasswordRequest): Promise<AuthResult> {
	return (await authClient.changePassword(body)) as AuthResult;
}
