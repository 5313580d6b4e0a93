import { randomBytes } from 'node:crypto';
import { chmodSync, existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import type { ChatOptions } from './chat/service.ts';

/** What startServer takes; every field has a development default. */
export interface ServerOptions {
	/** Port on 127.0.0.1; 0 picks a free one. Default 8787. */
	port?: number;
	/** Folder of the SQLite file, the outbox and the generated keys. Default local-backend/.data. */
	dataDir?: string;
	/** In-memory SQLite, nothing written to disk. */
	memory?: boolean;
	/** Origins allowed in addition to the built-in ones (the shell's app origin, dev and test web servers). */
	allowedOrigins?: string[];
	/** Secret of the auth library; default generated once per data folder (random in memory mode). */
	authSecret?: string;
	google?: Partial<GoogleSettings>;
	/** Origin of the web interface used in mailed links when the request names none. */
	websiteOrigin?: string;
	/** Seed the demo account and workspace when the database has no user. Default true. */
	seed?: boolean;
	/** The scripted chat agent: its pause between steps, and extra ways of answering. */
	chat?: ChatOptions;
	/**
	 * How long after sign-in a session counts as recent enough for adding a password or
	 * deleting the account, in seconds. Default one day.
	 */
	freshSessionSeconds?: number;
	/** Whether the calendar connector can start an authorization. Default true. */
	calendarConfigured?: boolean;
	/** One line per answered request on standard output (method, path, status; never the query or a header). */
	logRequests?: boolean;
	calls?: Partial<CallSettings>;
	/** The clock of routing quotes, connection-test windows and caller-ID codes. Default the system clock. */
	clock?: () => Date;
	tasks?: Partial<TaskSettings>;
	/** Port of the document storage origin on 127.0.0.1 (signed porting document links). Default 0: a free one. */
	storagePort?: number;
}

export interface TaskSettings {
	/** Pause between two steps of a running call task; 0 never steps on its own. Default 4 s. */
	stepMs: number;
}

export interface CallSettings {
	/** Calls per page of the call list. Default 20. */
	pageSize: number;
	/** How long after a call ends its summary is ready (its transcript is at once). Default 4 s. */
	summaryDelayMs: number;
}

export interface GoogleSettings {
	/** Client of the desktop program (it sends a secret at the token endpoint). */
	clientId: string;
	clientSecret: string;
	/** Further accepted clients without a secret (phone builds). */
	publicClientIds: string[];
	/**
	 * The auth server's own client for the server-driven (browser) sign-in; its only
	 * redirect URI is the auth library's Google callback. Its secret never leaves this
	 * process, so it is drawn afresh at each start unless given.
	 */
	webClientId: string;
	webClientSecret: string;
	/** Account the fake consent page signs in when the request carries no login_hint. */
	defaultEmail: string;
	defaultName: string;
}

export interface Settings {
	port: number;
	memory: boolean;
	dataDir: string | null;
	allowedOrigins: string[];
	authSecret: string;
	google: GoogleSettings;
	websiteOrigin: string;
	seed: boolean;
	chat: ChatOptions;
	freshSessionSeconds: number;
	calendarConfigured: boolean;
	logRequests: boolean;
	calls: CallSettings;
	tasks: TaskSettings;
	clock: () => Date;
	storagePort: number;
}

export const defaultAllowedOrigins = [
	'tolvaris-app://localhost',
	'http://localhost:1420',
	'http://127.0.0.1:1420',
	'http://127.0.0.1:4173',
	'http://localhost:4173',
];

export const defaultGoogle: Omit<GoogleSettings, 'webClientSecret'> = {
	clientId: 'tolvaris-desktop-dev.apps.googleusercontent.com',
	clientSecret: 'tolvaris-desktop-dev-secret',
	publicClientIds: ['tolvaris-ios-dev.apps.googleusercontent.com', 'tolvaris-android-dev.apps.googleusercontent.com'],
	webClientId: 'tolvaris-web-dev.apps.googleusercontent.com',
	defaultEmail: 'demo@tolvaris.test',
	defaultName: 'Demo Owner',
};

export const defaultFreshSessionSeconds = 24 * 60 * 60;

export const defaultDataDir = fileURLToPath(new URL('../.data', import.meta.url));

function list(text: string | undefined): string[] {
	return (text ?? '')
		.split(',')
		.map((item) => item.trim())
		.filter(Boolean);
}

function nonEmpty(text: string | undefined): string | undefined {
	const trimmed = text?.trim();
	return trimmed ? trimmed : undefined;
}

/** The start contract's environment variables, as options. */
export function optionsFromEnv(env: NodeJS.ProcessEnv): ServerOptions {
	const port = nonEmpty(env.TOLVARIS_BACKEND_PORT);
	if (port !== undefined && !/^\d{1,5}$/.test(port)) throw new Error(`TOLVARIS_BACKEND_PORT is not a port: ${port}`);
	const google: Partial<GoogleSettings> = {};
	const clientId = nonEmpty(env.TOLVARIS_GOOGLE_CLIENT_ID);
	const clientSecret = nonEmpty(env.TOLVARIS_GOOGLE_CLIENT_SECRET);
	if (clientId) google.clientId = clientId;
	if (clientSecret) google.clientSecret = clientSecret;
	const taskStep = nonEmpty(env.TOLVARIS_TASK_STEP_MS);
	if (taskStep !== undefined && !/^\d{1,7}$/.test(taskStep)) throw new Error(`TOLVARIS_TASK_STEP_MS is not a pause in milliseconds: ${taskStep}`);
	if (env.TOLVARIS_GOOGLE_PUBLIC_CLIENT_IDS !== undefined) google.publicClientIds = list(env.TOLVARIS_GOOGLE_PUBLIC_CLIENT_IDS);
	return {
		port: port === undefined ? undefined : Number(port),
		dataDir: nonEmpty(env.TOLVARIS_BACKEND_DATA),
		memory: env.TOLVARIS_BACKEND_MEMORY === '1',
		allowedOrigins: list(env.TOLVARIS_ALLOWED_ORIGINS),
		authSecret: nonEmpty(env.TOLVARIS_AUTH_SECRET),
		websiteOrigin: nonEmpty(env.TOLVARIS_WEBSITE_ORIGIN),
		google,
		...(taskStep !== undefined && { tasks: { stepMs: Number(taskStep) } }),
		calendarConfigured: env.TOLVARIS_CALENDAR_CONFIGURED === undefined ? undefined : env.TOLVARIS_CALENDAR_CONFIGURED !== '0',
		logRequests: env.TOLVARIS_BACKEND_LOG_REQUESTS === '1',
	};
}

/** Canonical origin text of a URL-like string, or null when it has none. */
export function originOf(text: string): string | null {
	try {
		const origin = new URL(text).origin;
		// Custom schemes have an opaque origin in WHATWG URL terms; keep "scheme://host".
		if (origin !== 'null') return origin;
		const url = new URL(text);
		return url.host ? `${url.protocol}//${url.host}` : null;
	} catch {
		return null;
	}
}

function readOrCreateSecret(dataDir: string): string {
	const file = join(dataDir, 'auth-secret');
	if (existsSync(file)) {
		const stored = readFileSync(file, 'utf8').trim();
		if (stored) return stored;
	}
	const secret = randomBytes(32).toString('base64url');
	writeFileSync(file, secret + '\n', { mode: 0o600 });
	chmodSync(file, 0o600);
	return secret;
}

function callSettings(calls: Partial<CallSettings> = {}): CallSettings {
	const pageSize = calls.pageSize ?? 20;
	const summaryDelayMs = calls.summaryDelayMs ?? 4000;
	if (!Number.isInteger(pageSize) || pageSize < 1 || pageSize > 200) throw new Error(`Not a page size: ${pageSize}`);
	if (!Number.isFinite(summaryDelayMs) || summaryDelayMs < 0) throw new Error(`Not a delay: ${summaryDelayMs}`);
	return { pageSize, summaryDelayMs };
}

function taskSettings(tasks: Partial<TaskSettings> = {}): TaskSettings {
	const stepMs = tasks.stepMs ?? 4000;
	if (!Number.isInteger(stepMs) || stepMs < 0) throw new Error(`Not a pause: ${stepMs}`);
	return { stepMs };
}

export function resolveSettings(options: ServerOptions = {}): Settings {
	const memory = options.memory === true;
	const dataDir = memory ? null : (options.dataDir ?? defaultDataDir);
	if (dataDir) mkdirSync(dataDir, { recursive: true, mode: 0o700 });
	const origins = new Set<string>();
	for (const candidate of [...defaultAllowedOrigins, ...(options.allowedOrigins ?? [])]) {
		const origin = originOf(candidate);
		if (!origin) throw new Error(`Not an origin: ${candidate}`);
		origins.add(origin);
	}
	const freshSessionSeconds = options.freshSessionSeconds ?? defaultFreshSessionSeconds;
	if (!Number.isInteger(freshSessionSeconds) || freshSessionSeconds < 1) throw new Error(`Not a session window: ${freshSessionSeconds}`);
	const port = options.port ?? 8787;
	const storagePort = options.storagePort ?? 0;
	for (const value of [port, storagePort]) {
		if (!Number.isInteger(value) || value < 0 || value > 65535) throw new Error(`Not a port: ${value}`);
	}
	return {
		port,
		memory,
		dataDir,
		allowedOrigins: [...origins],
		authSecret: options.authSecret ?? (dataDir ? readOrCreateSecret(dataDir) : randomBytes(32).toString('base64url')),
		google: { ...defaultGoogle, webClientSecret: randomBytes(32).toString('base64url'), ...options.google },
		websiteOrigin: options.websiteOrigin ?? 'http://localhost:1420',
		seed: options.seed ?? true,
		chat: options.chat ?? {},
		freshSessionSeconds,
		calendarConfigured: options.calendarConfigured ?? true,
		logRequests: options.logRequests ?? false,
		calls: callSettings(options.calls),
		tasks: taskSettings(options.tasks),
		clock: options.clock ?? (() => new Date()),
		storagePort,
	};
}
