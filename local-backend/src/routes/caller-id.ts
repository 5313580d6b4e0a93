// Caller ID and outgoing business calls. An agent's saved business number is verified by a
// code sent to it (by text or by a call: here, a mail in the outbox); once verified, a
// forwarded number may be shown as the caller ID of the calls the agent places for the
// business. Outgoing calls are keyed by the client's request id, so a retry never places a
// second call.
import { createHash, randomInt, randomUUID, timingSafeEqual } from 'node:crypto';
import type { IncomingMessage, ServerResponse } from 'node:http';
import { toE164 } from '../../../web/src/lib/data/phone.ts';
import { insertCall } from '../call-log/store.ts';
import { requireUser, type AppContext } from '../context.ts';
import { HttpError, isPlainObject, KiB, readJson, sendJson } from '../http.ts';
import { currentConnection, savedPhoneOf, takeNetworkScript, type SavedPhone } from '../phone-connection/store.ts';
import { requireOwnAgent } from './files.ts';

export type CallerIdStatus = 'unverified' | 'pending' | 'uncertain' | 'verified';

export const codeLifetimeMs = 10 * 60_000;
export const maxWrongCodes = 5;
const uuidPattern = /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/i;

interface CallerIdRow {
	status: CallerIdStatus;
	code_hash: string | null;
	code_expires_at: string | null;
	wrong_tries: number;
}

function callerIdRow(app: AppContext, userId: string, agentId: string, number: string): CallerIdRow | undefined {
	return app.db
		.prepare('SELECT status, code_hash, code_expires_at, wrong_tries FROM app_caller_id WHERE user_id = ? AND agent_id = ? AND number = ?')
		.get(userId, agentId, number) as CallerIdRow | undefined;
}

/** The caller-ID status of the agent's number; a number never verified is "unverified". */
export function callerIdStatusOf(app: AppContext, userId: string, agentId: string, number: string): CallerIdStatus {
	return callerIdRow(app, userId, agentId, number)?.status ?? 'unverified';
}

function requireBusinessNumber(phone: SavedPhone): string {
	if (phone.businessNumber === '') throw new HttpError(409, 'Save your business number first.', 'BUSINESS_NUMBER_REQUIRED');
	return phone.businessNumber;
}

/** Codes are kept only as a hash, bound to the account, agent and number they were sent for. */
function codeHash(userId: string, agentId: string, number: string, code: string): string {
	return createHash('sha256').update(`${userId}\n${agentId}\n${number}\n${code}`).digest('hex');
}

function sameHash(a: string, b: string): boolean {
	return a.length === b.length && timingSafeEqual(Buffer.from(a), Buffer.from(b));
}

function requestCode(app: AppContext, user: { id: string; email: string }, agentId: string, number: string, channel: 'sms' | 'call'): CallerIdStatus {
	if (callerIdStatusOf(app, user.id, agentId, number) === 'verified') throw new HttpError(409, 'This number is already verified.', 'CALLER_ID_VERIFIED');
	const code = String(randomInt(1_000_000)).padStart(6, '0');
	const status: CallerIdStatus = takeNetworkScript(app, user.id, agentId, 'callerIdDelivery') === 'unconfirmed' ? 'uncertain' : 'pending';
	const expiresAt = new Date(app.settings.clock().getTime() + codeLifetimeMs).toISOString();
	app.db
		.prepare(
			`INSERT INTO app_caller_id (user_id, agent_id, number, status, code_hash, code_expires_at, wrong_tries) VALUES (?, ?, ?, ?, ?, ?, 0)
			 ON CONFLICT (user_id, agent_id, number) DO UPDATE SET status = excluded.status, code_hash = excluded.code_hash,
			 code_expires_at = excluded.code_expires_at, wrong_tries = 0`,
		)
		.run(user.id, agentId, number, status, codeHash(user.id, agentId, number, code), expiresAt);
	app.outbox.send({
		kind: 'caller-id-code',
		to: number,
		subject: 'Your Tolvaris verification code',
		text:
			channel === 'sms'
				? `Your Tolvaris verification code is ${code}. It expires in 10 minutes.`
				: `Tolvaris called ${number} and read out the verification code ${code}. It expires in 10 minutes.`,
		links: {},
		code,
		channel,
		account: user.email,
	});
	return status;
}

