// The composer's tools beside the chat: dictation, the Files dialog with its operations, and
// the proposed actions of the selected agent. The layout makes one and passes it on.
import type { DashboardRepository } from '$lib/data/repository';
import { validateWorkspace } from '$lib/data/workspace';
import { ProposedActionsState } from '../actions/proposed-actions.svelte';
import type { FileRecord } from '../chat/types';
import { mentionFile, removeMentionedFile, type ComposerFileState } from './composer-files';
import { Dictation, joinTranscript } from './dictation.svelte';
import { downloadSharedFile, SharedFiles, type SaveBytes } from './shared-files.svelte';

type Request = (target: string, options?: RequestInit) => Promise<Response>;

/** What the tools read and change of the chat. */
export interface ChatToolsChat extends ComposerFileState {
	composerText: string;
	fileRecords: Record<string, FileRecord>;
	loadConversation(agentId: string): Promise<void>;
	refreshAfterAppliedAction(): Promise<void>;
}

export interface ChatToolsHost {
	request: Request;
	saveBytesToFile: SaveBytes;
	repository: Pick<DashboardRepository, 'read'> | null;
	chat: ChatToolsChat;
	selectedAgentId(): string;
	showToast(text: string): void;
	closeDialog(): void;
	/** Resizes the composer to its text and focuses it, after the next render. */
	focusComposer(): void;
}

export class ChatTools {
	readonly dictation: Dictation;
	readonly sharedFiles: SharedFiles;
	readonly actions: ProposedActionsState;
	readonly #host: ChatToolsHost;

	constructor(host: ChatToolsHost) {
		this.#host = host;
		this.dictation = new Dictation({
			request: host.request,
			toast: (text) => host.showToast(text),
			ontext: (text) => {
				host.chat.composerText = joinTranscript(host.chat.composerText, text);
				host.focusComposer();
			}
		});
		this.sharedFiles = new SharedFiles(host.request);
		this.actions = new ProposedActionsState({
			request: host.request,
			readAgent: (agentId) => {
				try {
					return host.repository?.read('workspace', validateWorkspace)?.agents.find((agent) => agent.id === agentId) ?? null;
				} catch {
					return null;
				}
			},
			onapplied: () => host.chat.refreshAfterAppliedAction()
		});
	}

	async loadSharedFiles(agentId: string): Promise<void> {
		const records = await this.sharedFiles.load(agentId, () => this.#host.selectedAgentId() === agentId);
		if (records.length === 0) return;
		const known = { ...this.#host.chat.fileRecords };
		for (const record of records) known[record.id] = record;
		this.#host.chat.fileRecords = known;
	}

	mentionSharedFile(record: FileRecord): void {
		mentionFile(this.#host.chat, record);
		this.#host.closeDialog();
		this.#host.focusComposer();
	}

	async downloadSharedFile(record: FileRecord): Promise<void> {
		try {
			await downloadSharedFile(this.#host.request, this.#host.saveBytesToFile, record);
		} catch (error) {
			this.#host.showToast((error as Error).message);
		}
	}

	async deleteSharedFile(record: FileRecord): Promise<void> {
		try {
			await this.sharedFiles.remove(record);
		} catch (error) {
			this.#host.showToast((error as Error).message);
			return;
		}
		removeMentionedFile(this.#host.chat, record.id);
		const known = { ...this.#host.chat.fileRecords };
		delete known[record.id];
		this.#host.chat.fileRecords = known;
		const agentId = this.#host.selectedAgentId();
		if (agentId) await this.#host.chat.loadConversation(agentId).catch(() => {});
	}

	destroy(): void {
		this.dictation.destroy();
		this.actions.stop();
	}
}
