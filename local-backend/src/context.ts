import type { IncomingMessage } from 'node:http';
import { fromNodeHeaders } from 'better-auth/node';
import type { Auth } from './auth.ts';
import type { CalendarAuthorizations } from './routes/calendar.ts';
import type { InAppCallStore } from './in-app-calls/sessions.ts';
import type { LiveAudio } from './live-audio/listen.ts';
import type { ChatService } from './chat/service.ts';
import type { DB } from './db.ts';
import type { DocumentStore } from './documents.ts';
import type { FakeGoogle } from './google/fake-provider.ts';
import { HttpError } from './http.ts';
import type { Outbox } from './outbox.ts';
import type { DocumentStorage } from './porting/storage.ts';
import type { Settings } from './settings.ts';

/** Everything a route needs, built once per server. */
export interface AppContext {
	settings: Settings;
	baseURL: string;
	db: DB;
	auth: Auth;
	documents: DocumentStore;
	outbox: Outbox;
	google: FakeGoogle;
	chat: ChatService;
	calendarAuthorizations: CalendarAuthorizations;
	inAppCalls: InAppCallStore;
	liveAudio: LiveAudio;
	/** The key that seals porting passcodes, and the storage origin of porting documents. */
	porting: { key: Buffer; storage: DocumentStorage };
}

export interface SessionUser {
	id: string;
	name: string;
	email: string;
	image: string | null;
}

export interface CurrentSession {
	user: SessionUser;
	/** When the session began (sign-in); the start of its recent-enough window. */
	createdAt: Date;
}

/** The signed-in user (Bearer token or session cookie) and the session, or 401. */
export async function requireSession(app: AppContext, req: IncomingMessage): Promise<CurrentSession> {
	const session = await app.auth.api.getSession({ headers: fromNodeHeaders(req.headers) }).catch(() => null);
	if (!session) throw new HttpError(401, 'Sign in to continue.', 'UNAUTHORIZED');
	const { id, name, email, image } = session.user;
	return { user: { id, name, email, image: image ?? null }, createdAt: new Date(session.session.createdAt) };
}

/** The signed-in user, or 401. */
export async function requireUser(app: AppContext, req: IncomingMessage): Promise<SessionUser> {
	return (await requireSession(app, req)).user;
}

/** 403 unless the session began within the recent-session window. */
export function requireRecentSession(app: AppContext, session: CurrentSession, message: string): void {
	if (Date.now() - session.createdAt.getTime() >= app.settings.freshSessionSeconds * 1000) {
		throw new HttpError(403, message, 'SESSION_NOT_FRESH');
	}
}
