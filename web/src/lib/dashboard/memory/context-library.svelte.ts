// The context library: an agent's text notes and uploaded files (the `memories` document),
// saved, uploaded and removed one operation at a time under one busy flag.
import { isDocumentFile, maxFileBytes } from '$lib/data/files';
import { maxRecords, validateMemories, type KnowledgeItem } from '$lib/data/records';
import { refreshFailedMessage, unreadableDocumentMessage, type DashboardRepository, type FetchFunction } from '$lib/data/repository';
import type { Agent } from '$lib/data/workspace';
import { failureText, refusalMessage } from '../failure';
import { deleteUnusedFile } from '../knowledge/stored-files';
import { matchingItems, MEMORY_TEXT, maxKnowledgeText, savedCount, textShareDefault } from './knowledge';

export type ContextKind = 'Text' | 'File';

export interface ContextLibraryOptions {
	repository: Pick<DashboardRepository, 'read' | 'write' | 'refresh'>;
	request: FetchFunction;
	/** The agents offered for the library, in list order. */
	agents: readonly Agent[];
	/** Every agent of the workspace, for the share defaults. */
	allAgents?: readonly Agent[];
	/** The agent chosen at first. */
	agentId: string;
	/** Fetches a stored file and saves it under the name. */
	download: (fileId: string, fileName: string) => Promise<void>;
	newId?: () => string;
}

export class ContextLibraryState {
	items = $state.raw<KnowledgeItem[]>([]);
	chosenAgentId = $state('');
	kind = $state<ContextKind>('Text');
	title = $state('');
	content = $state('');
	share = $state(false);
	editedId = $state<string | null>(null);
	search = $state('');
	error = $state('');
	busy = $state(false);
	/** The file of a removed item whose deletion failed, kept for Retry. */
	orphanedFileId = $state<string | null>(null);

	readonly agents: readonly Agent[];
	readonly #options: ContextLibraryOptions;
	/** An unreadable stored library is never overwritten. */
	#unreadable = false;

	constructor(options: ContextLibraryOptions) {
		this.#options = options;
		this.agents = options.agents;
		this.chosenAgentId = options.agentId;
		this.#readItems();
	}

	agentItems = $derived(this.items.filter((item) => item.agentId === this.chosenAgentId));
	shownItems = $derived(matchingItems(this.agentItems, this.search));
	countText = $derived(savedCount(this.shownItems.length, this.agentItems.length, this.search));
	canSaveText = $derived(!this.busy && this.chosenAgentId !== '' && this.title.trim() !== '' && this.content.trim() !== '');

	agentName(agentId: string): string {
		return this.agents.find((agent) => agent.id === agentId)?.name ?? MEMORY_TEXT.unknownAgent;
	}

	setKind(kind: ContextKind): void {
		this.resetForm();
		this.kind = kind;
	}

	resetForm(): void {
		this.title = '';
		this.content = '';
		this.editedId = null;
		this.error = '';
		this.share = false;
		this.orphanedFileId = null;
	}

