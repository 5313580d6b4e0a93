export interface PkcePair {
	verifier: string;
	challenge: string;
}

/** Base64url without padding (RFC 4648 section 5), as PKCE and JWTs use it. */
export function base64UrlEncode(bytes: Uint8Array): string {
	let binary = '';
	for (const byte of bytes) binary += String.fromCharCode(byte);
	return btoa(binary).replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '');
}

/** A fresh PKCE verifier (32 random bytes) and its S256 challenge. */
export async function createPkcePair(): Promise<PkcePair> {
	const random = new Uint8Array(32);
	crypto.getRandomValues(random);
	const verifier = base64UrlEncode(random);
	const digest = await crypto.subtle.digest('SHA-256', new TextEncoder().encode(verifier));
	return { verifier, challenge: base64UrlEncode(new Uint8Array(digest)) };
}
