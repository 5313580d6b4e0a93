// Build settings of the sign-in flows, read once from the build's environment.
// The desktop client secret arrives only through VITE_GOOGLE_DESKTOP_CLIENT_SECRET at build
// time; it is sent to the token endpoint and nowhere else (never logged, never shown).

function text(value: unknown): string {
	return typeof value === 'string' ? value.trim() : '';
}

function origin(value: unknown, fallback: string): string {
	const chosen = text(value) || fallback;
	return chosen.replace(/\/+$/, '');
}

const env = import.meta.env;

export const googleDesktopClientId = text(env.VITE_GOOGLE_DESKTOP_CLIENT_ID);
export const googleDesktopClientSecret = text(env.VITE_GOOGLE_DESKTOP_CLIENT_SECRET);
export const googleIosClientId = text(env.VITE_GOOGLE_IOS_CLIENT_ID);
export const googleAndroidClientId = text(env.VITE_GOOGLE_ANDROID_CLIENT_ID);

/** Origin of the provider's authorization endpoint (path /o/oauth2/v2/auth). */
export const googleAuthOrigin = origin(env.VITE_GOOGLE_AUTH_ORIGIN, 'https://accounts.google.com');
/** Origin of the provider's token endpoint (path /token). */
export const googleTokenOrigin = origin(env.VITE_GOOGLE_TOKEN_ORIGIN, 'https://oauth2.googleapis.com');

export const googleAuthorizationEndpoint = `${googleAuthOrigin}/o/oauth2/v2/auth`;
export const googleTokenEndpoint = `${googleTokenOrigin}/token`;
