// The client-side store of the five workspace documents. Saves of one
// document run one after another and carry the version last received; a
// version conflict locks that document until the page is reloaded.

export const documentKeys = ['workspace', 'product', 'contacts', 'recurring', 'memories'] as const;
export type DocumentKey = (typeof documentKeys)[number];

export interface VersionedDocument<T = unknown> {
	value: T | null;
	version: number;
}

export type DashboardSnapshot = Record<DocumentKey, VersionedDocument>;

/** The signature of the browser's fetch; the dashboard passes the platform's `request`. */
export type FetchFunction = (input: string, init?: RequestInit) => Promise<Response>;

export type DocumentValidator<T> = (value: unknown) => T | null;

export interface DashboardRepository {
	/** The held document through the validator, or null when there is none. Throws when the validator rejects it. */
	read<T>(key: DocumentKey, validator: DocumentValidator<T>): T | null;
	/** A deep copy of every held document. */
	snapshot(): DashboardSnapshot;
	/** Loads the key from the server, after its pending save. */
	refresh(key: DocumentKey): Promise<void>;
	/** Registers a hook that saves unsaved edits; answers its removal. */
	onFlush(hook: () => Promise<unknown>): () => void;
	/** Runs every hook, then waits for every pending save. */
	flush(): Promise<void>;
	/** Saves the whole document after the key's earlier saves. */
	write(key: DocumentKey, document: unknown): Promise<void>;
}

export const unreadableDocumentMessage = 'Saved data could not be read. Reload before making changes.';
export const conflictMessage = 'Data changed in another tab. Reload before saving.';
export const refreshFailedMessage = 'Data could not be refreshed.';
export const saveFailedMessage = 'Changes could not be saved. Please retry.';

function documentPath(key: DocumentKey): string {
	return `/app/data/${key}`;
}

function isRecord(value: unknown): value is Record<string, unknown> {
	return typeof value === 'object' && value !== null && !Array.isArray(value);
}

function copyEnvelope(document: unknown): VersionedDocument {
	const envelope = isRecord(document) ? document : {};
	return structuredClone({ value: envelope.value ?? null, version: envelope.version as number });
}

export function createDashboardRepository(
	snapshot: DashboardSnapshot,
	fetchFunction: FetchFunction = (input, init) => fetch(input, init)
): DashboardRepository {
	const held = new Map<DocumentKey, VersionedDocument>(
		documentKeys.map((key) => [key, copyEnvelope((snapshot as Partial<DashboardSnapshot> | null)?.[key])])
	);
	const pendingSaves = new Map<DocumentKey, Promise<void>>();
	const writeCounts = new Map<DocumentKey, number>();
	const flushHooks = new Set<() => Promise<unknown>>();
	const conflicted = new Set<DocumentKey>();

	function heldDocument(key: DocumentKey): VersionedDocument {
		const document = held.get(key);
		if (!document) throw new Error(`Unknown document key: ${String(key)}`);
		return document;
	}

	function adoptExtra(key: 'recurring' | 'memories', extra: unknown): void {
		if (isRecord(extra) && typeof extra.version === 'number') held.set(key, copyEnvelope(extra));
	}

	async function save(key: DocumentKey, text: string): Promise<void> {
		if (conflicted.has(key)) throw new Error(conflictMessage);
		const current = heldDocument(key);
		if (text === JSON.stringify(current.value)) return;
		const response = await fetchFunction(documentPath(key), {
			method: 'PUT',
			headers: { 'Content-Type': 'application/json' },
			body: `{"value":${text},"version":${JSON.stringify(current.version ?? null)}}`
		});
		let answer: unknown;
		try {
			answer = await response.json();
		} catch {
			answer = {};
		}
		const body = isRecord(answer) ? answer : {};
		if (!response.ok) {
			if (response.status === 409) conflicted.add(key);
			const message = typeof body.message === 'string' && body.message.trim() !== '' ? body.message : saveFailedMessage;
			throw new Error(message);
		}
		// A success without a usable version keeps the old one: the next save
		// is then refused as a conflict rather than sent without a version.
		const version = typeof body.version === 'number' ? body.version : current.version;
		held.set(key, { value: JSON.parse(text), version });
		adoptExtra('recurring', body.recurring);
		adoptExtra('memories', body.memories);
	}

	return {
		read<T>(key: DocumentKey, validator: DocumentValidator<T>): T | null {
			const { value } = heldDocument(key);
			if (value === null) return null;
			const result = validator(structuredClone(value));
			if (result === null || result === undefined) throw new Error(unreadableDocumentMessage);
			return result;
		},

		snapshot(): DashboardSnapshot {
			return Object.fromEntries(documentKeys.map((key) => [key, structuredClone(heldDocument(key))])) as DashboardSnapshot;
		},

		async refresh(key: DocumentKey): Promise<void> {
			heldDocument(key);
			const pending = pendingSaves.get(key);
			if (pending) await pending;
			// Saves queued meanwhile go out first: an answer read while a save is still on the
			// wire may predate it, and adopting its older version would make the next save a conflict.
			for (let later = pendingSaves.get(key); later; later = pendingSaves.get(key)) {
				await later.catch(() => undefined);
			}
			if (conflicted.has(key)) throw new Error(conflictMessage);
			const writesBefore = writeCounts.get(key) ?? 0;
			const response = await fetchFunction(documentPath(key));
			if (!response.ok) throw new Error(refreshFailedMessage);
			const answer: unknown = await response.json();
			// A save queued while the request was under way is newer than the answer.
			if (pendingSaves.has(key) || (writeCounts.get(key) ?? 0) !== writesBefore) return;
			held.set(key, copyEnvelope(answer));
		},

		onFlush(hook: () => Promise<unknown>): () => void {
			flushHooks.add(hook);
			return () => {
				flushHooks.delete(hook);
			};
		},

		async flush(): Promise<void> {
			const hookResults = await Promise.allSettled(
				[...flushHooks].map((hook) => {
					try {
						return hook();
					} catch (error) {
						return Promise.reject(error);
					}
				})
			);
			const saveResults = await Promise.allSettled([...pendingSaves.values()]);
			const failure = [...hookResults, ...saveResults].find((result) => result.status === 'rejected');
			if (failure) throw failure.reason;
		},

		write(key: DocumentKey, document: unknown): Promise<void> {
			let text: string | undefined;
			try {
				heldDocument(key);
				text = JSON.stringify(document);
			} catch (error) {
				return Promise.reject(error);
			}
			// Nothing to send (undefined, a function): never turn it into an empty document.
			if (text === undefined) return Promise.reject(new Error(saveFailedMessage));
			const body = text;
			writeCounts.set(key, (writeCounts.get(key) ?? 0) + 1);
			const previous = pendingSaves.get(key);
			const step = (previous ? previous.catch(() => undefined) : Promise.resolve()).then(() => save(key, body));
			pendingSaves.set(key, step);
			const settle = () => {
				if (pendingSaves.get(key) === step) pendingSaves.delete(key);
			};
			step.then(settle, settle);
			return step;
		}
	};
}
