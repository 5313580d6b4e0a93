// The account's calendar connection as the stand-in keeps it: whether a calendar account is
// connected, under which e-mail, its calendars and a problem to report. The calendar
// connector sets it; the business tools of an agent read it.
import type { DB } from './db.ts';

export interface CalendarEntry {
	id: string;
	name: string;
}

export interface CalendarState {
	connected: boolean;
	email: string | null;
	calendars: CalendarEntry[];
	/** A calendar problem to show, when there is one. */
	error?: string;
}

interface CalendarRow {
	email: string | null;
	calendars: string;
	error: string | null;
}

const disconnected: CalendarState = { connected: false, email: null, calendars: [] };

function parseCalendars(text: string): CalendarEntry[] {
	try {
		const value: unknown = JSON.parse(text);
		if (!Array.isArray(value)) return [];
		return value.filter(
			(entry): entry is CalendarEntry =>
				typeof entry === 'object' && entry !== null && typeof entry.id === 'string' && typeof entry.name === 'string',
		);
	} catch {
		return [];
	}
}

export function getCalendarState(db: DB, userId: string): CalendarState {
	const row = db.prepare('SELECT email, calendars, error FROM app_calendar WHERE user_id = ?').get(userId) as CalendarRow | undefined;
	if (!row) return structuredClone(disconnected);
	return {
		connected: true,
		email: row.email,
		calendars: parseCalendars(row.calendars),
		...(row.error ? { error: row.error } : {}),
	};
}

/** Connects (a state with `connected` true) or disconnects (null or `connected` false) the account's calendar. */
export function setCalendarState(db: DB, userId: string, state: CalendarState | null): void {
	if (!state || !state.connected) {
		db.prepare('DELETE FROM app_calendar WHERE user_id = ?').run(userId);
		return;
	}
	db.prepare(
		`INSERT INTO app_calendar (user_id, email, calendars, error, updated_at) VALUES (?, ?, ?, ?, ?)
		 ON CONFLICT (user_id) DO UPDATE SET email = excluded.email, calendars = excluded.calendars,
		 error = excluded.error, updated_at = excluded.updated_at`,
	).run(userId, state.email, JSON.stringify(state.calendars), state.error ?? null, new Date().toISOString());
}
