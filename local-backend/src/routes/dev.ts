import { randomBytes } from 'node:crypto';
import type { IncomingMessage, ServerResponse } from 'node:http';
import type { AppContext } from '../context.ts';
import { HttpError, isLoopback, isPlainObject, KiB, readJson, sendJson } from '../http.ts';
import { getCalendarState, setCalendarState, type CalendarEntry } from '../calendar-state.ts';
import { createDemoAccount, demoAccount } from '../seed.ts';

// Developer controls: loopback only, for demos and tests. Controls that act on an account take
// `email` in their body, the demo account when absent.

export function requireLoopback(req: IncomingMessage): void {
	if (!isLoopback(req)) throw new HttpError(403, 'Developer endpoints answer on loopback only.', 'FORBIDDEN');
}

export function userIdByEmail(app: AppContext, email: string): string {
	const row = app.db.prepare('SELECT id FROM user WHERE lower(email) = lower(?)').get(email) as { id: string } | undefined;
	if (!row) throw new HttpError(404, 'There is no account with that e-mail address.', 'UNKNOWN_USER');
	return row.id;
}

/** The JSON object body of a developer control ({} when it has none), and the account it names. */
export async function devRequest(app: AppContext, req: IncomingMessage): Promise<{ body: Record<string, unknown>; userId: string }> {
	requireLoopback(req);
	const body = req.headers['content-type'] ? await readJson(req, 64 * KiB) : {};
	if (!isPlainObject(body)) throw new HttpError(400, 'Expected a JSON object.', 'INVALID_BODY');
	if (body.email !== undefined && typeof body.email !== 'string') throw new HttpError(400, 'email must be a text.', 'INVALID_BODY');
	return { body, userId: userIdByEmail(app, (body.email as string | undefined) || demoAccount.email) };
}

/** GET /dev/outbox[?to=address]: the mails the stand-in has "sent", oldest first. Loopback only. */
export function outbox(app: AppContext, req: IncomingMessage, res: ServerResponse, url: URL): void {
	requireLoopback(req);
	const to = url.searchParams.get('to')?.trim().toLowerCase();
	const mails = app.outbox.list().filter((mail) => !to || mail.to.toLowerCase() === to);
	sendJson(res, 200, mails);
}

let demoAccounts = 0;

/**
 * POST /dev/demo-account: a new verified account holding the demo workspace, so tests can
 * each work on demo data of their own. Body (optional): {email}. Answers 201 {email, password}
 * (the demo account's password). Loopback only.
 */
export async function createDemoCopy(app: AppContext, req: IncomingMessage, res: ServerResponse): Promise<void> {
	requireLoopback(req);
	const body = req.headers['content-type'] ? await readJson(req, 4 * KiB) : {};
	if (!isPlainObject(body)) throw new HttpError(400, 'Expected a JSON object.', 'INVALID_BODY');
	if (body.email !== undefined && (typeof body.email !== 'string' || !/^[^@\s]{1,64}@[^@\s]{1,190}$/.test(body.email))) {
		throw new HttpError(400, 'email must be an e-mail address.', 'INVALID_BODY');
	}
	demoAccounts += 1;
	const email = (body.email as string | undefined) ?? `demo-${demoAccounts}-${randomBytes(4).toString('hex')}@tolvaris.test`;
	const taken = app.db.prepare('SELECT 1 FROM user WHERE lower(email) = lower(?)').get(email);
	if (taken) throw new HttpError(409, 'An account with that e-mail address exists.', 'USER_EXISTS');
	await createDemoAccount(app.auth, app.db, app.documents, { ...demoAccount, email });
	sendJson(res, 201, { email, password: demoAccount.password });
}

function calendarList(value: unknown): CalendarEntry[] {
	if (value === undefined) return [{ id: 'primary', name: 'Primary calendar' }];
	if (!Array.isArray(value) || value.length > 50) throw new HttpError(400, 'calendars must be a list of {id, name}.', 'INVALID_BODY');
	return value.map((entry) => {
		if (!isPlainObject(entry) || typeof entry.id !== 'string' || typeof entry.name !== 'string' || !entry.id || entry.id.length > 200 || entry.name.length > 200) {
			throw new HttpError(400, 'calendars must be a list of {id, name}.', 'INVALID_BODY');
		}
		return { id: entry.id, name: entry.name };
	});
}

/**
 * POST /dev/calendar: sets the account's calendar connection. Body: {email?, connected,
 * calendarEmail? (default the account's e-mail), calendars? (default the primary one), error?}.
 * Answers the state. Loopback only.
 */
export async function setCalendar(app: AppContext, req: IncomingMessage, res: ServerResponse): Promise<void> {
	const { body, userId } = await devRequest(app, req);
	if (typeof body.connected !== 'boolean') throw new HttpError(400, 'connected must be true or false.', 'INVALID_BODY');
	if (body.error !== undefined && (typeof body.error !== 'string' || body.error.length > 500)) {
		throw new HttpError(400, 'error must be a text of at most 500 characters.', 'INVALID_BODY');
	}
	if (body.calendarEmail !== undefined && typeof body.calendarEmail !== 'string') {
		throw new HttpError(400, 'calendarEmail must be a text.', 'INVALID_BODY');
	}
	const account = app.db.prepare('SELECT email FROM user WHERE id = ?').get(userId) as { email: string };
	setCalendarState(
		app.db,
		userId,
		body.connected
			? {
					connected: true,
					email: (body.calendarEmail as string | undefined) ?? account.email,
					calendars: calendarList(body.calendars),
					...(body.error ? { error: body.error as string } : {}),
				}
			: null,
	);
	sendJson(res, 200, getCalendarState(app.db, userId));
}

/**
 * POST /dev/age-sessions: makes the account's sessions older, as if signed in long ago, so the
 * checks of a recent session can be seen. Body: {email?, seconds? (default: past the recent
 * window)}. Answers {sessions}: how many were aged. Loopback only.
 */
export async function ageSessions(app: AppContext, req: IncomingMessage, res: ServerResponse): Promise<void> {
	const { body, userId } = await devRequest(app, req);
	const seconds = body.seconds ?? app.settings.freshSessionSeconds + 60;
	if (typeof seconds !== 'number' || !Number.isSafeInteger(seconds) || seconds < 0) {
		throw new HttpError(400, 'seconds must be a whole number of seconds.', 'INVALID_BODY');
	}
	const rows = app.db.prepare('SELECT id, createdAt FROM session WHERE userId = ?').all(userId) as { id: string; createdAt: string }[];
	const update = app.db.prepare('UPDATE session SET createdAt = ? WHERE id = ?');
	app.db.transaction(() => {
		for (const row of rows) update.run(new Date(Date.parse(row.createdAt) - seconds * 1000).toISOString(), row.id);
	})();
	sendJson(res, 200, { sessions: rows.length });
}
