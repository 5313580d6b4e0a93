// The account's call tasks and follow-ups: one row per task in app_task (keyed by account and
// id, the record as JSON, kind "group" or "follow-up"). A follow-up's version is its row's
// version column. Group records also carry what only the engine reads (each target's script);
// the public views below answer the fields the client reads and nothing else.
import type { DB } from '../db.ts';
import { isPlainObject } from '../http.ts';

export const groupStatuses = ['queued', 'running', 'paused', 'awaiting-followup', 'completed', 'cancelled', 'failed'] as const;
export type GroupStatus = (typeof groupStatuses)[number];

export const itemStatuses = [
	'queued',
	'calling',
	'waiting-hold',
	'retry-scheduled',
	'voicemail-left',
	'completed',
	'missed',
	'failed',
	'cancelled',
] as const;
export type ItemStatus = (typeof itemStatuses)[number];

export type ItemOutcome = 'completed' | 'missed' | 'voicemail-left' | 'failed';

/** How the engine plays one target's call. */
export interface ItemScript {
	outcome: ItemOutcome;
	/** The call waits on hold once before its outcome. */
	hold?: boolean;
	/** The agent asks the owner for help on this call. */
	alert?: boolean;
	priceQuote?: string;
	availability?: string;
	notes?: string;
	/** How a retried call goes; absent: it reaches the target. */
	retry?: ItemScript;
}

export interface StoredItem {
	id: string;
	position: number;
	contactName: string;
	externalNumber: string;
	purpose: string;
	status: ItemStatus;
	sessionId?: string;
	alertRequested: boolean;
	priceQuote?: string;
	availability?: string;
	dtmfDigits?: string;
	holdSeconds: number;
	outcomeNotes?: string;
	script?: ItemScript;
	/** When the running call was put on hold (ISO). */
	holdSince?: string;
	/** The call has been on hold once already. */
	held?: boolean;
}

export interface StoredGroup {
	id: string;
	title: string;
	status: GroupStatus;
	category: string;
	goal: string;
	location?: string;
	scheduledAt?: string;
	totalSteps: number;
	unfinishedWork?: string;
	items: StoredItem[];
	createdAt: string;
	/** The follow-up the group opened for its unfinished work. */
	followUpId?: string;
}

export interface StoredFollowUp {
	id: string;
	category: string;
	status: string;
	actionStatus: string;
	urgentFlagged: boolean;
	taskGroupTitle?: string;
	desiredAt?: string;
	timezone: string;
	contactName?: string;
	externalNumber: string;
	callbackStatus?: string;
	callbackCallId?: string;
	createdAt: string;
}

interface TaskRow {
	id: string;
	agent_id: string;
	version: number;
	record: string;
}

function parse<T>(row: TaskRow): T | null {
	try {
		const record: unknown = JSON.parse(row.record);
		return isPlainObject(record) ? ({ ...record, id: row.id } as T) : null;
	} catch {
		return null;
	}
}

/** A confirmed availability as the comparison reads it: an ISO date and time, no fraction. */
export function confirmedTime(date: Date): string {
	return `${date.toISOString().slice(0, 19)}Z`;
}

const newestFirst = (a: { createdAt: string }, b: { createdAt: string }) => b.createdAt.localeCompare(a.createdAt);

// ---- Groups ----

export function insertGroup(db: DB, userId: string, agentId: string, group: StoredGroup): void {
	db.prepare("INSERT INTO app_task (id, user_id, agent_id, kind, version, record) VALUES (?, ?, ?, 'group', 1, ?)").run(
		group.id,
		userId,
		agentId,
		JSON.stringify(group),
	);
}

export function findGroup(db: DB, userId: string, id: string): { agentId: string; group: StoredGroup } | null {
	const row = db
		.prepare("SELECT id, agent_id, version, record FROM app_task WHERE user_id = ? AND id = ? AND kind = 'group'")
		.get(userId, id) as TaskRow | undefined;
	const group = row ? parse<StoredGroup>(row) : null;
	return row && group ? { agentId: row.agent_id, group } : null;
}

export function saveGroup(db: DB, userId: string, group: StoredGroup): void {
	db.prepare("UPDATE app_task SET record = ? WHERE user_id = ? AND id = ? AND kind = 'group'").run(JSON.stringify(group), userId, group.id);
}

export function deleteGroup(db: DB, userId: string, id: string): void {
	db.prepare("DELETE FROM app_task WHERE user_id = ? AND id = ? AND kind = 'group'").run(userId, id);
}

export function listGroups(db: DB, userId: string, agentId: string): StoredGroup[] {
	const rows = db
		.prepare("SELECT id, agent_id, version, record FROM app_task WHERE user_id = ? AND agent_id = ? AND kind = 'group'")
		.all(userId, agentId) as TaskRow[];
	return rows
		.map((row) => parse<StoredGroup>(row))
		.filter((group): group is StoredGroup => group !== null)
		.sort(newestFirst);
}

