import { afterEach, describe, expect, it, vi } from 'vitest';
import { base64UrlEncode, createPkcePair } from './pkce';

// RFC 7636, appendix B: the random octets, the verifier they encode and its S256 challenge.
const RFC_OCTETS = [
	116, 24, 223, 180, 151, 153, 224, 37, 79, 250, 96, 125, 216, 173, 187, 186, 22, 212, 37, 77, 105, 214, 191, 240, 91,
	88, 5, 88, 83, 132, 141, 121
];
const RFC_VERIFIER = 'dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk';
const RFC_CHALLENGE = 'E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM';

describe('base64UrlEncode', () => {
	it.each([
		{ bytes: [], text: '' },
		{ bytes: [0x66], text: 'Zg' },
		{ bytes: [0x66, 0x6f], text: 'Zm8' },
		{ bytes: [0x66, 0x6f, 0x6f], text: 'Zm9v' },
		{ bytes: [0xfb, 0xff], text: '-_8' },
		{ bytes: [0xff, 0xfe, 0xfd, 0xfc], text: '__79_A' },
		{ bytes: [0x3e, 0x3f], text: 'Pj8' }
	])('$bytes -> "$text"', ({ bytes, text }) => {
		expect(base64UrlEncode(new Uint8Array(bytes))).toBe(text);
	});
});

describe('createPkcePair', () => {
	afterEach(() => vi.restoreAllMocks());

	it('derives the S256 challenge of the RFC 7636 example', async () => {
		vi.spyOn(crypto, 'getRandomValues').mockImplementation((array) => {
			(array as Uint8Array).set(RFC_OCTETS);
			return array;
		});
		expect(await createPkcePair()).toEqual({ verifier: RFC_VERIFIER, challenge: RFC_CHALLENGE });
	});

	it('makes 43-character URL-safe values, a new verifier each time', async () => {
		const pairs = await Promise.all(Array.from({ length: 20 }, () => createPkcePair()));
		for (const { verifier, challenge } of pairs) {
			expect(verifier).toMatch(/^[A-Za-z0-9_-]{43}$/);
			expect(challenge).toMatch(/^[A-Za-z0-9_-]{43}$/);
			const digest = await crypto.subtle.digest('SHA-256', new TextEncoder().encode(verifier));
			expect(challenge).toBe(base64UrlEncode(new Uint8Array(digest)));
		}
		expect(new Set(pairs.map((pair) => pair.verifier)).size).toBe(pairs.length);
	});
});
