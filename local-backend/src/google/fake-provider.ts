// A local stand-in for Google's OAuth 2.0 endpoints: the consent page consents at once for a
// fixed fake user, and the token endpoint answers an ID token signed with the stand-in's own
// key, which the auth library's Google provider is set to verify.
import { createHash, randomBytes } from 'node:crypto';
import type { IncomingMessage, ServerResponse } from 'node:http';
import { createLocalJWKSet, jwtVerify, SignJWT } from 'jose';
import { KiB, readForm, sendJson } from '../http.ts';
import type { GoogleSettings } from '../settings.ts';
import type { SigningKey } from './keys.ts';

export const googleIssuers = ['https://accounts.google.com', 'accounts.google.com'];
const codeLifetimeMs = 10 * 60 * 1000;
const emailPattern = /^[^\s@]+@[^\s@]+\.[^\s@]+$/;
const verifierPattern = /^[A-Za-z0-9\-._~]{43,128}$/;
const mobileSuffix = '.apps.googleusercontent.com';

interface FakeUser {
	sub: string;
	email: string;
	name: string;
}

interface PendingCode {
	clientId: string;
	redirectUri: string;
	challenge: string;
	scope: string;
	nonce: string | null;
	user: FakeUser;
	expiresAt: number;
}

function base64UrlSha256(text: string): string {
	return createHash('sha256').update(text).digest('base64url');
}

function errorPage(res: ServerResponse, status: number, error: string, description: string): void {
	const text = `<!doctype html><meta charset="utf-8"><title>Sign in - Google Accounts</title>
<h1>Access blocked: ${error}</h1><p>${description}</p>`;
	res.writeHead(status, { 'Content-Type': 'text/html; charset=utf-8', 'Cache-Control': 'no-store' });
	res.end(text);
}

function tokenError(res: ServerResponse, status: number, error: string, description: string): void {
	sendJson(res, status, { error, error_description: description });
}

export class FakeGoogle {
	readonly #codes = new Map<string, PendingCode>();
	readonly #clients: Map<string, string | null>;
	readonly #settings: GoogleSettings;
	readonly #key: SigningKey;
	readonly #jwks;
	#callbackUri = '';

