// The sign-in and session module: the auth client, the Google flows, the deep-link handler
// and the sign-in members the dashboard platform hands to pages.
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
export { consumeResetToken } from './reset-token';
export {
	changePassword,
	endLocalSession,
	requestPasswordReset,
	resetPassword,
	signInEmail,
	signOut,
	signUpEmail,
	updateUser
} from './session';
