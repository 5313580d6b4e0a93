// Encryption of what a port must keep but never show: the transfer passcodes and the values
// sent to the carrier. AES-256-GCM with a key kept in the data folder beside the auth secret
// (memory mode: a random key per process, so nothing outlives it).
import { createCipheriv, createDecipheriv, randomBytes } from 'node:crypto';
import { chmodSync, existsSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

const keyFileName = 'porting-key';

/** The data folder's porting key, made on first use; a fresh one without a folder. */
export function loadPortingKey(dataDir: string | null): Buffer {
	if (dataDir === null) return randomBytes(32);
	const file = join(dataDir, keyFileName);
	if (existsSync(file)) {
		const stored = Buffer.from(readFileSync(file, 'utf8').trim(), 'base64url');
		if (stored.length === 32) return stored;
		throw new Error(`${file} does not hold a 32-byte key; move it aside to start without the stored passcodes.`);
	}
	const key = randomBytes(32);
	writeFileSync(file, key.toString('base64url') + '\n', { mode: 0o600 });
	chmodSync(file, 0o600);
	return key;
}

/** "v1." + base64url(iv | tag | ciphertext). */
export function seal(key: Buffer, plain: string): string {
	const iv = randomBytes(12);
	const cipher = createCipheriv('aes-256-gcm', key, iv);
	const body = Buffer.concat([cipher.update(plain, 'utf8'), cipher.final()]);
	return 'v1.' + Buffer.concat([iv, cipher.getAuthTag(), body]).toString('base64url');
}

/** The plain text of a sealed value; throws when it was not sealed with this key. */
export function unseal(key: Buffer, sealed: string): string {
	if (!sealed.startsWith('v1.')) throw new Error('Unknown sealed value.');
	const raw = Buffer.from(sealed.slice(3), 'base64url');
	const decipher = createDecipheriv('aes-256-gcm', key, raw.subarray(0, 12));
	decipher.setAuthTag(raw.subarray(12, 28));
	return Buffer.concat([decipher.update(raw.subarray(28)), decipher.final()]).toString('utf8');
}
