// The calendar connector with a fake calendar provider: starting an authorization hands out the
// address of this service's own consent page with a single-use state; visiting it connects the
// account's calendar under the account's e-mail address (`deny=1`: the user declines).
import { randomBytes } from 'node:crypto';
import type { IncomingMessage, ServerResponse } from 'node:http';
import { getCalendarState, setCalendarState } from '../calendar-state.ts';
import { requireUser, type AppContext } from '../context.ts';
import { HttpError, isPlainObject, KiB, readJson, sendJson } from '../http.ts';
import { sendPage } from '../pages.ts';

const stateLifetimeMs = 10 * 60 * 1000;
export const calendarAuthorizePath = '/connectors/calendar/authorize';

interface PendingAuthorization {
	userId: string;
	/** Where a browser page goes back to afterwards; null for the desktop program (it polls). */
	returnTo: string | null;
	expiresAt: number;
}

/** Authorizations started and not yet answered, by state. */
export class CalendarAuthorizations {
	readonly #pending = new Map<string, PendingAuthorization>();

	start(userId: string, returnTo: string | null): string {
		const now = Date.now();
		for (const [state, pending] of this.#pending) if (pending.expiresAt <= now) this.#pending.delete(state);
		const state = randomBytes(24).toString('base64url');
		this.#pending.set(state, { userId, returnTo, expiresAt: now + stateLifetimeMs });
		return state;
	}

	/** The authorization of a state, once: a state is spent by its first visit, whatever its outcome. */
	take(state: string): PendingAuthorization | null {
		const pending = this.#pending.get(state);
		this.#pending.delete(state);
		return pending && pending.expiresAt > Date.now() ? pending : null;
	}

	forget(userId: string): void {
		for (const [state, pending] of this.#pending) if (pending.userId === userId) this.#pending.delete(state);
	}
}

/** The web interface's origin for a browser page to return to: the asking page's when it is ours. */
function returnOrigin(app: AppContext, req: IncomingMessage): string {
	const origin = req.headers.origin;
	if (origin && /^https?:\/\//.test(origin) && app.settings.allowedOrigins.includes(origin)) return origin;
	return app.settings.websiteOrigin;
}

/** GET and POST /app/connectors/calendar */
export async function calendarRoute(app: AppContext, req: IncomingMessage, res: ServerResponse): Promise<void> {
	const user = await requireUser(app, req);
	if (req.method === 'GET') {
		const { connected, email } = getCalendarState(app.db, user.id);
		sendJson(res, 200, { connected, email, configured: app.settings.calendarConfigured });
		return;
	}
	const body = await readJson(req, 4 * KiB);
	if (!isPlainObject(body) || (body.native !== undefined && typeof body.native !== 'boolean')) {
		throw new HttpError(400, 'Expected {native?: boolean}.', 'INVALID_BODY');
	}
	if (!app.settings.calendarConfigured) {
		throw new HttpError(503, 'Calendar connections are not set up on this server.', 'CALENDAR_NOT_CONFIGURED');
	}
	const returnTo = body.native === true ? null : `${returnOrigin(app, req)}/app/settings`;
	const state = app.calendarAuthorizations.start(user.id, returnTo);
	sendJson(res, 200, { url: `${app.baseURL}${calendarAuthorizePath}?state=${state}` });
}

/** GET /connectors/calendar/authorize?state=…[&deny=1]: the fake provider's consent, in the browser. */
export function calendarAuthorizePage(app: AppContext, res: ServerResponse, url: URL): void {
	const pending = app.calendarAuthorizations.take(url.searchParams.get('state') ?? '');
	if (!pending) {
		sendPage(res, 400, {
			title: 'Calendar authorization - Tolvaris',
			heading: 'This link has expired',
			paragraphs: ['This Calendar authorization link is not valid any more. Start again from Tolvaris.'],
		});
		return;
	}
	const account = app.db.prepare('SELECT email FROM user WHERE id = ?').get(pending.userId) as { email: string } | undefined;
	const denied = url.searchParams.get('deny') === '1';
	if (account && !denied) {
		setCalendarState(app.db, pending.userId, {
			connected: true,
			email: account.email,
			calendars: [{ id: 'primary', name: 'Primary calendar' }],
		});
	}
	const connected = account !== undefined && !denied;
	if (pending.returnTo) {
		res.writeHead(302, { Location: `${pending.returnTo}?calendar=${connected ? 'connected' : 'cancelled'}`, 'Cache-Control': 'no-store' });
		res.end();
		return;
	}
	sendPage(
		res,
		200,
		connected
			? {
					title: 'Calendar connected - Tolvaris',
					heading: 'Calendar connected',
					paragraphs: [`Tolvaris can now use the calendar of ${account.email}.`, 'You can close this window and return to Tolvaris.'],
				}
			: {
					title: 'Calendar not connected - Tolvaris',
					heading: 'Calendar access was not granted',
					paragraphs: ['Nothing was connected. You can close this window and try again from Tolvaris.'],
				},
	);
}