function confirmCode(app: AppContext, userId: string, agentId: string, number: string, code: unknown): CallerIdStatus {
	if (typeof code !== 'string' || !/^\d{4,10}$/.test(code)) throw new HttpError(400, 'Enter the code of 4 to 10 digits.', 'INVALID_CODE');
	const row = callerIdRow(app, userId, agentId, number);
	if (!row?.code_hash || !row.code_expires_at) throw new HttpError(400, 'Request a verification code first.', 'NO_CODE');
	if (app.settings.clock().getTime() >= Date.parse(row.code_expires_at)) {
		throw new HttpError(400, 'This code has expired. Request a new one.', 'CODE_EXPIRED');
	}
	if (!sameHash(row.code_hash, codeHash(userId, agentId, number, code))) {
		const tries = row.wrong_tries + 1;
		const spent = tries >= maxWrongCodes;
		app.db
			.prepare('UPDATE app_caller_id SET wrong_tries = ?, code_hash = CASE WHEN ? THEN NULL ELSE code_hash END WHERE user_id = ? AND agent_id = ? AND number = ?')
			.run(tries, spent ? 1 : 0, userId, agentId, number);
		throw spent
			? new HttpError(400, 'Too many wrong codes. Request a new one.', 'CODE_SPENT')
			: new HttpError(400, 'That code is not right. Check it and try again.', 'WRONG_CODE');
	}
	app.db
		.prepare("UPDATE app_caller_id SET status = 'verified', code_hash = NULL, code_expires_at = NULL, wrong_tries = 0 WHERE user_id = ? AND agent_id = ? AND number = ?")
		.run(userId, agentId, number);
	return 'verified';
}

/** GET and POST /app/telephony/{agentId}/identity: the caller-ID status of the saved business number. */
export async function identityRoute(app: AppContext, req: IncomingMessage, res: ServerResponse, rawAgentId: string): Promise<void> {
	const user = await requireUser(app, req);
	const agentId = requireOwnAgent(app, user.id, rawAgentId);
	const number = requireBusinessNumber(savedPhoneOf(app, user.id, agentId));
	if (req.method === 'GET') return sendJson(res, 200, { status: callerIdStatusOf(app, user.id, agentId, number) });
	const body = await readJson(req, 4 * KiB);
	if (!isPlainObject(body)) throw new HttpError(400, 'Expected a JSON object.', 'INVALID_BODY');
	switch (body.action) {
		case 'check':
			return sendJson(res, 200, { status: callerIdStatusOf(app, user.id, agentId, number) });
		case 'request':
			if (body.method !== 'sms' && body.method !== 'call') throw new HttpError(400, 'method must be "sms" or "call".', 'INVALID_METHOD');
			return sendJson(res, 200, { status: requestCode(app, user, agentId, number, body.method) });
		case 'confirm':
			return sendJson(res, 200, { status: confirmCode(app, user.id, agentId, number, body.code) });
		default:
			throw new HttpError(400, 'action must be "check", "request" or "confirm".', 'INVALID_ACTION');
	}
}

interface OutboundRequest {
	agentId: string;
	to: string;
	purpose: string;
}

function readOutbound(body: unknown, agentId: string): { id: string; request: OutboundRequest } {
	if (!isPlainObject(body)) throw new HttpError(400, 'Expected a JSON object.', 'INVALID_BODY');
	if (typeof body.id !== 'string' || !uuidPattern.test(body.id)) throw new HttpError(400, 'id must be a UUID.', 'INVALID_BODY');
	if (typeof body.to !== 'string' || toE164(body.to) !== body.to) {
		throw new HttpError(400, 'Use an international recipient number starting with +.', 'INVALID_RECIPIENT');
	}
	const purpose = typeof body.purpose === 'string' ? body.purpose.trim() : '';
	if (purpose === '' || purpose.length > 1000) throw new HttpError(400, 'Describe the call’s purpose in at most 1000 characters.', 'INVALID_PURPOSE');
	return { id: body.id.toLowerCase(), request: { agentId, to: body.to, purpose } };
}

