// The agent-wide actions the editor and the chat header share: clearing and exporting the
// conversation, and taking in the workspace after earlier phone settings were assigned.
import type { DashboardRepository } from '$lib/data/repository';
import { validateWorkspace, type Agent, type WorkspaceDocument } from '$lib/data/workspace';
import type { ChatMessage } from '../chat/types';

export const CONVERSATION_CLEARED = 'Conversation cleared';
export const CLEAR_FAILED = 'Conversation could not be cleared.';
export const NOTHING_TO_EXPORT = 'There are no conversations to export.';
export const EXPORT_FAILED = 'Conversation could not be exported.';
export const EXPORT_FILE_NAME = 'tolvaris-conversation.txt';

type Request = (target: string, options?: RequestInit) => Promise<Response>;

/**
 * The conversation as text: "You: …" and "{agent}: …" lines, one empty line between messages
 * and none at the end. A message that only asks a question exports the question.
 */
export function conversationText(messages: readonly ChatMessage[], agentName: string): string {
	return messages
		.map((message) => {
			const text = message.text || (message.role === 'assistant' ? (message.question?.question ?? '') : '');
			return `${message.role === 'user' ? 'You' : agentName}: ${text}`;
		})
		.join('\n\n');
}

/** What the operations read and change of the layout. */
export interface EditorOperationsHost {
	request: Request;
	saveBytesToFile(name: string, bytes: Uint8Array, type: string): Promise<boolean>;
	repository: Pick<DashboardRepository, 'refresh' | 'read'>;
	workspace: {
		readonly editorAgent: Agent | null;
		readonly selectedAgent: Agent | null;
		editorAgentId: string | null;
		agents: Agent[];
		baseline: string;
		workspaceDocumentFromState(): WorkspaceDocument;
		showToast(text: string): void;
	};
	chat: {
		messagesOf(agentId: string): ChatMessage[];
		clearConversationView(agentId: string): void;
	};
	/** The window is at most 1199 px wide: the editor floats over the chat. */
	narrow(): boolean;
	stopVoicePreview(): void;
}

export class EditorOperations {
	#host: EditorOperationsHost;

	constructor(host: EditorOperationsHost) {
		this.#host = host;
	}

	get #agent(): Agent | null {
		return this.#host.workspace.editorAgent ?? this.#host.workspace.selectedAgent;
	}

	/** Deletes the agent's conversation on the server; the view empties only once it is gone. */
	async clearConversation(): Promise<void> {
		const agent = this.#agent;
		if (!agent) return;
		const { workspace } = this.#host;
		let response: Response;
		try {
			response = await this.#host.request(`/app/chat?agent=${encodeURIComponent(agent.id)}`, { method: 'DELETE' });
		} catch {
			workspace.showToast(CLEAR_FAILED);
			return;
		}
		if (!response.ok) {
			workspace.showToast(CLEAR_FAILED);
			return;
		}
		this.#host.chat.clearConversationView(agent.id);
		if (this.#host.narrow()) {
			// The editor floats over the chat here: close it so the cleared chat shows.
			this.#host.stopVoicePreview();
			workspace.editorAgentId = null;
		}
		workspace.showToast(CONVERSATION_CLEARED);
	}

	async exportConversation(): Promise<void> {
		const agent = this.#agent;
		if (!agent) return;
		const text = conversationText(this.#host.chat.messagesOf(agent.id), agent.name);
		if (text === '') {
			this.#host.workspace.showToast(NOTHING_TO_EXPORT);
			return;
		}
		try {
			await this.#host.saveBytesToFile(EXPORT_FILE_NAME, new TextEncoder().encode(text), 'text/plain');
		} catch {
			this.#host.workspace.showToast(EXPORT_FAILED);
		}
	}

	/**
	 * After earlier phone settings were assigned on the server: reload the workspace and the
	 * product document and take the stored agents, without writing them straight back.
	 */
	async refreshAfterMigration(): Promise<void> {
		const { repository, workspace } = this.#host;
		await repository.refresh('workspace');
		await repository.refresh('product');
		const stored = repository.read('workspace', validateWorkspace);
		if (!stored) return;
		workspace.agents = stored.agents.map((agent) => ({ ...agent }));
		workspace.baseline = JSON.stringify(workspace.workspaceDocumentFromState());
	}
}
