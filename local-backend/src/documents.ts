import type { Statement } from 'better-sqlite3';
import type { DB } from './db.ts';
import { HttpError } from './http.ts';
import { documentKeys, type DocumentKey } from './validators.ts';

export interface VersionedDocument {
	value: unknown;
	version: number;
}

export type DashboardSnapshot = Record<DocumentKey, VersionedDocument>;

export interface SaveResult {
	version: number;
	recurring?: VersionedDocument;
	memories?: VersionedDocument;
}

/** A document the user has never saved; the first save must send this version. */
const absent: VersionedDocument = { value: null, version: 0 };

function agentIds(workspace: unknown): Set<string> {
	const agents = (workspace as { agents?: unknown } | null)?.agents;
	if (!Array.isArray(agents)) return new Set();
	return new Set(agents.map((agent) => (agent as { id?: unknown })?.id).filter((id): id is string => typeof id === 'string'));
}

/**
 * The five versioned documents of each user. The server owns the version: every save
 * raises it by one, and a save that names another version than the stored one is refused.
 */
export class DocumentStore {
	readonly #select: Statement;
	readonly #upsert: Statement;
	readonly #db: DB;

	constructor(db: DB) {
		this.#db = db;
		this.#select = db.prepare('SELECT value, version FROM app_document WHERE user_id = ? AND key = ?');
		this.#upsert = db.prepare(
			`INSERT INTO app_document (user_id, key, value, version, updated_at) VALUES (?, ?, ?, ?, ?)
			 ON CONFLICT (user_id, key) DO UPDATE SET value = excluded.value, version = excluded.version, updated_at = excluded.updated_at`,
		);
	}

	get(userId: string, key: DocumentKey): VersionedDocument {
		const row = this.#select.get(userId, key) as { value: string; version: number } | undefined;
		return row ? { value: JSON.parse(row.value), version: row.version } : { ...absent };
	}

	snapshot(userId: string): DashboardSnapshot {
		return Object.fromEntries(documentKeys.map((key) => [key, this.get(userId, key)])) as DashboardSnapshot;
	}

	#write(userId: string, key: DocumentKey, value: unknown, version: number): void {
		this.#upsert.run(userId, key, JSON.stringify(value), version, new Date().toISOString());
	}

	/**
	 * Stores an already validated document when `expectedVersion` is the stored version.
	 * Removing agents from the workspace drops their recurring tasks and memories in the
	 * same transaction; those documents come back in the answer.
	 */
	save(userId: string, key: DocumentKey, value: unknown, expectedVersion: number): SaveResult {
		return this.#db.transaction((): SaveResult => {
			const current = this.get(userId, key);
			if (current.version !== expectedVersion) {
				throw new HttpError(409, 'This data was changed elsewhere. Reload before saving.', 'VERSION_CONFLICT');
			}
			const version = current.version + 1;
			this.#write(userId, key, value, version);
			const result: SaveResult = { version };
			if (key !== 'workspace') return result;

			const kept = agentIds(value);
			const removed = [...agentIds(current.value)].filter((id) => !kept.has(id));
			if (removed.length === 0) return result;
			for (const listKey of ['recurring', 'memories'] as const) {
				const list = this.get(userId, listKey);
				if (!Array.isArray(list.value)) continue;
				const remaining = list.value.filter(
					(item) => !removed.includes((item as { agentId?: unknown })?.agentId as string),
				);
				if (remaining.length === list.value.length) continue;
				const next = { value: remaining, version: list.version + 1 };
				this.#write(userId, listKey, next.value, next.version);
				result[listKey] = next;
			}
			return result;
		})();
	}

	/**
	 * Replaces all five documents at once (an import), when every expected version is the
	 * stored one; each version is raised, so writes based on what came before are refused.
	 * `null` stores a document as never written.
	 */
	replaceAll(userId: string, values: Record<DocumentKey, unknown>, expectedVersions: Record<DocumentKey, number>): Record<DocumentKey, number> {
		return this.#db.transaction(() => {
			const current = this.snapshot(userId);
			if (documentKeys.some((key) => current[key].version !== expectedVersions[key])) {
				throw new HttpError(409, 'Your workspace changed since this page loaded. Reload and import again.', 'VERSION_CONFLICT');
			}
			const versions = {} as Record<DocumentKey, number>;
			for (const key of documentKeys) {
				versions[key] = current[key].version + 1;
				this.#write(userId, key, values[key], versions[key]);
			}
			return versions;
		})();
	}

	/** Seeding only: writes a document at version 1 when the user has none. */
	create(userId: string, key: DocumentKey, value: unknown): void {
		if (this.get(userId, key).version === 0) this.#write(userId, key, value, 1);
	}
}