	edit(item: KnowledgeItem): void {
		this.chosenAgentId = item.agentId;
		this.kind = item.kind;
		this.title = item.title;
		this.content = item.content;
		this.share = textShareDefault(item, this.#options.allAgents ?? this.agents);
		this.editedId = item.id;
		this.error = '';
	}

	/** Loads the library from the server again; a failure keeps the list held. */
	async reload(): Promise<void> {
		await this.#options.repository.refresh('memories');
		this.#readItems();
	}

	async saveText(): Promise<void> {
		if (!this.canSaveText) return;
		this.error = '';
		const content = this.content.trim();
		if (content.length > maxKnowledgeText) {
			this.error = MEMORY_TEXT.tooLong;
			return;
		}
		const item: KnowledgeItem = {
			id: this.editedId ?? this.#newId(),
			agentId: this.chosenAgentId,
			kind: 'Text',
			title: this.title.trim(),
			content,
			shareWithCalls: this.share
		};
		const index = this.editedId === null ? -1 : this.items.findIndex((entry) => entry.id === this.editedId);
		const list = index === -1 ? [...this.items, item] : this.items.map((entry, at) => (at === index ? item : entry));
		const refusal = this.#refusal(list);
		if (refusal) {
			this.error = refusal;
			return;
		}
		this.busy = true;
		try {
			await this.#options.repository.write('memories', list);
			this.items = list;
			this.resetForm();
		} catch (error) {
			this.error = failureText(error, MEMORY_TEXT.saveFailed);
		} finally {
			this.busy = false;
		}
	}

	/**
	 * Uploads the files one after another for the agent chosen at the start. An empty, too
	 * large or unsupported file, or a refused upload, stops the rest.
	 */
	async upload(files: readonly File[]): Promise<void> {
		const agentId = this.chosenAgentId;
		if (this.busy || agentId === '' || files.length === 0) return;
		this.busy = true;
		this.error = '';
		this.orphanedFileId = null;
		try {
			for (const file of files) {
				const failure = await this.#uploadOne(file, agentId);
				if (failure) {
					this.error = failure;
					return;
				}
			}
		} finally {
			this.busy = false;
		}
	}

	async remove(item: KnowledgeItem): Promise<void> {
		if (this.busy) return;
		this.busy = true;
		this.error = '';
		this.orphanedFileId = null;
		try {
			const list = this.items.filter((entry) => entry.id !== item.id);
			if (this.#unreadable) throw new Error(unreadableDocumentMessage);
			await this.#options.repository.write('memories', list);
			this.items = list;
			if (this.editedId === item.id) this.resetForm();
			const fileId = item.fileId;
			if (fileId !== undefined && !(await deleteUnusedFile(this.#options.request, list, fileId))) {
				this.orphanedFileId = fileId;
				this.error = MEMORY_TEXT.fileNotDeleted;
			}
		} catch (error) {
			this.error = failureText(error, MEMORY_TEXT.removeFailed);
		} finally {
			this.busy = false;
		}
	}

	/** Tries again to delete the file a removal left behind. */
	async retryFileDelete(): Promise<void> {
		const fileId = this.orphanedFileId;
		if (this.busy || fileId === null) return;
		this.busy = true;
		try {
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
			this.error = failureText(error, MEMORY_TEXT.downloadFailed);
		}
	}

	/** Why a list may not be written: the library's size, else the document's own rules. */
	#refusal(list: KnowledgeItem[]): string | null {
		if (this.#unreadable) return unreadableDocumentMessage;
		if (list.length > maxRecords) return MEMORY_TEXT.tooMany;
		return validateMemories(list) === null ? MEMORY_TEXT.refused : null;
	}

	/** Sends one file; answers the text that stops the loop, or null to go on. */
	async #uploadOne(file: File, agentId: string): Promise<string | null> {
		if (file.size === 0 || file.size > maxFileBytes) return MEMORY_TEXT.badSize;
		if (!isDocumentFile(file.name)) return MEMORY_TEXT.unsupported;
		// The server adds the file's item to the library: a full one takes no more.
		if (this.items.length >= maxRecords) return MEMORY_TEXT.tooMany;
		try {
			const response = await this.#options.request(`/app/files/${this.#newId()}`, {
				method: 'PUT',
				headers: {
					'x-file-name': encodeURIComponent(file.name),
					'x-agent-id': agentId,
					'x-share-with-calls': String(this.share)
				},
				body: file
			});
			if (!response.ok) return await refusalMessage(response, MEMORY_TEXT.uploadFailed);
		} catch (error) {
			return failureText(error, MEMORY_TEXT.uploadFailed);
		}
		try {
			await this.reload();
			if (this.error === MEMORY_TEXT.notRefreshed) this.error = '';
		} catch {
			// The file is stored; only the list is behind.
			this.error = MEMORY_TEXT.notRefreshed;
		}
		return null;
	}

	#readItems(): void {
		try {
			this.items = this.#options.repository.read('memories', validateMemories) ?? [];
			this.#unreadable = false;
		} catch (error) {
			this.#unreadable = true;
			this.error = failureText(error, refreshFailedMessage);
		}
	}

	#newId(): string {
		return this.#options.newId?.() ?? crypto.randomUUID();
	}
}
