// What the web suites share: the harness's addresses, accounts on the stand-in and
// signing in a page.
import { createHash, randomBytes } from 'node:crypto';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { expect, test as base, type Page } from '@playwright/test';

export const demo = { email: 'demo@tolvaris.test', password: 'tolvaris-demo-2026' };

/** How every suite starts Debian's Chromium; a spec that needs more flags adds its own. */
export function chromiumLaunch(extraArgs: string[] = []): { executablePath: string; args: string[] } {
	return {
		executablePath: process.env.TOLVARIS_CHROMIUM ?? '/usr/bin/chromium',
		args: [
			'--headless',
			'--disable-gpu',
			'--disable-quic',
			'--no-first-run',
			'--disable-background-networking',
			'--disable-component-update',
			'--disable-sync',
			...extraArgs
		]
	};
}

export function appUrl(path: string): string {
	return new URL(path, process.env.TOLVARIS_WEB_ORIGIN).toString();
}

export function backendUrl(path: string): string {
	return new URL(path, process.env.TOLVARIS_BACKEND_ORIGIN).toString();
}

/** A request to the stand-in as the interface's own origin makes it. */
export function api(path: string, init: RequestInit & { token?: string; json?: unknown } = {}): Promise<Response> {
	const headers = new Headers(init.headers);
	headers.set('origin', process.env.TOLVARIS_WEB_ORIGIN!);
	if (init.token) headers.set('authorization', `Bearer ${init.token}`);
	let body = init.body;
	if (init.json !== undefined) {
		headers.set('content-type', 'application/json');
		body = JSON.stringify(init.json);
	}
	return fetch(backendUrl(path), { ...init, headers, body, redirect: 'manual' });
}

export async function tokenFor(email: string, password: string): Promise<string> {
	const response = await api('/api/auth/sign-in/email', { method: 'POST', json: { email, password, callbackURL: '/app/assistants' } });
	const token = response.headers.get('set-auth-token');
	if (!response.ok || !token) throw new Error(`sign-in failed: ${response.status} ${await response.text()}`);
	return token;
}

/**
 * A new account holding the demo workspace (the stand-in's `/dev/demo-account`), so a test
 * can change demo data without meeting another test's changes; answers its e-mail, password
 * and session token.
 */
export async function demoUser(): Promise<{ email: string; password: string; token: string }> {
	const response = await fetch(backendUrl('/dev/demo-account'), { method: 'POST' });
	if (response.status !== 201) throw new Error(`demo account not made: ${response.status} ${await response.text()}`);
	const { email, password } = (await response.json()) as { email: string; password: string };
	return { email, password, token: await tokenFor(email, password) };
}

let users = 0;

/** A new verified account; answers its e-mail, password and session token. */
export async function newUser(): Promise<{ email: string; password: string; token: string }> {
	users += 1;
	const email = `owner-${Date.now()}-${users}@tolvaris.test`;
	const password = 'correct-horse-9';
	const signUp = await api('/api/auth/sign-up/email', {
		method: 'POST',
		json: { name: 'Test Owner', email, password, callbackURL: '/app/assistants' }
	});
	if (!signUp.ok) throw new Error(`sign-up failed: ${signUp.status} ${await signUp.text()}`);
	const mails = (await (await fetch(backendUrl(`/dev/outbox?to=${encodeURIComponent(email)}`))).json()) as {
		kind: string;
		links: Record<string, string>;
	}[];
	const verification = mails.find((mail) => mail.kind === 'verify-email');
	if (!verification) throw new Error('no verification mail');
	await fetch(verification.links.verify, { redirect: 'manual' });
	return { email, password, token: await tokenFor(email, password) };
}

export function testAgent(id: string, name: string, fields: Record<string, unknown> = {}) {
	return {
		id,
		name,
		language: 'English',
		voice: 'Female American',
		speed: '1',
		color: 'var(--color-logo-gold)',
		shape: 'square',
		emotion: 0,
		notifications: true,
		...fields
	};
}

/** Stores a workspace with these agents for the account. */
export async function putWorkspace(token: string, agents: ReturnType<typeof testAgent>[]): Promise<void> {
	const current = (await (await api('/app/data/workspace', { token })).json()) as { version: number };
	const value = { agents, messages: {}, customVoices: [], active: agents[0]?.id ?? '', editor: null, model: 'Auto', permission: 'Ask before actions' };
	const response = await api('/app/data/workspace', { method: 'PUT', token, json: { value, version: current.version } });
	if (!response.ok) throw new Error(`workspace not stored: ${response.status} ${await response.text()}`);
}

export async function storedWorkspace(token: string): Promise<{ agents: { id: string; name: string; members?: string[] }[]; active: string }> {
	return ((await (await api('/app/data/workspace', { token })).json()) as { value: never }).value;
}

