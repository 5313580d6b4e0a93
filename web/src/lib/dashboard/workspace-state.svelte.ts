// What the dashboard layout keeps about the workspace: the agents and the selected one, the
// one-at-a-time side panels, the shared dialog, the toasts, and the autosave of the
// `workspace` document, which nothing else writes.
import type { DashboardRepository } from '$lib/data/repository';
import { removeAgentFromAgents, type Agent, type WorkspaceDocument } from '$lib/data/workspace';
import { failureText } from './failure';
import type { DashboardSection } from './section';

export const WORKSPACE_SAVE_DELAY = 450;
export const TOAST_DURATION = 5000;
export const WORKSPACE_SAVE_FALLBACK = 'Unable to save. Please retry.';
export const DELETE_AGENT_FALLBACK = 'Unable to delete agent';

export type EditorTab = 'profile' | 'setup' | 'calls' | 'follow-ups';
export type LayoutDialogMode = 'files' | 'create-knowledge' | 'delete';

/** One message of a loaded conversation, as far as the layout reads it. */
export interface ConversationMessage {
	role: string;
	text?: string;
}

/** An urgent live call, as the alert poll reports it. */
export interface LiveCallAlert {
	id: string;
	agentId: string;
	agentName: string;
	contactName?: string;
	externalNumber?: string;
	alertReason?: string;
}

/** What the state asks of the layout around it. */
export interface WorkspaceHooks {
	section(): DashboardSection;
	navigate(path: string): unknown;
	closeNavigation(): void;
	hideDropdowns(): void;
	/** Focuses the first element matching the selector once the page has rendered. */
	focus(selector: string): void;
	stopVoicePreview(): void;
	/** Empties the composer (text, context, attachments, share tick, mentions) and the call purpose form. */
	resetComposer(): void;
	clearComposerContext(): void;
	clearSearch(): void;
	loadSharedFiles(agentId: string): void;
}

export interface WorkspaceStateOptions {
	repository: Pick<DashboardRepository, 'write' | 'onFlush'>;
	/** The stored workspace, validated; null when the user has none yet. */
	document: WorkspaceDocument | null;
	hooks: WorkspaceHooks;
}

const defaultModel = 'Auto';
const defaultPermission: WorkspaceDocument['permission'] = 'Ask before actions';

export class WorkspaceState {
	agents = $state<Agent[]>([]);
	chatViews = $state<Record<string, ConversationMessage[]>>({});
	activeAgentId = $state('');
	readonly model: string;
	readonly permission: WorkspaceDocument['permission'];
	baseline = $state('');
	saveError = $state('');

	/** The autosave runs only while the layout is mounted. */
	ready = $state(false);

	editorAgentId = $state<string | null>(null);
	editorTab = $state<EditorTab>('profile');
	/** Follow-up count shown on the editor's tab; the editor sets it. */
	editorFollowUps = $state(0);
	knowledgeOpen = $state(false);
	tasksOpen = $state(false);
	callLogOpen = $state(false);
	alertCall = $state.raw<LiveCallAlert | null>(null);
	tasksInitialTask = $state<string | null>(null);

	dialogMode = $state<LayoutDialogMode | null>(null);
	deleteTarget = $state<string | null>(null);

	toastText = $state('');
	/** Changes with every toast shown, so a repeated text makes a new toast. */
	toastKey = $state(0);

	creationOpen = $state(false);
	creationTemplate = $state.raw<Agent | null>(null);

	selectedAgent: Agent | null = $derived(
		this.agents.find((agent) => agent.id === this.activeAgentId) ?? this.agents[0] ?? null
	);
	editorAgent: Agent | null = $derived(
		this.editorAgentId === null ? null : (this.agents.find((agent) => agent.id === this.editorAgentId) ?? null)
	);
	sidePanelOpen: boolean = $derived(
		this.editorAgent !== null || this.knowledgeOpen || this.tasksOpen || this.callLogOpen
	);

	#repository: WorkspaceStateOptions['repository'];
	#hooks: WorkspaceHooks;
	#saveTimer: ReturnType<typeof setTimeout> | undefined;
	#toastTimer: ReturnType<typeof setTimeout> | undefined;

	constructor({ repository, document, hooks }: WorkspaceStateOptions) {
		this.#repository = repository;
		this.#hooks = hooks;
		this.agents = document ? document.agents.map((agent) => ({ ...agent })) : [];
		this.chatViews = document ? { ...document.messages } : {};
		this.activeAgentId = document?.active ?? '';
		this.model = document?.model ?? defaultModel;
		this.permission = document?.permission ?? defaultPermission;
		this.baseline = document ? JSON.stringify(document) : '';
		this.creationOpen = this.agents.length === 0;
	}

	// ---- The workspace document ----

