// The account's sign-in methods for the settings: which ones it has, and adding a password to
// an account that signs in with Google only. Changing a password, the name and linking Google
// are the auth library's own endpoints.
import type { IncomingMessage, ServerResponse } from 'node:http';
import { fromNodeHeaders } from 'better-auth/node';
import { isAPIError } from 'better-auth/api';
import { requireRecentSession, requireSession, requireUser, type AppContext } from '../context.ts';
import { HttpError, isPlainObject, KiB, readJson, sendJson } from '../http.ts';

export const minPasswordLength = 8;
export const maxPasswordLength = 128;

export interface SignInMethods {
	hasPassword: boolean;
	hasGoogle: boolean;
	googleEnabled: boolean;
}

export function signInMethods(app: AppContext, userId: string): SignInMethods {
	const rows = app.db.prepare('SELECT providerId, password FROM account WHERE userId = ?').all(userId) as {
		providerId: string;
		password: string | null;
	}[];
	return {
		hasPassword: rows.some((row) => row.providerId === 'credential' && row.password !== null && row.password !== ''),
		hasGoogle: rows.some((row) => row.providerId === 'google'),
		googleEnabled: true,
	};
}

/** A refusal of the auth library as our own error, with its status and message. */
export function fromAuthError(error: unknown): unknown {
	if (!isAPIError(error)) return error;
	const body = error.body as { message?: unknown; code?: unknown } | undefined;
	const message = typeof body?.message === 'string' && body.message ? body.message : 'The request was refused.';
	return new HttpError(error.statusCode, message, typeof body?.code === 'string' ? body.code : undefined);
}

/** GET and POST /app/settings/authentication */
export async function authenticationRoute(app: AppContext, req: IncomingMessage, res: ServerResponse): Promise<void> {
	if (req.method === 'GET') {
		const user = await requireUser(app, req);
		sendJson(res, 200, signInMethods(app, user.id));
		return;
	}
	const session = await requireSession(app, req);
	const body = await readJson(req, 4 * KiB);
	const newPassword = isPlainObject(body) ? body.newPassword : undefined;
	if (typeof newPassword !== 'string' || newPassword.length < minPasswordLength || newPassword.length > maxPasswordLength) {
		throw new HttpError(400, `Choose a password of ${minPasswordLength} to ${maxPasswordLength} characters.`, 'INVALID_PASSWORD');
	}
	if (signInMethods(app, session.user.id).hasPassword) {
		throw new HttpError(409, 'This account already has a password. Change it instead.', 'PASSWORD_ALREADY_SET');
	}
	requireRecentSession(app, session, 'Sign in again to add a password: your session is no longer recent.');
	try {
		await app.auth.api.setPassword({ body: { newPassword }, headers: fromNodeHeaders(req.headers) });
	} catch (error) {
		throw fromAuthError(error);
	}
	sendJson(res, 200, signInMethods(app, session.user.id));
}