/** Signs the page in: through the sign-in form when there is one, else with a session token. */
export async function signIn(page: Page, email: string, password: string): Promise<void> {
	await page.goto(appUrl('/login'));
	const emailField = page.locator('input[type="email"]');
	if ((await emailField.count()) > 0) {
		await emailField.fill(email);
		await page.locator('input[type="password"]').first().fill(password);
		await page.getByRole('button', { name: 'Sign in', exact: true }).click();
	} else {
		const token = await tokenFor(email, password);
		await page.evaluate((value) => localStorage.setItem('tolvaris_auth_token', value), token);
		await page.goto(appUrl('/app/assistants'));
	}
	await expect(page.locator('.dashboard-root')).toBeVisible();
}

/**
 * A new account that signs in with Google only: the stand-in's fake provider consents for the
 * desktop client, and the ID token signs in (which creates the account). Answers its e-mail
 * and session token.
 */
export async function googleUser(): Promise<{ email: string; token: string }> {
	users += 1;
	const email = `google-${Date.now()}-${users}@tolvaris.test`;
	const client = { id: 'tolvaris-desktop-dev.apps.googleusercontent.com', secret: 'tolvaris-desktop-dev-secret' };
	const verifier = randomBytes(32).toString('base64url');
	const redirectUri = 'http://127.0.0.1:53682/callback';
	const consent = await fetch(
		backendUrl(
			`/o/oauth2/v2/auth?${new URLSearchParams({
				client_id: client.id,
				redirect_uri: redirectUri,
				response_type: 'code',
				scope: 'openid email profile',
				code_challenge: createHash('sha256').update(verifier).digest('base64url'),
				code_challenge_method: 'S256',
				login_hint: email
			})}`
		),
		{ redirect: 'manual' }
	);
	const code = new URL(consent.headers.get('location') ?? '').searchParams.get('code') ?? '';
	const exchange = await fetch(backendUrl('/token'), {
		method: 'POST',
		headers: { 'content-type': 'application/x-www-form-urlencoded' },
		body: new URLSearchParams({
			client_id: client.id,
			client_secret: client.secret,
			code,
			code_verifier: verifier,
			grant_type: 'authorization_code',
			redirect_uri: redirectUri
		})
	});
	const { id_token: idToken } = (await exchange.json()) as { id_token: string };
	const signIn = await api('/api/auth/sign-in/social', { method: 'POST', json: { provider: 'google', idToken: { token: idToken } } });
	const token = signIn.headers.get('set-auth-token');
	if (!signIn.ok || !token) throw new Error(`Google sign-in failed: ${signIn.status} ${await signIn.text()}`);
	return { email, token };
}

/** Opens an interface page signed in with a session token. */
export async function openWithToken(page: Page, token: string, path: string): Promise<void> {
	await page.goto(appUrl('/login'));
	await page.evaluate((value) => localStorage.setItem('tolvaris_auth_token', value), token);
	await page.goto(appUrl(path));
	await expect(page.locator('.dashboard-root')).toBeVisible();
}

/** A sine tone as 16-bit mono WAV at 16 kHz, for Chromium's fake microphone. */
export function toneWav(hz: number, seconds: number, amplitude: number): Buffer {
	const rate = 16_000;
	const samples = seconds * rate;
	const file = Buffer.alloc(44 + samples * 2);
	file.write('RIFF', 0, 'ascii');
	file.writeUInt32LE(36 + samples * 2, 4);
	file.write('WAVEfmt ', 8, 'ascii');
	file.writeUInt32LE(16, 16);
	file.writeUInt16LE(1, 20);
	file.writeUInt16LE(1, 22);
	file.writeUInt32LE(rate, 24);
	file.writeUInt32LE(rate * 2, 28);
	file.writeUInt16LE(2, 32);
	file.writeUInt16LE(16, 34);
	file.write('data', 36, 'ascii');
	file.writeUInt32LE(samples * 2, 40);
	for (let i = 0; i < samples; i++) file.writeInt16LE(Math.round(amplitude * Math.sin((2 * Math.PI * hz * i) / rate)), 44 + i * 2);
	return file;
}

/**
 * The test of a suite whose Chromium hears `wav` as its microphone (and plays audio without a
 * gesture): every worker writes it to a file of its own, removed after.
 */
export function testWithMicrophone(wav: Buffer) {
	return base.extend<object, { microphoneFile: string }>({
		microphoneFile: [
			async ({}, use) => {
				const folder = mkdtempSync(join(tmpdir(), 'tolvaris-microphone-'));
				const file = join(folder, 'microphone.wav');
				writeFileSync(file, wav);
				await use(file);
				rmSync(folder, { recursive: true, force: true });
			},
			{ scope: 'worker' }
		],
		launchOptions: [
			async ({ microphoneFile }, use) => {
				await use(
					chromiumLaunch([
						'--use-fake-device-for-media-stream',
						'--use-fake-ui-for-media-stream',
						`--use-file-for-fake-audio-capture=${microphoneFile}`,
						'--autoplay-policy=no-user-gesture-required'
					])
				);
			},
			{ scope: 'worker' }
		]
	});
}
