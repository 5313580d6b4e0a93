import Database from 'better-sqlite3';
import { createHash, randomBytes } from 'node:crypto';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startServer, type RunningServer, type ServerOptions } from '../src/server.ts';
import { defaultGoogle } from '../src/settings.ts';

export const appOrigin = 'tolvaris-app://localhost';

/** A client of one started server that speaks as the desktop page (its Origin). */
export class Client {
	constructor(readonly server: RunningServer) {}

	get url(): string {
		return this.server.url;
	}

	fetch(path: string, init: RequestInit & { token?: string } = {}): Promise<Response> {
		const headers = new Headers(init.headers);
		if (!headers.has('origin')) headers.set('origin', appOrigin);
		if (init.token) headers.set('authorization', `Bearer ${init.token}`);
		return fetch(this.url + path, { ...init, headers, redirect: 'manual' });
	}

	json(path: string, body: unknown, init: RequestInit & { token?: string } = {}): Promise<Response> {
		const headers = new Headers(init.headers);
		headers.set('content-type', 'application/json');
		return this.fetch(path, { method: 'POST', ...init, headers, body: JSON.stringify(body) });
	}

	async mails(to?: string): Promise<{ kind: string; to: string; links: Record<string, string> }[]> {
		const response = await fetch(`${this.url}/dev/outbox${to ? `?to=${encodeURIComponent(to)}` : ''}`);
		return response.json();
	}

	/** Signs in with e-mail and password; answers the Bearer token from set-auth-token. */
	async signIn(email: string, password: string): Promise<string> {
		const response = await this.json('/api/auth/sign-in/email', { email, password, callbackURL: '/app/assistants' });
		const token = response.headers.get('set-auth-token');
		if (response.status !== 200 || !token) throw new Error(`sign-in failed: ${response.status} ${await response.text()}`);
		return token;
	}

	/** Registers, follows the verification link from the outbox and signs in. */
	async newUser(email: string, password = 'correct-horse-9'): Promise<string> {
		const signUp = await this.json('/api/auth/sign-up/email', { name: email.split('@')[0], email, password, callbackURL: '/app/assistants' });
		if (signUp.status !== 200) throw new Error(`sign-up failed: ${signUp.status} ${await signUp.text()}`);
		const mail = (await this.mails(email)).find((item) => item.kind === 'verify-email');
		if (!mail) throw new Error('no verification mail');
		const verified = await fetch(mail.links.verify, { redirect: 'manual' });
		if (verified.status >= 400) throw new Error(`verification failed: ${verified.status}`);
		return this.signIn(email, password);
	}
}

// Running call tasks step only when a test asks (an option or the dev control), so no call is
// placed behind a test's back.
const quiet: ServerOptions = { tasks: { stepMs: 0 } };

export async function startMemory(options: ServerOptions = {}): Promise<Client> {
	return new Client(await startServer({ memory: true, port: 0, ...quiet, ...options }));
}

export function pkcePair(): { verifier: string; challenge: string } {
	const verifier = randomBytes(32).toString('base64url');
	return { verifier, challenge: createHash('sha256').update(verifier).digest('base64url') };
}

/** A new verified account holding the demo workspace (the developer control); answers its sign-in. */
export async function demoCopy(client: Client): Promise<{ email: string; password: string; token: string }> {
	const response = await fetch(`${client.url}/dev/demo-account`, { method: 'POST' });
	if (response.status !== 201) throw new Error(`demo copy failed: ${response.status} ${await response.text()}`);
	const { email, password } = (await response.json()) as { email: string; password: string };
	return { email, password, token: await client.signIn(email, password) };
}

/** Calls a loopback developer control with a JSON body. */
export function devControl(client: Client, path: string, body: unknown = {}): Promise<Response> {
	return fetch(client.url + path, { method: 'POST', headers: { 'content-type': 'application/json' }, body: JSON.stringify(body) });
}

/**
 * A new account that signs in with Google only: the fake provider's consent and token
 * endpoints for the desktop client, then the ID-token sign-in. Answers the session token.
 */
export async function googleUser(client: Client, email: string): Promise<string> {
	const pair = pkcePair();
	const redirectUri = 'http://127.0.0.1:53682/callback';
	const consent = await client.fetch(
		`/o/oauth2/v2/auth?${new URLSearchParams({
			client_id: defaultGoogle.clientId,
			redirect_uri: redirectUri,
			response_type: 'code',
			scope: 'openid email profile',
			code_challenge: pair.challenge,
			code_challenge_method: 'S256',
			login_hint: email,
		})}`,
	);
	const code = new URL(consent.headers.get('location') ?? '').searchParams.get('code') ?? '';
	const exchange = await client.fetch('/token', {
		method: 'POST',
		headers: { 'content-type': 'application/x-www-form-urlencoded' },
		body: new URLSearchParams({
			client_id: defaultGoogle.clientId,
			client_secret: defaultGoogle.clientSecret,
			code,
			code_verifier: pair.verifier,
			grant_type: 'authorization_code',
			redirect_uri: redirectUri,
		}).toString(),
	});
	const { id_token: idToken } = (await exchange.json()) as { id_token: string };
	const signIn = await client.json('/api/auth/sign-in/social', { provider: 'google', idToken: { token: idToken } });
	const token = signIn.headers.get('set-auth-token');
	if (signIn.status !== 200 || !token) throw new Error(`Google sign-in failed: ${signIn.status} ${await signIn.text()}`);
	return token;
}

/** A server on a temporary data folder, with a second handle on its SQLite file for checks. */
export async function startOnDisk(options: ServerOptions = {}): Promise<{ client: Client; db: Database.Database; close(): Promise<void> }> {
	const dataDir = mkdtempSync(join(tmpdir(), 'tolvaris-backend-'));
	const client = new Client(await startServer({ dataDir, port: 0, ...quiet, ...options }));
	const db = new Database(join(dataDir, 'tolvaris.sqlite'));
	return {
		client,
		db,
		async close() {
			db.close();
			await client.server.close();
			rmSync(dataDir, { recursive: true, force: true });
		},
	};
}
