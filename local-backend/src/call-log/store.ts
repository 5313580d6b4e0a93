// The account's phone calls: one row per call in app_call (keyed by account and id, the record
// as JSON) and what a call left behind in app_call_media (recording, transcript, summary), with
// recording bytes kept once per content in app_blob. Every read and write names the account.
import { createHash } from 'node:crypto';
import type { DB } from '../db.ts';
import { HttpError, isPlainObject } from '../http.ts';

/** A call as stored: the fields of the client's call record apart from the media flags. */
export type CallRecord = Record<string, unknown> & { id: string; agentId: string; startedAt: string };

export const liveStatuses: ReadonlySet<string> = new Set(['connecting', 'in-progress']);

interface CallRow {
	id: string;
	record: string;
	has_recording: number;
	has_transcript: number;
	has_summary: number;
}

export function text(value: unknown): string {
	return typeof value === 'string' ? value : '';
}

function parseRecord(row: { id: string; record: string }): CallRecord | null {
	try {
		const record: unknown = JSON.parse(row.record);
		if (!isPlainObject(record)) return null;
		return { ...record, id: row.id, agentId: text(record.agentId), startedAt: text(record.startedAt) };
	} catch {
		return null;
	}
}

/** Still running: not ended and in a live state. */
export function isLiveCall(record: Record<string, unknown>): boolean {
	return text(record.endedAt) === '' && liveStatuses.has(text(record.status));
}

export function insertCall(db: DB, userId: string, record: CallRecord): void {
	db.prepare('INSERT INTO app_call (id, user_id, agent_id, started_at, record) VALUES (?, ?, ?, ?, ?)').run(
		record.id,
		userId,
		record.agentId,
		record.startedAt,
		JSON.stringify(record),
	);
}

export function findCall(db: DB, userId: string, id: string): CallRecord | null {
	const row = db.prepare('SELECT id, record FROM app_call WHERE user_id = ? AND id = ?').get(userId, id) as
		| { id: string; record: string }
		| undefined;
	return row ? parseRecord(row) : null;
}

export function saveCall(db: DB, userId: string, record: CallRecord): void {
	db.prepare('UPDATE app_call SET record = ? WHERE user_id = ? AND id = ?').run(JSON.stringify(record), userId, record.id);
}

/** The account that holds a call of this id (the first one when several do), or null. */
export function callOwner(db: DB, id: string): string | null {
	const row = db.prepare('SELECT user_id FROM app_call WHERE id = ? ORDER BY rowid LIMIT 1').get(id) as { user_id: string } | undefined;
	return row?.user_id ?? null;
}

/** True when the account has an agent of this id in its workspace or calls of it. */
export function hasCallsOrAgent(db: DB, userId: string, agentIds: readonly string[], agentId: string): boolean {
	if (agentIds.includes(agentId)) return true;
	return db.prepare('SELECT 1 FROM app_call WHERE user_id = ? AND agent_id = ? LIMIT 1').get(userId, agentId) !== undefined;
}

// ---- Media ----

export interface CallMedia {
	/** Hash of the recording in app_blob. */
	recording?: string;
	transcript?: string;
	summary?: string;
	/** When the summary becomes readable (ISO); absent: at once. */
	summaryAt?: string;
}

/** Stores bytes once per content; answers their hash. */
export function storeBlob(db: DB, bytes: Buffer, mediaType: string): string {
	const hash = createHash('sha256').update(bytes).digest('hex');
	db.prepare('INSERT OR IGNORE INTO app_blob (hash, media_type, bytes) VALUES (?, ?, ?)').run(hash, mediaType, bytes);
	return hash;
}

export function hasBlob(db: DB, hash: string): boolean {
	return db.prepare('SELECT 1 FROM app_blob WHERE hash = ?').get(hash) !== undefined;
}

