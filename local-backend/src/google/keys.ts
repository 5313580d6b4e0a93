import { randomUUID } from 'node:crypto';
import { existsSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { exportJWK, generateKeyPair, importJWK, type CryptoKey, type JWK } from 'jose';

/** The RS256 key the fake provider signs its ID tokens with; one per data folder (or per memory instance). */
export interface SigningKey {
	kid: string;
	privateKey: CryptoKey;
	publicJwk: JWK;
}

function publicPart(jwk: JWK): JWK {
	const { kty, n, e, kid } = jwk;
	return { kty, n, e, kid, alg: 'RS256', use: 'sig' };
}

export async function loadSigningKey(dataDir: string | null): Promise<SigningKey> {
	const file = dataDir ? join(dataDir, 'google-signing-key.json') : null;
	if (file && existsSync(file)) {
		const jwk = JSON.parse(readFileSync(file, 'utf8')) as JWK;
		return { kid: jwk.kid!, privateKey: (await importJWK(jwk, 'RS256')) as CryptoKey, publicJwk: publicPart(jwk) };
	}
	const pair = await generateKeyPair('RS256', { extractable: true });
	const jwk = { ...(await exportJWK(pair.privateKey)), kid: randomUUID(), alg: 'RS256' };
	if (file) writeFileSync(file, JSON.stringify(jwk), { mode: 0o600 });
	return { kid: jwk.kid, privateKey: pair.privateKey, publicJwk: publicPart(jwk) };
}
