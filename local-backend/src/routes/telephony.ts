// The phone side of an agent: its connection status, the one-time assignment of the phone
// settings an account kept from before settings lived on agents, and the resources (knowledge
// and calendars) its calls may use. The loopback control sets status and earlier settings.
import type { IncomingMessage, ServerResponse } from 'node:http';
import { isValidPhoneSettings, toE164 } from '../../../web/src/lib/data/phone.ts';
import { getCalendarState } from '../calendar-state.ts';
import { currentConnection } from '../phone-connection/store.ts';
import { requireUser, type AppContext } from '../context.ts';
import { HttpError, isPlainObject, KiB, readJson, sendJson } from '../http.ts';
import { validateDocument } from '../validators.ts';
import { devRequest } from './dev.ts';
import { fileRecordsOf, requireOwnAgent } from './files.ts';

export const connectionStatuses = [
	'draft',
	'provisioning',
	'awaiting-forwarding',
	'testing',
	'ready',
	'paused',
	'repair-needed',
	'closing',
] as const;

export interface PhoneConnection {
	status: (typeof connectionStatuses)[number];
	routingNumber?: string;
}

export interface TelephonyStatus {
	connection: PhoneConnection | null;
	numberLocked?: boolean;
	migration?: { status: string };
}

type Json = Record<string, unknown>;

interface StatusRow {
	number_locked: number | null;
}

function hasPendingAssignment(app: AppContext, userId: string): boolean {
	return app.db.prepare('SELECT 1 FROM app_legacy_phone WHERE user_id = ? AND pending = 1').get(userId) !== undefined;
}

/** The status of one agent's phone connection, as GET /app/telephony answers it. */
export function telephonyStatusOf(app: AppContext, userId: string, agentId: string): TelephonyStatus {
	// Read first: an ended test window gives the connection back its earlier status.
	const connection = currentConnection(app, userId, agentId);
	const row = app.db
		.prepare('SELECT number_locked FROM app_telephony WHERE user_id = ? AND agent_id = ?')
		.get(userId, agentId) as StatusRow | undefined;
	return {
		connection,
		...(row?.number_locked !== null && row?.number_locked !== undefined && { numberLocked: row.number_locked === 1 }),
		...(hasPendingAssignment(app, userId) && { migration: { status: 'assignment-required' } }),
	};
}

const actions = new Set(['keep-current', 'assign-legacy']);

/** Puts the account's earlier phone settings on the agent: a workspace save like any other. */
function assignEarlierSettings(app: AppContext, userId: string, agentId: string, record: unknown): void {
	const workspace = app.documents.get(userId, 'workspace');
	const value = structuredClone(workspace.value) as Json | null;
	const agent = (Array.isArray(value?.agents) ? (value.agents as Json[]) : []).find((entry) => entry.id === agentId);
	if (!value || !agent) throw new HttpError(404, 'There is no such agent.', 'UNKNOWN_AGENT');
	agent.phone = record;
	const normalised = validateDocument('workspace', value);
	if (normalised === null) throw new HttpError(422, 'The earlier phone settings are not valid.', 'INVALID_PHONE_SETTINGS');
	app.documents.save(userId, 'workspace', normalised, workspace.version);
}

/** GET /app/telephony?agentId= and POST /app/telephony {action, agentId} */
export async function telephonyRoute(app: AppContext, req: IncomingMessage, res: ServerResponse, url: URL): Promise<void> {
	const user = await requireUser(app, req);
	if (req.method === 'GET') {
		const agentId = requireOwnAgent(app, user.id, url.searchParams.get('agentId'));
		sendJson(res, 200, telephonyStatusOf(app, user.id, agentId));
		return;
	}
	const body = await readJson(req, 4 * KiB);
	if (!isPlainObject(body) || typeof body.action !== 'string' || !actions.has(body.action)) {
		throw new HttpError(400, 'action must be "keep-current" or "assign-legacy".', 'INVALID_ACTION');
	}
	const agentId = requireOwnAgent(app, user.id, typeof body.agentId === 'string' ? body.agentId : null);
	const action = body.action;
	app.db.transaction(() => {
		const row = app.db.prepare('SELECT record FROM app_legacy_phone WHERE user_id = ? AND pending = 1').get(user.id) as
			| { record: string }
			| undefined;
		if (!row) throw new HttpError(409, 'There are no earlier phone settings to assign.', 'NOTHING_TO_ASSIGN');
		if (action === 'assign-legacy') assignEarlierSettings(app, user.id, agentId, JSON.parse(row.record));
		app.db.prepare('UPDATE app_legacy_phone SET pending = 0 WHERE user_id = ?').run(user.id);
	})();
	sendJson(res, 200, { action, agentId });
}

function list(value: unknown): Json[] {
	return Array.isArray(value) ? value.filter(isPlainObject) : [];
}