/** Sets what the call left behind; fields not given keep their stored value. */
export function setCallMedia(db: DB, userId: string, callId: string, media: CallMedia): void {
	db.prepare(
		`INSERT INTO app_call_media (user_id, call_id, recording, transcript, summary, summary_at)
		VALUES (@userId, @callId, @recording, @transcript, @summary, @summaryAt)
		ON CONFLICT (user_id, call_id) DO UPDATE SET
			recording = coalesce(excluded.recording, recording),
			transcript = coalesce(excluded.transcript, transcript),
			summary = coalesce(excluded.summary, summary),
			summary_at = CASE WHEN excluded.summary IS NULL THEN summary_at ELSE excluded.summary_at END`,
	).run({
		userId,
		callId,
		recording: media.recording ?? null,
		transcript: media.transcript ?? null,
		summary: media.summary ?? null,
		summaryAt: media.summaryAt ?? null,
	});
}

export function callRecording(db: DB, userId: string, callId: string): { bytes: Buffer; mediaType: string } | null {
	const row = db
		.prepare(
			`SELECT b.bytes, b.media_type FROM app_call_media m JOIN app_blob b ON b.hash = m.recording
			WHERE m.user_id = ? AND m.call_id = ?`,
		)
		.get(userId, callId) as { bytes: Buffer; media_type: string } | undefined;
	return row ? { bytes: row.bytes, mediaType: row.media_type } : null;
}

/** The transcript and the summary once it is readable; null when the call has neither. */
export function callTranscript(db: DB, userId: string, callId: string, now: Date): { summary?: string; text?: string } | null {
	const row = db
		.prepare('SELECT transcript, summary, summary_at FROM app_call_media WHERE user_id = ? AND call_id = ?')
		.get(userId, callId) as { transcript: string | null; summary: string | null; summary_at: string | null } | undefined;
	if (!row) return null;
	const summaryReady = row.summary !== null && (row.summary_at === null || row.summary_at <= now.toISOString());
	if (row.transcript === null && !summaryReady) return null;
	return { ...(summaryReady && { summary: row.summary! }), ...(row.transcript !== null && { text: row.transcript }) };
}

// ---- The list ----

export interface CallQuery {
	/** Empty: every agent of the account. */
	agentId: string;
	q: string;
	/** Only this call. */
	call: string;
	/** Cursor of the last call of the previous page. */
	before: string;
	pageSize: number;
	now: Date;
}

/** The paging cursor: the sort key (start time, id) of the last call of a page. */
function encodeCursor(record: CallRecord): string {
	return Buffer.from(JSON.stringify([record.startedAt, record.id])).toString('base64url');
}

function decodeCursor(cursor: string): [string, string] {
	const refuse = () => new HttpError(400, 'before is not a paging cursor of this list.', 'INVALID_CURSOR');
	if (!/^[A-Za-z0-9_-]{1,400}$/.test(cursor)) throw refuse();
	let key: unknown;
	try {
		key = JSON.parse(Buffer.from(cursor, 'base64url').toString('utf8'));
	} catch {
		throw refuse();
	}
	if (!Array.isArray(key) || key.length !== 2 || typeof key[0] !== 'string' || typeof key[1] !== 'string') throw refuse();
	return [key[0], key[1]];
}

const digitsOnly = (value: string) => value.replace(/\D/g, '');

/** Contact, number, agent or task title holds the text, in any case; numbers also by their digits. */
export function matchesSearch(record: Record<string, unknown>, query: string): boolean {
	const needle = query.trim().toLocaleLowerCase();
	if (needle === '') return true;
	const fields = [record.contactName, record.externalNumber, record.agentName, record.taskTitle].map(text);
	if (fields.some((field) => field.toLocaleLowerCase().includes(needle))) return true;
	const digits = digitsOnly(needle);
	return /^[\d\s()+.-]+$/.test(needle) && digits.length >= 3 && digitsOnly(text(record.externalNumber)).includes(digits);
}

/** A call as the list answers it: the record with its media flags. */
function listed(row: CallRow): Record<string, unknown> | null {
	const record = parseRecord(row);
	if (!record) return null;
	return {
		...record,
		connectedAt: text(record.connectedAt),
		endedAt: text(record.endedAt),
		hasRecording: row.has_recording === 1,
		hasTranscript: row.has_transcript === 1,
		hasSummary: row.has_summary === 1,
	};
}