	/** The document as the layout writes it: no stored messages, voices or open editor. */
	workspaceDocumentFromState(agents: Agent[] = $state.snapshot(this.agents) as Agent[], active?: string): WorkspaceDocument {
		return {
			agents,
			messages: {},
			customVoices: [],
			// The selected agent: an id that names no agent would make the document unreadable.
			active: active ?? (agents.find((agent) => agent.id === this.activeAgentId) ?? agents[0])?.id ?? '',
			editor: null,
			model: this.model,
			permission: this.permission
		};
	}

	/** Writes the document when it differs from the server's; rejects with the write's failure. */
	async #writeWorkspace(): Promise<void> {
		const document = this.workspaceDocumentFromState();
		const json = JSON.stringify(document);
		// Back where the server is, an earlier failure has nothing left to report.
		if (json !== this.baseline) {
			await this.#repository.write('workspace', document);
			this.baseline = json;
		}
		this.saveError = '';
	}

	async saveWorkspace(): Promise<void> {
		try {
			await this.#writeWorkspace();
		} catch (error) {
			this.saveError = failureText(error, WORKSPACE_SAVE_FALLBACK);
		}
	}

	/**
	 * Saves now for a caller that reports a failure itself (the phone settings): rejects with
	 * the write's own failure, a network failure included, and leaves the save-error toast alone.
	 */
	async writeWorkspaceNow(): Promise<void> {
		this.#cancelSave();
		await this.#writeWorkspace();
	}

	/** The repository's flush: saves now and fails with the save error when there is one. */
	async flushWorkspace(): Promise<void> {
		this.#cancelSave();
		await this.saveWorkspace();
		if (this.saveError !== '') throw new Error(this.saveError);
	}

	/** True when the state holds edits the server has not been sent yet. */
	hasUnsavedChanges(): boolean {
		return JSON.stringify(this.workspaceDocumentFromState()) !== this.baseline;
	}

	/**
	 * Starts the autosave (450 ms after the last change) and the flush hook; answers the
	 * clean-up, which saves unsaved edits at once instead of dropping them.
	 */
	startAutosave(): () => void {
		const removeHook = this.#repository.onFlush(() => this.flushWorkspace());
		const stopEffects = $effect.root(() => {
			$effect(() => {
				if (!this.ready) return;
				const json = JSON.stringify(this.workspaceDocumentFromState());
				if (json === this.baseline) {
					this.#cancelSave();
					return;
				}
				this.#cancelSave();
				this.#saveTimer = setTimeout(() => {
					this.#saveTimer = undefined;
					void this.saveWorkspace();
				}, WORKSPACE_SAVE_DELAY);
			});
		});
		return () => {
			stopEffects();
			removeHook();
			this.saveNow();
		};
	}

	/** Leaving the page: whatever is unsaved goes to the server now (not awaited). */
	saveNow(): void {
		this.#cancelSave();
		if (this.hasUnsavedChanges()) void this.saveWorkspace();
	}

	#cancelSave(): void {
		if (this.#saveTimer !== undefined) clearTimeout(this.#saveTimer);
		this.#saveTimer = undefined;
	}

	// ---- Agents ----

	selectAgent(agentId: string): void {
		if (this.#hooks.section() !== 'Assistants') void this.#hooks.navigate('/app/assistants');
		this.activeAgentId = agentId;
		if (this.editorAgentId !== null) this.openAgentEditor(agentId);
		this.#hooks.closeNavigation();
		this.#hooks.resetComposer();
	}

	openAgentEditor(agentId: string, tab?: EditorTab): void {
		this.knowledgeOpen = false;
		this.callLogOpen = false;
		this.tasksOpen = false;
		const changed = this.editorAgentId !== agentId;
		if (changed) this.editorFollowUps = 0;
		if (tab !== undefined || changed) this.editorTab = tab ?? 'profile';
		this.editorAgentId = agentId;
	}

	closeAgentEditor(): void {
		this.#hooks.stopVoicePreview();
		this.editorAgentId = null;
		this.#hooks.focus('.agent-pill');
	}

	updateEditedAgent(changes: Partial<Agent>): void {
		const index = this.agents.findIndex((agent) => agent.id === this.editorAgentId);
		if (index === -1) return;
		this.agents[index] = { ...this.agents[index], ...changes, id: this.agents[index].id };
	}

	openCreationDialog(template?: Agent | null): void {
		this.#hooks.hideDropdowns();
		this.creationTemplate = template ?? null;
		this.creationOpen = true;
	}

	closeCreationDialog(): void {
		this.creationOpen = false;
	}

	/** Writes the workspace with the new agent at once; a failed write rejects for the creation dialog. */
	async addAgent(agent: Agent): Promise<void> {
		const agents = [...($state.snapshot(this.agents) as Agent[]), agent];
		const document = this.workspaceDocumentFromState(agents, agent.id);
		await this.#repository.write('workspace', document);
		this.baseline = JSON.stringify(document);
		this.agents.push(agent);
		this.chatViews = { [agent.id]: [] };
		this.activeAgentId = agent.id;
		this.#hooks.clearSearch();
		this.creationOpen = false;
		this.selectAgent(agent.id);
		this.openAgentEditor(agent.id);
	}

	/** Deletes the agent named by the last delete request, else the selected one. */
	async deleteAgent(): Promise<void> {
		const targetId = this.deleteTarget ?? this.selectedAgent?.id;
		if (!targetId || !this.agents.some((agent) => agent.id === targetId)) return;
		// Other agents' group lists drop the id too, so the stored workspace stays readable.
		const agents = removeAgentFromAgents($state.snapshot(this.agents) as Agent[], targetId);
		const document = this.workspaceDocumentFromState(agents, agents[0]?.id ?? '');
		try {
			await this.#repository.write('workspace', document);
		} catch (error) {
			this.showToast(failureText(error, DELETE_AGENT_FALLBACK));
			return;
		}
		this.baseline = JSON.stringify(document);
		this.agents = agents;
		this.activeAgentId = document.active;
		this.chatViews = {};
		this.#hooks.clearComposerContext();
		this.editorAgentId = null;
		this.knowledgeOpen = false;
		this.tasksOpen = false;
		this.callLogOpen = false;
		this.alertCall = null;
		this.deleteTarget = null;
		this.closeLayoutDialog();
	}

	// ---- Side panels: at most one open ----

	openKnowledge(): void {
		this.editorAgentId = null;
		this.tasksOpen = false;
		this.callLogOpen = false;
		this.knowledgeOpen = true;
	}

	closeKnowledge(): void {
		this.knowledgeOpen = false;
		this.#hooks.focus('[aria-label="Agent knowledge"]');
	}

	/** A "Task" badge passes its task id; without one the last badge's id stays. */
	openTasks(taskId?: string | null): void {
		if (taskId !== undefined) this.tasksInitialTask = taskId;
		this.editorAgentId = null;
		this.knowledgeOpen = false;
		this.callLogOpen = false;
		this.tasksOpen = true;
	}

	closeTasks(): void {
		this.tasksOpen = false;
		this.#hooks.focus('[aria-label="Tasks"]');
	}

	openCallLog(): void {
		this.editorAgentId = null;
		this.knowledgeOpen = false;
		this.tasksOpen = false;
		this.alertCall = null;
		this.callLogOpen = true;
	}

	/** "Open call" of an urgent alert: the call log at that call, of whichever agent it is. */
	openAlertCall(alert: LiveCallAlert): void {
		this.editorAgentId = null;
		this.knowledgeOpen = false;
		this.tasksOpen = false;
		this.alertCall = alert;
		this.callLogOpen = true;
	}

	closeCallLog(): void {
		this.callLogOpen = false;
		this.alertCall = null;
		this.#hooks.focus('[aria-label="Call log"]');
	}

	closeSidePanels(): void {
		this.editorAgentId = null;
		this.knowledgeOpen = false;
		this.tasksOpen = false;
		this.callLogOpen = false;
	}

	// ---- Shared dialog ----

	openLayoutDialog(mode: LayoutDialogMode, agentId: string | null = this.selectedAgent?.id ?? null): void {
		if (mode === 'delete') this.deleteTarget = agentId;
		this.#hooks.closeNavigation();
		this.#hooks.hideDropdowns();
		this.dialogMode = mode;
		if (mode === 'files' && this.selectedAgent) this.#hooks.loadSharedFiles(this.selectedAgent.id);
	}

	closeLayoutDialog(): void {
		this.dialogMode = null;
	}

	// ---- Toasts ----

	showToast(text: string): void {
		this.toastText = text;
		this.toastKey += 1;
		if (this.#toastTimer !== undefined) clearTimeout(this.#toastTimer);
		this.#toastTimer = setTimeout(() => this.dismissToast(), TOAST_DURATION);
	}

	dismissToast(): void {
		this.toastText = '';
		if (this.#toastTimer !== undefined) clearTimeout(this.#toastTimer);
		this.#toastTimer = undefined;
	}

	/** The last assistant message of the agent's loaded conversation, for the sidebar. */
	previewOf(agentId: string): string {
		const messages = this.chatViews[agentId] ?? [];
		for (let index = messages.length - 1; index >= 0; index -= 1) {
			const message = messages[index];
			if (message.role === 'assistant' && message.text) return message.text;
		}
		return 'Edit agent configuration';
	}

	destroy(): void {
		this.ready = false;
		this.#cancelSave();
		if (this.#toastTimer !== undefined) clearTimeout(this.#toastTimer);
		this.#toastTimer = undefined;
	}
}
