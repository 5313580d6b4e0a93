import { betterAuth } from 'better-auth';
import { bearer, oneTimeToken } from 'better-auth/plugins';
import { getMigrations } from 'better-auth/db/migration';
import type { DB } from './db.ts';
import { fakeGoogleEndpoints } from './google/browser-flow.ts';
import type { FakeGoogle } from './google/fake-provider.ts';
import type { Outbox } from './outbox.ts';
import type { Settings } from './settings.ts';

export interface AuthDeps {
	settings: Settings;
	db: DB;
	outbox: Outbox;
	google: FakeGoogle;
	/** Origin the server answers on, e.g. http://127.0.0.1:8787. */
	baseURL: string;
}

/** Origin of the web interface for links in mail: the asking page's, when it is one of ours. */
function webOrigin(settings: Settings, request: Request | undefined): string {
	const origin = request?.headers.get('origin');
	if (origin && settings.allowedOrigins.includes(origin) && /^https?:\/\//.test(origin)) return origin;
	return settings.websiteOrigin;
}

export function createAuth({ settings, db, outbox, google, baseURL }: AuthDeps) {
	return betterAuth({
		appName: 'Tolvaris',
		baseURL,
		basePath: '/api/auth',
		secret: settings.authSecret,
		database: db,
		trustedOrigins: settings.allowedOrigins,
		telemetry: { enabled: false },
		logger: { level: 'error' },
		rateLimit: { enabled: false },
		// The origin and redirect checks hold under the test runner too (the library skips them there by default).
		advanced: { useSecureCookies: false, disableOriginCheck: false },
		emailAndPassword: {
			enabled: true,
			minPasswordLength: 8,
			maxPasswordLength: 128,
			requireEmailVerification: true,
			revokeSessionsOnPasswordReset: true,
			async sendResetPassword({ user, token }, request) {
				const encoded = encodeURIComponent(token);
				const web = `${webOrigin(settings, request)}/reset-password?token=${encoded}`;
				const desktop = `tolvaris://reset-password?token=${encoded}`;
				outbox.send({
					kind: 'reset-password',
					to: user.email,
					subject: 'Reset your Tolvaris password',
					text: `Someone asked to reset the password of your Tolvaris account.\n\nIn the browser: ${web}\nIn the desktop app: ${desktop}\n\nIf it was not you, ignore this mail.`,
					links: { web, desktop },
				});
			},
		},
		emailVerification: {
			sendOnSignUp: true,
			sendOnSignIn: true,
			autoSignInAfterVerification: false,
			async sendVerificationEmail({ user, token }) {
				const verify = `${baseURL}/api/auth/verify-email?token=${encodeURIComponent(token)}`;
				outbox.send({
					kind: 'verify-email',
					to: user.email,
					subject: 'Verify your Tolvaris email address',
					text: `Welcome to Tolvaris. Confirm your address, then sign in:\n\n${verify}`,
					links: { verify },
				});
			},
		},
		socialProviders: {
			google: {
				// The first id and the secret are the web client's: the browser flow's authorization
				// request and code exchange use them. ID tokens sent by the apps are checked by
				// verifyIdToken, against the apps' client ids.
				clientId: [settings.google.webClientId, ...google.clientIds],
				clientSecret: settings.google.webClientSecret,
				verifyIdToken: (token, nonce) => google.verifyIdToken(token, nonce),
			},
		},
		account: { accountLinking: { enabled: true } },
		// The library's own checks of a recent session use the same window as the app's.
		session: { freshAge: settings.freshSessionSeconds },
		plugins: [bearer(), oneTimeToken(), fakeGoogleEndpoints(baseURL)],
	});
}

export type Auth = ReturnType<typeof createAuth>;

export async function migrateAuth(auth: Auth): Promise<void> {
	const { runMigrations } = await getMigrations(auth.options);
	await runMigrations();
}
