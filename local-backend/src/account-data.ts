// Everything the stand-in keeps of one account, found from the schema rather than a list: app
// tables carry `user_id`, the auth library's tables `userId`, and content shared between
// accounts (recording bytes, say) sits in tables that account rows point at by foreign key.
// Tables added later are covered without a change here.
import type { DB } from './db.ts';
import { isPlainObject } from './http.ts';
import { isLiveCall } from './call-log/store.ts';

interface Table {
	name: string;
	columns: Set<string>;
}

function quoted(name: string): string {
	return `"${name.replace(/"/g, '""')}"`;
}

export function tables(db: DB): Table[] {
	const names = db
		.prepare("SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%'")
		.all() as { name: string }[];
	return names.map(({ name }) => ({
		name,
		columns: new Set((db.prepare(`PRAGMA table_info(${quoted(name)})`).all() as { name: string }[]).map((column) => column.name)),
	}));
}

function parsedRecord(text: string): Record<string, unknown> | null {
	try {
		const value: unknown = JSON.parse(text);
		return isPlainObject(value) ? value : null;
	} catch {
		return null;
	}
}

/** The account's calls, newest first, as stored. */
export function accountCalls(db: DB, userId: string): unknown[] {
	const rows = db.prepare('SELECT record FROM app_call WHERE user_id = ? ORDER BY started_at DESC').all(userId) as { record: string }[];
	return rows.map((row) => parsedRecord(row.record)).filter((record) => record !== null);
}

/**
 * Deletes the account's ended calls and what belongs to them (tables keyed by user and call);
 * running calls stay, and so do tasks. Answers how many calls went.
 */
export function clearEndedCalls(db: DB, userId: string): number {
	return db.transaction(() => {
		const rows = db.prepare('SELECT id, record FROM app_call WHERE user_id = ?').all(userId) as { id: string; record: string }[];
		const ended = rows.filter((row) => {
			const record = parsedRecord(row.record);
			return record === null || !isLiveCall(record);
		});
		if (ended.length === 0) return 0;
		const media = tables(db).filter((table) => table.name !== 'app_call' && table.columns.has('user_id') && table.columns.has('call_id'));
		const removeCall = db.prepare('DELETE FROM app_call WHERE user_id = ? AND id = ?');
		const removeMedia = media.map((table) => db.prepare(`DELETE FROM ${quoted(table.name)} WHERE user_id = ? AND call_id = ?`));
		for (const { id } of ended) {
			for (const statement of removeMedia) statement.run(userId, id);
			removeCall.run(userId, id);
		}
		dropUnreferencedContent(db);
		return ended.length;
	})();
}

/**
 * Deletes every row of the account in one transaction: its rows in every table with a
 * `user_id` or `userId` column, verification entries that name the account or one of its
 * sessions, and the user itself.
 */
export function deleteAccountRows(db: DB, userId: string): void {
	db.transaction(() => {
		const sessionTokens = (db.prepare('SELECT token FROM session WHERE userId = ?').all(userId) as { token: string }[]).map(
			(row) => row.token,
		);
		for (const table of tables(db)) {
			if (table.name === 'user') continue;
			if (table.columns.has('user_id')) db.prepare(`DELETE FROM ${quoted(table.name)} WHERE user_id = ?`).run(userId);
			if (table.columns.has('userId')) db.prepare(`DELETE FROM ${quoted(table.name)} WHERE userId = ?`).run(userId);
		}
		// Reset links and one-time sign-in tokens keep the user id or a session token as their value.
		const removeVerification = db.prepare('DELETE FROM verification WHERE instr(value, ?) > 0');
		for (const needle of [userId, ...sessionTokens]) removeVerification.run(needle);
		db.prepare('DELETE FROM user WHERE id = ?').run(userId);
		dropUnreferencedContent(db);
	})();
}

/**
 * Deletes rows of shared content tables (no owner column of their own, pointed at by foreign
 * keys of account tables) that no row points at any more, so nothing of a deleted call or
 * account lingers there.
 */
function dropUnreferencedContent(db: DB): void {
	const all = tables(db);
	const owned = (table: Table) => table.columns.has('user_id') || table.columns.has('userId');
	const references = new Map<string, { from: string; column: string; to: string }[]>();
	for (const table of all.filter(owned)) {
		const keys = db.prepare(`PRAGMA foreign_key_list(${quoted(table.name)})`).all() as { table: string; from: string; to: string | null }[];
		for (const key of keys) {
			const target = all.find((candidate) => candidate.name === key.table);
			if (!target || owned(target) || key.to === null) continue;
			references.set(target.name, [...(references.get(target.name) ?? []), { from: table.name, column: key.from, to: key.to }]);
		}
	}
	for (const [target, pointers] of references) {
		const column = pointers[0].to;
		if (pointers.some((pointer) => pointer.to !== column)) continue;
		const kept = pointers.map((pointer) => `SELECT ${quoted(pointer.column)} FROM ${quoted(pointer.from)} WHERE ${quoted(pointer.column)} IS NOT NULL`);
		db.prepare(`DELETE FROM ${quoted(target)} WHERE ${quoted(column)} NOT IN (${kept.join(' UNION ')})`).run();
	}
}
