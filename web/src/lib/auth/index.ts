// The sign-in and session module: the auth client, the Google flows, the deep-link handler
// and the sign-in calls the dashboard platform hands to pages.
export { authClient, type AuthError, type AuthResult } from './client';
export {
	exchangeMobileGoogleCode,
	googleAuthFlow,
	linkSocial,
	signInGoogle,
	type GoogleFlowRequest,
	type GoogleSignInResult,
	type LinkSocialRequest,
	type MobileExchangeOutcome
} from './google';
export { createPkcePair, base64UrlEncode, type PkcePair } from './pkce';
export { detectMobilePlatform, mobileRedirectScheme } from './mobile';
export { handleDeepLinks } from './deep-link';
export { consumeResetToken, RESET_TOKEN_KEY } from './reset-token';
export {
	changePassword,
	requestPasswordReset,
	resetPassword,
	signInEmail,
	signOut,
	signUpEmail,
	updateUser,
	type ChangePasswordRequest,
	type EmailSignInRequest,
	type EmailSignUpRequest,
	type PasswordResetRequest,
	type ResetPasswordRequest,
	type UpdateUserRequest
} from './session';