/** GET /app/telephony/{agentId}/resources */
export async function resourcesRoute(app: AppContext, req: IncomingMessage, res: ServerResponse, rawAgentId: string): Promise<void> {
	const user = await requireUser(app, req);
	const agentId = requireOwnAgent(app, user.id, rawAgentId);
	const agents = list((app.documents.get(user.id, 'workspace').value as Json | null)?.agents);
	const phone = agents.find((agent) => agent.id === agentId)?.phone as Json | undefined;
	const selected = new Set(Array.isArray(phone?.knowledgeIds) ? (phone.knowledgeIds as string[]) : []);
	// Until the owner has chosen on this agent (a selection revision is saved), an item's own
	// "share with calls" choice counts as well.
	const ownChoiceCounts = typeof phone?.knowledgeSelectionRevision !== 'string';
	const items = list(app.documents.get(user.id, 'memories').value).filter((item) => item.agentId === agentId);
	const knowledge = items.map((item) => {
		const fileId = typeof item.fileId === 'string' ? item.fileId : '';
		const status = item.kind === 'File' ? (fileRecordsOf(app, user.id, [fileId])[0]?.status ?? 'missing') : 'ready';
		return {
			id: item.id,
			title: item.title,
			status,
			shared: selected.has(item.id as string) || (ownChoiceCounts && item.shareWithCalls === true),
		};
	});
	const calendar = getCalendarState(app.db, user.id);
	sendJson(res, 200, {
		knowledge,
		calendars: calendar.calendars,
		calendarConnected: calendar.connected,
		...(calendar.error && { calendarError: calendar.error }),
	});
}

function connectionFrom(value: unknown): PhoneConnection | null {
	if (value === null) return null;
	if (!isPlainObject(value) || !(connectionStatuses as readonly unknown[]).includes(value.status)) {
		throw new HttpError(400, `connection must be null or {status, routingNumber?} with a status of ${connectionStatuses.join(', ')}.`, 'INVALID_BODY');
	}
	if (value.routingNumber !== undefined && (typeof value.routingNumber !== 'string' || toE164(value.routingNumber) !== value.routingNumber)) {
		throw new HttpError(400, 'routingNumber must be an E.164 number.', 'INVALID_BODY');
	}
	return { status: value.status as PhoneConnection['status'], ...(value.routingNumber !== undefined && { routingNumber: value.routingNumber as string }) };
}

/**
 * POST /dev/telephony: sets what the telephony service reports. Body: {email?, agentId?,
 * connection? ({status, routingNumber?} or null), numberLocked? (boolean or null: not
 * reported), earlierPhone? (a phone record: the account has earlier settings waiting to be
 * assigned; null: none)}. The connection fields need agentId. Answers the agent's status, or
 * {migration} without one. Loopback only.
 */
export async function setTelephony(app: AppContext, req: IncomingMessage, res: ServerResponse): Promise<void> {
	const { body, userId } = await devRequest(app, req);
	const touchesAgent = body.connection !== undefined || body.numberLocked !== undefined;
	const agentId = body.agentId === undefined && !touchesAgent ? null : requireOwnAgent(app, userId, typeof body.agentId === 'string' ? body.agentId : null);
	const connection = body.connection === undefined ? undefined : connectionFrom(body.connection);
	if (body.numberLocked !== undefined && body.numberLocked !== null && typeof body.numberLocked !== 'boolean') {
		throw new HttpError(400, 'numberLocked must be true, false or null.', 'INVALID_BODY');
	}
	if (body.earlierPhone !== undefined && body.earlierPhone !== null && !isValidPhoneSettings(body.earlierPhone)) {
		throw new HttpError(400, 'earlierPhone must be a valid phone record or null.', 'INVALID_BODY');
	}
	app.db.transaction(() => {
		if (agentId !== null && touchesAgent) {
			app.db.prepare('INSERT OR IGNORE INTO app_telephony (user_id, agent_id) VALUES (?, ?)').run(userId, agentId);
			if (connection !== undefined) {
				app.db
					.prepare('UPDATE app_telephony SET connection = ? WHERE user_id = ? AND agent_id = ?')
					.run(connection === null ? null : JSON.stringify(connection), userId, agentId);
			}
			if (body.numberLocked !== undefined) {
				const locked = body.numberLocked === null ? null : body.numberLocked ? 1 : 0;
				app.db.prepare('UPDATE app_telephony SET number_locked = ? WHERE user_id = ? AND agent_id = ?').run(locked, userId, agentId);
			}
		}
		if (body.earlierPhone === null) app.db.prepare('DELETE FROM app_legacy_phone WHERE user_id = ?').run(userId);
		else if (body.earlierPhone !== undefined) {
			app.db
				.prepare(
					`INSERT INTO app_legacy_phone (user_id, record, pending) VALUES (?, ?, 1)
					 ON CONFLICT (user_id) DO UPDATE SET record = excluded.record, pending = 1`,
				)
				.run(userId, JSON.stringify(body.earlierPhone));
		}
	})();
	sendJson(
		res,
		200,
		agentId === null ? { migration: hasPendingAssignment(app, userId) ? { status: 'assignment-required' } : null } : telephonyStatusOf(app, userId, agentId),
	);
}
