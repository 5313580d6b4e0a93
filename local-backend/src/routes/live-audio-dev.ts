// Developer controls of live listening (loopback only; `email` names the account, else the
// first account holding that call id): what came back from the owner's microphone, and a
// close of the call's sockets with a chosen code and reason.
import type { IncomingMessage, ServerResponse } from 'node:http';
import { callOwner, findCall } from '../call-log/store.ts';
import type { AppContext } from '../context.ts';
import { HttpError, isPlainObject, KiB, readJson, sendJson } from '../http.ts';
import { requireLoopback, userIdByEmail } from './dev.ts';

function owner(app: AppContext, callId: string, email: unknown): string {
	if (email !== undefined && email !== null && typeof email !== 'string') throw new HttpError(400, 'email must be a text.', 'INVALID_BODY');
	const userId = email ? userIdByEmail(app, email) : callOwner(app.db, callId);
	if (!userId || !findCall(app.db, userId, callId)) throw new HttpError(404, 'There is no such call.', 'UNKNOWN_CALL');
	return userId;
}

/** GET /dev/live-call/{id}/uplink[?email=]: the call's listeners and the latest join's microphone. */
export function liveCallUplink(app: AppContext, req: IncomingMessage, res: ServerResponse, url: URL, callId: string): void {
	requireLoopback(req);
	const userId = owner(app, callId, url.searchParams.get('email'));
	sendJson(res, 200, app.liveAudio.report(userId, callId));
}

/** POST /dev/live-call/{id}/close {email?, code, reason?}: closes the call's listen sockets. */
export async function closeLiveAudio(app: AppContext, req: IncomingMessage, res: ServerResponse, callId: string): Promise<void> {
	requireLoopback(req);
	const body = req.headers['content-type'] ? await readJson(req, 4 * KiB) : {};
	if (!isPlainObject(body)) throw new HttpError(400, 'Expected a JSON object.', 'INVALID_BODY');
	const { code, reason = '' } = body;
	if (typeof code !== 'number' || !Number.isInteger(code) || !(code === 1000 || (code >= 3000 && code <= 4999))) {
		throw new HttpError(400, 'code must be 1000 or 3000 to 4999.', 'INVALID_BODY');
	}
	if (typeof reason !== 'string' || Buffer.byteLength(reason) > 123) throw new HttpError(400, 'reason must be at most 123 bytes.', 'INVALID_BODY');
	const userId = owner(app, callId, body.email);
	sendJson(res, 200, { closed: app.liveAudio.end(userId, callId, code, reason) });
}