	constructor(settings: GoogleSettings, key: SigningKey) {
		this.#settings = settings;
		this.#key = key;
		this.#clients = new Map<string, string | null>([
			...settings.publicClientIds.map((id): [string, null] => [id, null]),
			[settings.clientId, settings.clientSecret],
		]);
		this.#jwks = createLocalJWKSet({ keys: [key.publicJwk] });
	}

	/** The auth library's own callback, the redirect URI of the browser flow. */
	set callbackUri(uri: string) {
		this.#callbackUri = uri;
	}

	get clientIds(): string[] {
		return [...this.#clients.keys()];
	}

	/** Redirect URIs a client may name: loopback (desktop), its reversed-id scheme (phones), our callback. */
	#redirectAllowed(clientId: string, redirectUri: string): boolean {
		if (redirectUri === this.#callbackUri) return true;
		let url: URL;
		try {
			url = new URL(redirectUri);
		} catch {
			return false;
		}
		if (url.protocol === 'http:' && ['127.0.0.1', 'localhost', '[::1]'].includes(url.hostname)) return !url.username && !url.password;
		const base = clientId.toLowerCase().endsWith(mobileSuffix) ? clientId.slice(0, -mobileSuffix.length) : clientId;
		return redirectUri === `com.googleusercontent.apps.${base}:/oauth2redirect`;
	}

	#user(loginHint: string | null): FakeUser {
		const email = (loginHint && emailPattern.test(loginHint) ? loginHint : this.#settings.defaultEmail).toLowerCase();
		const digest = createHash('sha256').update(email).digest('hex');
		const local = email.split('@')[0];
		const name =
			email === this.#settings.defaultEmail.toLowerCase()
				? this.#settings.defaultName
				: local.charAt(0).toUpperCase() + local.slice(1);
		return { sub: BigInt(`0x${digest.slice(0, 15)}`).toString().padStart(18, '1'), email, name };
	}

	/** GET /o/oauth2/v2/auth */
	authorize(req: IncomingMessage, res: ServerResponse, url: URL): void {
		const query = url.searchParams;
		const clientId = query.get('client_id') ?? '';
		const redirectUri = query.get('redirect_uri') ?? '';
		if (!this.#clients.has(clientId)) {
			errorPage(res, 401, 'invalid_client', 'The OAuth client was not found.');
			return;
		}
		if (!this.#redirectAllowed(clientId, redirectUri)) {
			errorPage(res, 400, 'redirect_uri_mismatch', 'The redirect URI is not registered for this client.');
			return;
		}
		const back = new URL(redirectUri);
		const state = query.get('state');
		const redirect = (params: Record<string, string>) => {
			for (const [name, value] of Object.entries(params)) back.searchParams.set(name, value);
			if (state !== null) back.searchParams.set('state', state);
			res.writeHead(302, { Location: back.toString(), 'Cache-Control': 'no-store' });
			res.end();
		};
		if (query.get('deny') === '1') return redirect({ error: 'access_denied' });
		if (query.get('response_type') !== 'code') return redirect({ error: 'unsupported_response_type' });
		const challenge = query.get('code_challenge') ?? '';
		if (query.get('code_challenge_method') !== 'S256' || !/^[A-Za-z0-9_-]{43}$/.test(challenge)) {
			return redirect({ error: 'invalid_request', error_description: 'PKCE with S256 is required.' });
		}
		const scope = query.get('scope') ?? 'openid email profile';
		const code = `4.${randomBytes(32).toString('base64url')}`;
		this.#sweep();
		this.#codes.set(code, {
			clientId,
			redirectUri,
			challenge,
			scope,
			nonce: query.get('nonce'),
			user: this.#user(query.get('login_hint')),
			expiresAt: Date.now() + codeLifetimeMs,
		});
		redirect({ code, scope });
	}

	#sweep(): void {
		const now = Date.now();
		for (const [code, pending] of this.#codes) if (pending.expiresAt <= now) this.#codes.delete(code);
	}

	/** POST /token */
	async token(req: IncomingMessage, res: ServerResponse): Promise<void> {
		const form = await readForm(req, 16 * KiB);
		if (form.get('grant_type') !== 'authorization_code') {
			return tokenError(res, 400, 'unsupported_grant_type', 'Only authorization_code is supported.');
		}
		const clientId = form.get('client_id') ?? '';
		if (!this.#clients.has(clientId)) return tokenError(res, 401, 'invalid_client', 'The OAuth client was not found.');
		const secret = form.get('client_secret');
		if (secret !== null && secret !== this.#clients.get(clientId)) {
			return tokenError(res, 401, 'invalid_client', 'Unauthorized');
		}
		const code = form.get('code') ?? '';
		const pending = this.#codes.get(code);
		// A code is good for one presentation only, whatever its outcome.
		this.#codes.delete(code);
		if (!pending || pending.expiresAt <= Date.now() || pending.clientId !== clientId) {
			return tokenError(res, 400, 'invalid_grant', 'The authorization code is invalid, expired or already used.');
		}
		if (form.get('redirect_uri') !== pending.redirectUri) {
			return tokenError(res, 400, 'redirect_uri_mismatch', 'The redirect URI does not match the authorization request.');
		}
		const verifier = form.get('code_verifier') ?? '';
		if (!verifierPattern.test(verifier) || base64UrlSha256(verifier) !== pending.challenge) {
			return tokenError(res, 400, 'invalid_grant', 'The code verifier does not match the code challenge.');
		}
		const { user } = pending;
		const [givenName, ...familyNames] = user.name.split(' ');
		const idToken = await new SignJWT({
			azp: clientId,
			email: user.email,
			email_verified: true,
			name: user.name,
			given_name: givenName,
			...(familyNames.length > 0 && { family_name: familyNames.join(' ') }),
			...(pending.nonce !== null && { nonce: pending.nonce }),
		})
			.setProtectedHeader({ alg: 'RS256', kid: this.#key.kid, typ: 'JWT' })
			.setIssuer(googleIssuers[0])
			.setAudience(clientId)
			.setSubject(user.sub)
			.setIssuedAt()
			.setExpirationTime('1h')
			.sign(this.#key.privateKey);
		sendJson(res, 200, {
			access_token: `ya29.${randomBytes(24).toString('base64url')}`,
			refresh_token: `1//${randomBytes(24).toString('base64url')}`,
			expires_in: 3599,
			scope: pending.scope,
			token_type: 'Bearer',
			id_token: idToken,
		});
	}

	/** GET /oauth2/v3/certs */
	certs(res: ServerResponse): void {
		sendJson(res, 200, { keys: [this.#key.publicJwk] });
	}

	/** The check the auth library's Google provider runs on a client-sent ID token. */
	async verifyIdToken(token: string, nonce?: string): Promise<boolean> {
		try {
			const { payload } = await jwtVerify(token, this.#jwks, {
				issuer: googleIssuers,
				audience: this.clientIds,
				algorithms: ['RS256'],
				maxTokenAge: '1h',
				requiredClaims: ['iss', 'sub', 'aud', 'exp', 'iat'],
				clockTolerance: 30,
			});
			return !nonce || payload.nonce === nonce;
		} catch {
			return false;
		}
	}
}
