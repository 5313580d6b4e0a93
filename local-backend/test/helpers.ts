import { createHash, randomBytes } from 'node:crypto';
import { startServer, type RunningServer, type ServerOptions } from '../src/server.ts';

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

export async function startMemory(options: ServerOptions = {}): Promise<Client> {
	return new Client(await startServer({ memory: true, port: 0, ...options }));
}

export function pkcePair(): { verifier: string; challenge: string } {
	const verifier = randomBytes(32).toString('base64url');
	return { verifier, challenge: createHash('sha256').update(verifier).digest('base64url') };
}
