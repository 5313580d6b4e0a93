// The knowledge panel's state: every agent's items of the `memories` document, the one item
// shown expanded, and deletions, one at a time, each made over the server's current list.
import { validateMemories, type KnowledgeItem } from '$lib/data/records';
import { saveFailedMessage, type DashboardRepository, type FetchFunction } from '$lib/data/repository';
import { failureText } from '../failure';
import { deleteUnusedFile } from './stored-files';

export const KNOWLEDGE_TEXT = {
	deleteFailed: 'Knowledge could not be deleted.',
	fileNotDeleted: 'Knowledge removed, but its file could not be deleted.',
	downloadFailed: 'Download failed.'
} as const;

export interface KnowledgePanelOptions {
	repository: Pick<DashboardRepository, 'read' | 'write' | 'refresh'>;
	request: FetchFunction;
	agentId: string;
	/** Fetches a stored file and saves it under the name. */
	download: (fileId: string, fileName: string) => Promise<void>;
}

/**
 * The text of a failed refresh or write: the store's own message, else the fallback. An
 * answer that is not JSON (a parser's error) and a refusal without a message get the fallback.
 */
function deletionFailure(error: unknown): string {
	if (error instanceof SyntaxError) return KNOWLEDGE_TEXT.deleteFailed;
	const text = failureText(error, KNOWLEDGE_TEXT.deleteFailed);
	return text === saveFailedMessage ? KNOWLEDGE_TEXT.deleteFailed : text;
}

export class KnowledgePanelState {
	/** Every agent's items, in list order. */
	items = $state.raw<KnowledgeItem[]>([]);
	expandedId = $state<string | null>(null);
	error = $state('');
	busy = $state(false);
	/** The file of a removed item whose deletion failed, kept for Retry. */
	orphanedFileId = $state<string | null>(null);

	readonly #options: KnowledgePanelOptions;
	/** The held library could not be read: the error says so until a refresh reads one. */
	#unreadable = false;

	constructor(options: KnowledgePanelOptions) {
		this.#options = options;
		try {
			this.items = this.#read();
		} catch (error) {
			this.#unreadable = true;
			this.error = failureText(error, KNOWLEDGE_TEXT.deleteFailed);
		}
	}

	shown = $derived(this.items.filter((item) => item.agentId === this.#options.agentId));

	/** Loads the library from the server and reads it again; rejects when either fails. */
	async refresh(): Promise<void> {
		await this.#options.repository.refresh('memories');
		this.items = this.#read();
		if (this.#unreadable) {
			this.#unreadable = false;
			this.error = '';
		}
	}

	toggle(id: string): void {
		this.expandedId = this.expandedId === id ? null : id;
	}

	/**
	 * Deletes the item from the server's current list, then its file when no item keeps it.
	 * True once the item is removed, even when its file remains (then Retry is offered).
	 */
	async deleteItem(item: KnowledgeItem): Promise<boolean> {
		if (this.busy) return false;
		this.busy = true;
		try {
			await this.refresh();
			const current = this.items.find((entry) => entry.id === item.id) ?? item;
			const list = this.items.filter((entry) => entry.id !== item.id);
			await this.#options.repository.write('memories', list);
			this.items = list;
			this.expandedId = null;
			this.orphanedFileId = null;
			const fileId = current.fileId;
			if (fileId !== undefined && !(await deleteUnusedFile(this.#options.request, list, fileId))) {
				this.orphanedFileId = fileId;
				this.error = KNOWLEDGE_TEXT.fileNotDeleted;
			} else {
				this.error = '';
			}
			return true;
		} catch (error) {
			this.error = deletionFailure(error);
			return false;
		} finally {
			this.busy = false;
		}
	}

	/** Deletes the left-behind file again, unless an item has come to use it meanwhile. */
	async retryFileDelete(): Promise<void> {
		const fileId = this.orphanedFileId;
		if (this.busy || fileId === null) return;
		this.busy = true;
		try {
			try {
				await this.refresh();
			} catch {
				return; // Without the current list the file may be in use: keep it, and the message.
			}
			if (await deleteUnusedFile(this.#options.request, this.items, fileId)) {
				this.orphanedFileId = null;
				this.error = '';
			}
		} finally {
			this.busy = false;
		}
	}

	async download(item: KnowledgeItem): Promise<void> {
		if (item.fileId === undefined) return;
		try {
			await this.#options.download(item.fileId, item.title);
		} catch (error) {
			this.error = failureText(error, KNOWLEDGE_TEXT.downloadFailed);
		}
	}

	#read(): KnowledgeItem[] {
		return this.#options.repository.read('memories', validateMemories) ?? [];
	}
}
