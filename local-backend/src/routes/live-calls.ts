// Urgent live calls: what the dashboard's alert strip polls, and the loopback-only developer
// control that raises and ends a live call, so the strip can be seen and tested.
import { randomUUID } from 'node:crypto';
import type { IncomingMessage, ServerResponse } from 'node:http';
import { requireUser, type AppContext } from '../context.ts';
import { HttpError, isPlainObject, KiB, readJson, sendJson } from '../http.ts';
import { requireLoopback, userIdByEmail } from './dev.ts';
import { demoAccount } from '../seed.ts';

const liveStatuses = new Set(['connecting', 'in-progress']);

interface CallRow {
	id: string;
	record: string;
}

interface LiveCallAlert {
	id: string;
	agentId: string;
	agentName: string;
	contactName?: string;
	externalNumber: string;
	alertReason?: string;
}

function readRecord(row: CallRow): Record<string, unknown> | null {
	try {
		const record: unknown = JSON.parse(row.record);
		return isPlainObject(record) ? record : null;
	} catch {
		return null;
	}
}

function text(value: unknown): string {
	return typeof value === 'string' ? value : '';
}

/** A call still running: connecting or in progress, and not ended. */
export function isLiveCall(record: Record<string, unknown>): boolean {
	return liveStatuses.has(text(record.status)) && text(record.endedAt) === '';
}

/** The user's calls that are still running and flagged urgent, newest first. */
export function urgentLiveCalls(app: AppContext, userId: string): LiveCallAlert[] {
	const rows = app.db
		.prepare('SELECT id, record FROM app_call WHERE user_id = ? ORDER BY started_at DESC')
		.all(userId) as CallRow[];
	const alerts: LiveCallAlert[] = [];
	for (const row of rows) {
		const record = readRecord(row);
		if (!record || record.urgentFlagged !== true || !isLiveCall(record)) continue;
		alerts.push({
			id: row.id,
			agentId: text(record.agentId),
			agentName: text(record.agentName),
			...(text(record.contactName) && { contactName: text(record.contactName) }),
			externalNumber: text(record.externalNumber),
			...(text(record.alertReason) && { alertReason: text(record.alertReason) }),
		});
	}
	return alerts;
}

/** GET /app/telephony/calls?urgent=live */
export async function urgentCallsRoute(app: AppContext, req: IncomingMessage, res: ServerResponse): Promise<void> {
	const user = await requireUser(app, req);
	sendJson(res, 200, { alerts: urgentLiveCalls(app, user.id) });
}

function optionalText(body: Record<string, unknown>, name: string, limit: number): string | undefined {
	const value = body[name];
	if (value === undefined) return undefined;
	if (typeof value !== 'string' || value.length > limit) {
		throw new HttpError(400, `${name} must be a text of at most ${limit} characters.`, 'INVALID_BODY');
	}
	return value.trim();
}

interface StoredAgent {
	id: string;
	name: string;
	notifications?: boolean;
	phone?: { businessNumber?: string };
}

function workspaceAgents(app: AppContext, userId: string): StoredAgent[] {
	const value = app.documents.get(userId, 'workspace').value;
	if (!isPlainObject(value) || !Array.isArray(value.agents)) return [];
	return value.agents.filter(
		(agent): agent is StoredAgent => isPlainObject(agent) && typeof agent.id === 'string' && typeof agent.name === 'string',
	);
}

/**
 * POST /dev/live-call: raises an urgent live call on one of the account's agents.
 * Body (all optional): email (default the demo account), agentId (default the first agent
 * that notifies and has a business number), contactName, externalNumber, alertReason.
 */
export async function raiseLiveCall(app: AppContext, req: IncomingMessage, res: ServerResponse): Promise<void> {
	requireLoopback(req);
	const body = req.headers['content-type'] ? await readJson(req, 16 * KiB) : {};
	if (!isPlainObject(body)) throw new HttpError(400, 'Expected a JSON object.', 'INVALID_BODY');
	const userId = userIdByEmail(app, optionalText(body, 'email', 320) || demoAccount.email);
	const agents = workspaceAgents(app, userId);
	const agentId = optionalText(body, 'agentId', 100);
	const agent = agentId
		? agents.find((candidate) => candidate.id === agentId)
		: (agents.find((candidate) => candidate.notifications && candidate.phone?.businessNumber) ?? agents[0]);
	if (!agent) throw new HttpError(404, 'The account has no such agent.', 'UNKNOWN_AGENT');

	const now = new Date().toISOString();
	const contactName = optionalText(body, 'contactName', 200);
	const record = {
		id: `call-live-${randomUUID()}`,
		agentId: agent.id,
		agentName: agent.name,
		...(contactName && { contactName }),
		externalNumber: optionalText(body, 'externalNumber', 40) || '+12025550160',
		direction: 'incoming',
		startedAt: now,
		timezone: 'UTC',
		connectedSeconds: 0,
		status: 'in-progress',
		connectedAt: now,
		endedAt: '',
		urgentFlagged: true,
		alertReason: optionalText(body, 'alertReason', 500) ?? 'Caller asked for a person',
		dtmfHistory: [],
		actions: [],
		hasRecording: false,
		hasTranscript: false,
		hasSummary: false,
	};
	app.db
		.prepare('INSERT INTO app_call (id, user_id, agent_id, started_at, record) VALUES (?, ?, ?, ?, ?)')
		.run(record.id, userId, agent.id, now, JSON.stringify(record));
	sendJson(res, 201, { id: record.id, agentId: agent.id });
}

/** POST /dev/live-call/{id}/end: the live call ends (completed, with its length). */
export function endLiveCall(app: AppContext, req: IncomingMessage, res: ServerResponse, callId: string): void {
	requireLoopback(req);
	// Live calls carry random ids; a seeded id may be in several demo accounts, the first one answers.
	const row = app.db.prepare('SELECT id, user_id, record FROM app_call WHERE id = ?').get(callId) as
		| (CallRow & { user_id: string })
		| undefined;
	const record = row ? readRecord(row) : null;
	if (!row || !record) throw new HttpError(404, 'There is no such call.', 'UNKNOWN_CALL');
	if (liveStatuses.has(text(record.status))) {
		const ended = new Date();
		const connected = Date.parse(text(record.connectedAt));
		record.status = 'completed';
		record.endedAt = ended.toISOString();
		record.connectedSeconds = Number.isFinite(connected) ? Math.max(0, Math.round((ended.getTime() - connected) / 1000)) : 0;
		app.db.prepare('UPDATE app_call SET record = ? WHERE id = ? AND user_id = ?').run(JSON.stringify(record), row.id, row.user_id);
	}
	sendJson(res, 200, { id: row.id, status: record.status });
}