/** Why the agent may not place a business call now, or nothing. */
function outboundRefusal(app: AppContext, userId: string, agentId: string, phone: SavedPhone): HttpError | null {
	if (phone.makingCalls === 'Never') return new HttpError(403, 'Outgoing calls are disabled in this agent’s saved preferences.', 'CALLS_DISABLED');
	if (phone.businessNumber === '') return new HttpError(409, 'Save your business number first.', 'BUSINESS_NUMBER_REQUIRED');
	if (phone.method === 'forwarding') {
		if (callerIdStatusOf(app, userId, agentId, phone.businessNumber) !== 'verified') {
			return new HttpError(409, 'Verify your business number as caller ID first.', 'CALLER_ID_UNVERIFIED');
		}
		return null;
	}
	if (currentConnection(app, userId, agentId)?.status !== 'ready') return new HttpError(409, 'The phone connection is not ready yet.', 'CONNECTION_NOT_READY');
	return null;
}

/** The call history's status of an outgoing call, by the carrier's outcome. */
function callStatusOf(outcome: string): { status: string; ended: boolean } {
	if (outcome === 'failed') return { status: 'failed', ended: true };
	if (outcome === 'uncertain') return { status: 'unconfirmed', ended: false };
	return { status: 'requested', ended: false };
}

/** POST /app/telephony/{agentId}/outbound {id, to, purpose} → {outcome, callId} */
export async function outboundRoute(app: AppContext, req: IncomingMessage, res: ServerResponse, rawAgentId: string): Promise<void> {
	const user = await requireUser(app, req);
	const agentId = requireOwnAgent(app, user.id, rawAgentId);
	const { id, request } = readOutbound(await readJson(req, 8 * KiB), agentId);
	const answer = app.db.transaction((): { outcome: string; callId: string } => {
		const earlier = app.db.prepare('SELECT request, outcome, call_id FROM app_outbound_request WHERE user_id = ? AND id = ?').get(user.id, id) as
			| { request: string; outcome: string; call_id: string }
			| undefined;
		if (earlier) {
			if (earlier.request !== JSON.stringify(request)) throw new HttpError(409, 'This request id belongs to another call.', 'REQUEST_ID_REUSED');
			return { outcome: earlier.outcome, callId: earlier.call_id };
		}
		const phone = savedPhoneOf(app, user.id, agentId);
		const refusal = outboundRefusal(app, user.id, agentId, phone);
		if (refusal) throw refusal;
		const outcome = takeNetworkScript(app, user.id, agentId, 'outbound') ?? 'requested';
		const { status, ended } = callStatusOf(outcome);
		const now = app.settings.clock().toISOString();
		const callId = `call-out-${randomUUID()}`;
		insertCall(app.db, user.id, {
			id: callId,
			agentId,
			agentName: phone.agentName,
			taskTitle: request.purpose.length > 120 ? `${request.purpose.slice(0, 119)}…` : request.purpose,
			purpose: request.purpose,
			externalNumber: request.to,
			callerId: phone.businessNumber,
			direction: 'outgoing',
			startedAt: now,
			timezone: phone.timezone,
			connectedSeconds: 0,
			status,
			connectedAt: '',
			endedAt: ended ? now : '',
			urgentFlagged: false,
			dtmfHistory: [],
			actions: [],
		});
		app.db
			.prepare('INSERT INTO app_outbound_request (user_id, id, agent_id, request, outcome, call_id) VALUES (?, ?, ?, ?, ?, ?)')
			.run(user.id, id, agentId, JSON.stringify(request), outcome, callId);
		return { outcome, callId };
	})();
	sendJson(res, 200, answer);
}
