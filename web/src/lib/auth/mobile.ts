export type MobilePlatform = 'android' | 'ios';

interface NavigatorLike {
	userAgent?: string;
	platform?: string;
	maxTouchPoints?: number;
}

/**
 * Which phone the interface runs on, from the user agent. An iPad that reports itself as
 * a Mac is recognised by its touch points. The desktop shell yields null.
 */
export function detectMobilePlatform(
	nav: NavigatorLike | undefined = typeof navigator === 'undefined' ? undefined : navigator
): MobilePlatform | null {
	if (!nav) return null;
	const agent = nav.userAgent ?? '';
	if (/android/i.test(agent)) return 'android';
	if (/iphone|ipad|ipod/i.test(agent)) return 'ios';
	if (nav.platform === 'MacIntel' && (nav.maxTouchPoints ?? 0) > 1) return 'ios';
	return null;
}

const PROVIDER_CLIENT_SUFFIX = '.apps.googleusercontent.com';
const PROVIDER_SCHEME_PREFIX = 'com.googleusercontent.apps.';

/**
 * The provider's custom scheme for an installed app: the reversed client id
 * ("123-abc.apps.googleusercontent.com" becomes "com.googleusercontent.apps.123-abc").
 */
export function mobileRedirectScheme(clientId: string): string {
	const id = clientId.toLowerCase().endsWith(PROVIDER_CLIENT_SUFFIX)
		? clientId.slice(0, clientId.length - PROVIDER_CLIENT_SUFFIX.length)
		: clientId;
	return PROVIDER_SCHEME_PREFIX + id;
}

export function mobileRedirectUri(clientId: string): string {
	return `${mobileRedirectScheme(clientId)}:/oauth2redirect`;
}
