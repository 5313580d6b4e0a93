// The telephony call endpoints: the call list with search and paging, the urgent live calls the
// dashboard's alert strip polls, the step-in controls of a running call, each call's recording
// and transcript, and the loopback-only developer controls that raise and end a live call.
import { randomUUID } from 'node:crypto';
import type { IncomingMessage, ServerResponse } from 'node:http';
import { requireUser, type AppContext } from '../context.ts';
import { HttpError, isPlainObject, KiB, readJson, sendJson } from '../http.ts';
import { devRequest, requireLoopback, userIdByEmail } from './dev.ts';
import {
	callOwner,
	callRecording,
	callTranscript,
	endCall,
	findCall,
	hasCallsOrAgent,
	insertCall,
	isLiveCall,
	listCalls,
	liveCalls,
	saveCall,
	text,
	type CallRecord,
} from '../call-log/store.ts';

export { endCall, findCall, insertCall, isLiveCall, saveCall } from '../call-log/store.ts';

interface LiveCallAlert {
	id: string;
	agentId: string;
	agentName: string;
	contactName?: string;
	externalNumber: string;
	alertReason?: string;
}

/** The user's calls that are still running and flagged urgent, newest first. */
export function urgentLiveCalls(app: AppContext, userId: string): LiveCallAlert[] {
	return liveCalls(app.db, userId)
		.filter((record) => record.urgentFlagged === true)
		.map((record) => ({
			id: record.id,
			agentId: record.agentId,
			agentName: text(record.agentName),
			...(text(record.contactName) && { contactName: text(record.contactName) }),
			externalNumber: text(record.externalNumber),
			...(text(record.alertReason) && { alertReason: text(record.alertReason) }),
		}));
}

export interface StoredAgent {
	id: string;
	name: string;
	notifications?: boolean;
	phone?: { businessNumber?: unknown; handoffNumber?: unknown };
}

export function workspaceAgents(app: AppContext, userId: string): StoredAgent[] {
	const value = app.documents.get(userId, 'workspace').value;
	if (!isPlainObject(value) || !Array.isArray(value.agents)) return [];
	return value.agents.filter(
		(agent): agent is StoredAgent => isPlainObject(agent) && typeof agent.id === 'string' && typeof agent.name === 'string',
	);
}

function queryText(url: URL, name: string, limit: number): string {
	const value = url.searchParams.get(name) ?? '';
	if (value.length > limit) throw new HttpError(400, `${name} must be at most ${limit} characters.`, 'INVALID_QUERY');
	return value;
}

/**
 * GET /app/telephony/calls: ?urgent=live answers the alerts; otherwise a page of the account's
 * calls, newest first: ?agentId (empty: every agent), ?q (contact, number, agent or task
 * title), ?call (that call only), ?before (the `next` cursor of the page before).
 * POST /app/telephony/calls: a step-in control of a running call.
 */
export async function callsRoute(app: AppContext, req: IncomingMessage, res: ServerResponse, url: URL): Promise<void> {
	const user = await requireUser(app, req);
	if (req.method === 'POST') return controlCall(app, req, res, user.id);
	if (url.searchParams.get('urgent') === 'live') {
		sendJson(res, 200, { alerts: urgentLiveCalls(app, user.id) });
		return;
	}
	const agentId = queryText(url, 'agentId', 200);
	if (agentId && !hasCallsOrAgent(app.db, user.id, workspaceAgents(app, user.id).map((agent) => agent.id), agentId)) {
		throw new HttpError(404, 'The account has no such agent.', 'UNKNOWN_AGENT');
	}
	sendJson(
		res,
		200,
		listCalls(app.db, user.id, {
			agentId,
			q: queryText(url, 'q', 200),
			call: queryText(url, 'call', 200),
			before: queryText(url, 'before', 400),
			pageSize: app.settings.calls.pageSize,
			now: new Date(),
		}),
	);
}