/** Every account's groups in these states, for the engine's timer. */
export function groupsIn(db: DB, statuses: readonly GroupStatus[]): { userId: string; groupId: string }[] {
	const rows = db
		.prepare(
			`SELECT user_id, id FROM app_task WHERE kind = 'group'
			AND json_extract(record, '$.status') IN (${statuses.map(() => '?').join(', ')})`,
		)
		.all(...statuses) as { user_id: string; id: string }[];
	return rows.map((row) => ({ userId: row.user_id, groupId: row.id }));
}

export function publicItem(item: StoredItem): Record<string, unknown> {
	return {
		id: item.id,
		position: item.position,
		contactName: item.contactName,
		externalNumber: item.externalNumber,
		purpose: item.purpose,
		status: item.status,
		...(item.sessionId && { sessionId: item.sessionId }),
		alertRequested: item.alertRequested,
		...(item.priceQuote && { priceQuote: item.priceQuote }),
		...(item.availability && { availability: item.availability }),
		...(item.dtmfDigits && { dtmfDigits: item.dtmfDigits }),
		holdSeconds: item.holdSeconds,
		...(item.outcomeNotes && { outcomeNotes: item.outcomeNotes }),
	};
}

export function publicGroup(group: StoredGroup): Record<string, unknown> {
	return {
		id: group.id,
		title: group.title,
		status: group.status,
		category: group.category,
		goal: group.goal,
		...(group.location && { location: group.location }),
		...(group.scheduledAt && { scheduledAt: group.scheduledAt }),
		totalSteps: group.totalSteps,
		...(group.unfinishedWork && { unfinishedWork: group.unfinishedWork }),
		items: [...group.items].sort((a, b) => a.position - b.position).map(publicItem),
	};
}

// ---- Follow-ups ----

export function insertFollowUp(db: DB, userId: string, agentId: string, followUp: StoredFollowUp, version = 1): void {
	db.prepare("INSERT INTO app_task (id, user_id, agent_id, kind, version, record) VALUES (?, ?, ?, 'follow-up', ?, ?)").run(
		followUp.id,
		userId,
		agentId,
		version,
		JSON.stringify(followUp),
	);
}

export function findFollowUp(db: DB, userId: string, id: string): { agentId: string; version: number; followUp: StoredFollowUp } | null {
	const row = db
		.prepare("SELECT id, agent_id, version, record FROM app_task WHERE user_id = ? AND id = ? AND kind = 'follow-up'")
		.get(userId, id) as TaskRow | undefined;
	const followUp = row ? parse<StoredFollowUp>(row) : null;
	return row && followUp ? { agentId: row.agent_id, version: row.version, followUp } : null;
}

/** Stores the follow-up when it still has `version`; answers the raised version, or null when it moved on. */
export function saveFollowUp(db: DB, userId: string, followUp: StoredFollowUp, version: number): number | null {
	const result = db
		.prepare("UPDATE app_task SET record = ?, version = version + 1 WHERE user_id = ? AND id = ? AND kind = 'follow-up' AND version = ?")
		.run(JSON.stringify(followUp), userId, followUp.id, version);
	return result.changes === 1 ? version + 1 : null;
}

/** The agent's follow-ups with their versions: open ones first, each part newest first. */
export function listFollowUps(db: DB, userId: string, agentId: string): { version: number; followUp: StoredFollowUp }[] {
	const rows = db
		.prepare("SELECT id, agent_id, version, record FROM app_task WHERE user_id = ? AND agent_id = ? AND kind = 'follow-up'")
		.all(userId, agentId) as TaskRow[];
	return rows
		.map((row) => ({ version: row.version, followUp: parse<StoredFollowUp>(row) }))
		.filter((entry): entry is { version: number; followUp: StoredFollowUp } => entry.followUp !== null)
		.sort((a, b) => Number(b.followUp.status === 'open') - Number(a.followUp.status === 'open') || newestFirst(a.followUp, b.followUp));
}

export function publicFollowUp(followUp: StoredFollowUp, version: number): Record<string, unknown> {
	return {
		id: followUp.id,
		version,
		category: followUp.category,
		status: followUp.status,
		actionStatus: followUp.actionStatus,
		urgentFlagged: followUp.urgentFlagged,
		...(followUp.taskGroupTitle && { taskGroupTitle: followUp.taskGroupTitle }),
		...(followUp.desiredAt && { desiredAt: followUp.desiredAt }),
		timezone: followUp.timezone,
		...(followUp.contactName && { contactName: followUp.contactName }),
		externalNumber: followUp.externalNumber,
		...(followUp.callbackStatus && { callbackStatus: followUp.callbackStatus }),
		...(followUp.callbackCallId && { callbackCallId: followUp.callbackCallId }),
	};
}