/** One page of the account's calls, newest first, and the cursor of the next (null at the end). */
export function listCalls(db: DB, userId: string, query: CallQuery): { calls: Record<string, unknown>[]; next: string | null } {
	const where = ['c.user_id = @userId'];
	const params: Record<string, string> = { userId, now: query.now.toISOString() };
	if (query.agentId) {
		where.push('c.agent_id = @agentId');
		params.agentId = query.agentId;
	}
	if (query.call) {
		where.push('c.id = @call');
		params.call = query.call;
	}
	if (query.before) {
		const [startedAt, id] = decodeCursor(query.before);
		where.push('(c.started_at < @startedAt OR (c.started_at = @startedAt AND c.id < @id))');
		Object.assign(params, { startedAt, id });
	}
	const rows = db
		.prepare(
			`SELECT c.id, c.record,
				m.recording IS NOT NULL AS has_recording,
				m.transcript IS NOT NULL AS has_transcript,
				coalesce(m.summary IS NOT NULL AND (m.summary_at IS NULL OR m.summary_at <= @now), 0) AS has_summary
			FROM app_call c LEFT JOIN app_call_media m ON m.user_id = c.user_id AND m.call_id = c.id
			WHERE ${where.join(' AND ')}
			ORDER BY c.started_at DESC, c.id DESC`,
		)
		.all(params) as CallRow[];
	const calls: Record<string, unknown>[] = [];
	let next: string | null = null;
	for (const row of rows) {
		const call = listed(row);
		if (!call || !matchesSearch(call, query.q)) continue;
		if (calls.length === query.pageSize) {
			next = encodeCursor(calls[calls.length - 1] as CallRecord);
			break;
		}
		calls.push(call);
	}
	return { calls, next };
}

/** The account's running calls, newest first. */
export function liveCalls(db: DB, userId: string): CallRecord[] {
	const rows = db
		.prepare('SELECT id, record FROM app_call WHERE user_id = ? ORDER BY started_at DESC, id DESC')
		.all(userId) as { id: string; record: string }[];
	return rows.map(parseRecord).filter((record): record is CallRecord => record !== null && isLiveCall(record));
}

// ---- Ending a call ----

function afterCallTexts(record: CallRecord): { transcript: string; summary: string } {
	const agent = text(record.agentName) || 'Agent';
	const other = text(record.contactName) || text(record.externalNumber) || 'Caller';
	const reason = text(record.alertReason);
	const keys = Array.isArray(record.dtmfHistory) ? record.dtmfHistory.filter((key) => typeof key === 'string') : [];
	const handoff = text(record.handoffNumber);
	const lines = [
		`${agent}: Hello, you are speaking with ${agent}. How can I help?`,
		`${other}: ${reason ? `${reason}.` : 'I have a quick question.'}`,
		...(keys.length > 0 ? [`${agent}: (pressed ${keys.join(', ')})`] : []),
		...(handoff ? [`${agent}: I am connecting you with a person at ${handoff}.`] : [`${agent}: I have noted that; we will get back to you.`]),
		`${other}: Thank you, goodbye.`,
	];
	const seconds = Number(record.connectedSeconds) || 0;
	const summary = `${other} spoke with ${agent} for ${seconds} seconds${reason ? `: ${reason.charAt(0).toLowerCase()}${reason.slice(1)}` : ''}.${handoff ? ` The call was handed to ${handoff}.` : ''}`;
	return { transcript: lines.join('\n'), summary };
}

/**
 * Ends a running call: "completed" with its connected length, or "missed" when it never
 * connected. A connected call gets its transcript at once and its summary after
 * `summaryDelayMs`. A call that has ended already is left as it is. Answers the record.
 */
export function endCall(db: DB, userId: string, record: CallRecord, { now = new Date(), summaryDelayMs = 0 } = {}): CallRecord {
	if (!isLiveCall(record)) return record;
	const connected = Date.parse(text(record.connectedAt));
	const ended: CallRecord = {
		...record,
		status: Number.isFinite(connected) ? 'completed' : 'missed',
		endedAt: now.toISOString(),
		connectedSeconds: Number.isFinite(connected) ? Math.max(0, Math.round((now.getTime() - connected) / 1000)) : 0,
	};
	db.transaction(() => {
		saveCall(db, userId, ended);
		if (!Number.isFinite(connected)) return;
		const { transcript, summary } = afterCallTexts(ended);
		setCallMedia(db, userId, ended.id, { transcript, summary, summaryAt: new Date(now.getTime() + summaryDelayMs).toISOString() });
	})();
	return ended;
}
