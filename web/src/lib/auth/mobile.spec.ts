import { describe, expect, it } from 'vitest';
import { detectMobilePlatform, mobileRedirectScheme, mobileRedirectUri } from './mobile';

describe('detectMobilePlatform', () => {
	it.each([
		{
			name: 'Android phone',
			nav: { userAgent: 'Mozilla/5.0 (Linux; Android 14; Pixel 8) AppleWebKit/537.36 Chrome/126.0 Mobile' },
			expected: 'android'
		},
		{ name: 'android in lower case', nav: { userAgent: 'someshell android webview' }, expected: 'android' },
		{
			name: 'iPhone',
			nav: { userAgent: 'Mozilla/5.0 (iPhone; CPU iPhone OS 17_5 like Mac OS X) AppleWebKit/605.1.15' },
			expected: 'ios'
		},
		{ name: 'iPad', nav: { userAgent: 'Mozilla/5.0 (iPad; CPU OS 16_0 like Mac OS X)' }, expected: 'ios' },
		{ name: 'iPod', nav: { userAgent: 'Mozilla/5.0 (iPod touch; CPU iPhone OS 12_0)' }, expected: 'ios' },
		{
			name: 'iPad reporting a Mac with touch',
			nav: { userAgent: 'Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7)', platform: 'MacIntel', maxTouchPoints: 5 },
			expected: 'ios'
		},
		{
			name: 'Mac with one touch point',
			nav: { userAgent: 'Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7)', platform: 'MacIntel', maxTouchPoints: 1 },
			expected: null
		},
		{
			name: 'Windows desktop shell',
			nav: { userAgent: 'Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 Edg/126.0', platform: 'Win32' },
			expected: null
		},
		{
			name: 'Linux desktop shell',
			nav: { userAgent: 'Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15', platform: 'Linux x86_64', maxTouchPoints: 0 },
			expected: null
		},
		{ name: 'empty user agent', nav: {}, expected: null }
	])('$name', ({ nav, expected }) => {
		expect(detectMobilePlatform(nav)).toBe(expected);
	});

	it('answers null without a navigator', () => {
		expect(detectMobilePlatform(undefined)).toBeNull();
	});
});

describe('mobileRedirectScheme', () => {
	it.each([
		{ clientId: '123456-abcdef.apps.googleusercontent.com', scheme: 'com.googleusercontent.apps.123456-abcdef' },
		{ clientId: '123456-abcdef.APPS.GoogleUserContent.com', scheme: 'com.googleusercontent.apps.123456-abcdef' },
		{ clientId: 'local-client', scheme: 'com.googleusercontent.apps.local-client' },
		{
			clientId: 'x.apps.googleusercontent.com.evil',
			scheme: 'com.googleusercontent.apps.x.apps.googleusercontent.com.evil'
		}
	])('$clientId', ({ clientId, scheme }) => {
		expect(mobileRedirectScheme(clientId)).toBe(scheme);
	});

	it('forms the redirect URI of the phone variant', () => {
		expect(mobileRedirectUri('42-x.apps.googleusercontent.com')).toBe('com.googleusercontent.apps.42-x:/oauth2redirect');
	});
});