const actions = new Set(['join', 'take-over', 'hold', 'resume', 'send-dtmf', 'hang-up']);

export interface ControlResult {
	ok: boolean;
	outcome: string;
	message?: string;
}

function unavailable(message: string): ControlResult {
	return { ok: false, outcome: 'unavailable', message };
}

async function controlCall(app: AppContext, req: IncomingMessage, res: ServerResponse, userId: string): Promise<void> {
	const body = await readJson(req, 4 * KiB);
	if (!isPlainObject(body)) throw new HttpError(400, 'Expected a JSON object.', 'INVALID_BODY');
	const { sessionId, action, digits } = body;
	if (typeof sessionId !== 'string' || sessionId === '' || sessionId.length > 200) {
		throw new HttpError(400, 'sessionId must name a call.', 'INVALID_BODY');
	}
	if (typeof action !== 'string' || !actions.has(action)) throw new HttpError(400, 'Unknown call control.', 'INVALID_ACTION');
	if (action === 'send-dtmf' ? typeof digits !== 'string' || !/^[0-9*#]$/.test(digits) : digits !== undefined) {
		throw new HttpError(400, 'digits must be one key of 0-9, * or #, and only with send-dtmf.', 'INVALID_DIGITS');
	}
	const record = findCall(app.db, userId, sessionId);
	if (!record) throw new HttpError(404, 'There is no such call.', 'UNKNOWN_CALL');
	sendJson(res, 200, applyControl(app, userId, record, action, digits as string | undefined));
}

/** Applies a step-in control to one of the account's calls (also the calls of call tasks). */
export function applyControl(app: AppContext, userId: string, record: CallRecord, action: string, digits?: string): ControlResult {
	if (!isLiveCall(record)) return unavailable('This call has already ended.');
	switch (action) {
		case 'hold':
			saveCall(app.db, userId, { ...record, holdState: 'on-hold' });
			return { ok: true, outcome: 'on-hold' };
		case 'resume': {
			const { holdState: _held, ...resumed } = record;
			saveCall(app.db, userId, resumed as CallRecord);
			return { ok: true, outcome: 'resumed' };
		}
		case 'send-dtmf': {
			const keys = Array.isArray(record.dtmfHistory) ? record.dtmfHistory : [];
			saveCall(app.db, userId, { ...record, dtmfHistory: [...keys, digits] });
			return { ok: true, outcome: 'sent' };
		}
		case 'join':
		case 'take-over': {
			const agent = workspaceAgents(app, userId).find((candidate) => candidate.id === record.agentId);
			const handoffNumber = text(agent?.phone?.handoffNumber).trim();
			if (!handoffNumber) return unavailable('This agent has no human handoff number. Add one in its phone settings first.');
			saveCall(app.db, userId, { ...record, handoffNumber });
			return { ok: true, outcome: 'dialing' };
		}
		default:
			endCall(app.db, userId, record, { summaryDelayMs: app.settings.calls.summaryDelayMs });
			app.liveAudio.end(userId, record.id, 1000, 'Call ended');
			return { ok: true, outcome: 'ended' };
	}
}

/** GET /app/telephony/calls/{id}/recording and …/transcript, for the account's own calls. */
export async function callMediaRoute(
	app: AppContext,
	req: IncomingMessage,
	res: ServerResponse,
	callId: string,
	kind: 'recording' | 'transcript',
): Promise<void> {
	const user = await requireUser(app, req);
	if (!findCall(app.db, user.id, callId)) throw new HttpError(404, 'There is no such call.', 'UNKNOWN_CALL');
	if (kind === 'transcript') {
		const transcript = callTranscript(app.db, user.id, callId, new Date());
		if (!transcript) throw new HttpError(404, 'This call has no transcript or summary yet.', 'NO_TRANSCRIPT');
		sendJson(res, 200, transcript);
		return;
	}
	const recording = callRecording(app.db, user.id, callId);
	if (!recording) throw new HttpError(404, 'This call has no recording.', 'NO_RECORDING');
	res.writeHead(200, {
		'Content-Type': recording.mediaType,
		'Content-Length': recording.bytes.length,
		'Cache-Control': 'private, no-store',
	});
	res.end(recording.bytes);
}

function optionalText(body: Record<string, unknown>, name: string, limit: number): string | undefined {
	const value = body[name];
	if (value === undefined) return undefined;
	if (typeof value !== 'string' || value.length > limit) {
		throw new HttpError(400, `${name} must be a text of at most ${limit} characters.`, 'INVALID_BODY');
	}
	return value.trim();
}

/**
 * POST /dev/live-call: raises a live call on one of the account's agents. Body (all optional):
 * email (default the demo account), agentId (default the first agent that notifies and has a
 * business number), contactName, externalNumber, alertReason, urgent (default true), status
 * ("in-progress", the default, or "connecting": not connected yet).
 */
export async function raiseLiveCall(app: AppContext, req: IncomingMessage, res: ServerResponse): Promise<void> {
	const { body, userId } = await devRequest(app, req);
	if (body.urgent !== undefined && typeof body.urgent !== 'boolean') throw new HttpError(400, 'urgent must be true or false.', 'INVALID_BODY');
	const status = body.status ?? 'in-progress';
	if (status !== 'in-progress' && status !== 'connecting') {
		throw new HttpError(400, 'status must be "in-progress" or "connecting".', 'INVALID_BODY');
	}
	const agents = workspaceAgents(app, userId);
	const agentId = optionalText(body, 'agentId', 100);
	const agent = agentId
		? agents.find((candidate) => candidate.id === agentId)
		: (agents.find((candidate) => candidate.notifications && candidate.phone?.businessNumber) ?? agents[0]);
	if (!agent) throw new HttpError(404, 'The account has no such agent.', 'UNKNOWN_AGENT');

	const now = new Date().toISOString();
	const contactName = optionalText(body, 'contactName', 200);
	const urgent = body.urgent !== false;
	const alertReason = optionalText(body, 'alertReason', 500) ?? (urgent ? 'Caller asked for a person' : '');
	const record: CallRecord = {
		id: `call-live-${randomUUID()}`,
		agentId: agent.id,
		agentName: agent.name,
		...(contactName && { contactName }),
		externalNumber: optionalText(body, 'externalNumber', 40) || '+12025550160',
		direction: 'incoming',
		startedAt: now,
		timezone: 'UTC',
		connectedSeconds: 0,
		status,
		connectedAt: status === 'in-progress' ? now : '',
		endedAt: '',
		urgentFlagged: urgent,
		...(alertReason && { alertReason }),
		dtmfHistory: [],
		actions: [],
	};
	insertCall(app.db, userId, record);
	sendJson(res, 201, { id: record.id, agentId: agent.id });
}

/**
 * POST /dev/live-call/{id}/end: the live call ends as a hang-up ends it. Body (optional):
 * email, the account holding the call; without it the first account holding that id.
 */
export async function endLiveCall(app: AppContext, req: IncomingMessage, res: ServerResponse, callId: string): Promise<void> {
	requireLoopback(req);
	const body = req.headers['content-type'] ? await readJson(req, 4 * KiB) : {};
	if (!isPlainObject(body)) throw new HttpError(400, 'Expected a JSON object.', 'INVALID_BODY');
	const email = optionalText(body, 'email', 320);
	const userId = email ? userIdByEmail(app, email) : callOwner(app.db, callId);
	const record = userId ? findCall(app.db, userId, callId) : null;
	if (!userId || !record) throw new HttpError(404, 'There is no such call.', 'UNKNOWN_CALL');
	const ended = endCall(app.db, userId, record, { summaryDelayMs: app.settings.calls.summaryDelayMs });
	app.liveAudio.end(userId, record.id, 1000, 'Call ended');
	sendJson(res, 200, { id: ended.id, status: ended.status });
}
