// The agent chat's state and operations. The layout owns one instance for the page's life:
// it loads conversations, follows the running job's stream, sends and stops messages, and
// keeps the composer's text, files and intent between agent switches.
import { tick, untrack } from 'svelte';
import type { DashboardRepository } from '$lib/data/repository';
import { isImageFile } from '$lib/data/files';
import { validateWorkspace, type Agent, type WorkspaceDocument } from '$lib/data/workspace';
import {
	attachmentError,
	buildChatMessages,
	CALENDAR_CHECK_FAILED,
	CONVERSATION_LOAD_FAILED,
	FILES_ONLY_TEXT,
	findRunningJobId,
	intentContext,
	lastJobError,
	readChatJobs,
	SEND_FAILED,
	STOP_FAILED,
	UPLOAD_FAILED
} from './conversation';
import { failureText, refusalMessage } from '../failure';
import { followChatJob, JobStreamError } from './job-stream';
import type { ChatIntentContext, ChatIntentKind, ChatMessage, FileRecord } from './types';

export const FOLLOWED_DELAY = 500;
export const IDLE_DELAY = 5000;
export const APPLIED_CONFLICT =
	'An approved change reached this workspace while you have unsaved edits. Reload to see it; your unsaved edits cannot be saved over it.';

type Request = (target: string, options?: RequestInit) => Promise<Response>;

/** What the chat reads and changes of the layout's workspace state. */
export interface ChatWorkspace {
	chatViews: Record<string, ChatMessage[] | { role: string; text?: string }[]>;
	activeAgentId: string;
	readonly selectedAgent: Agent | null;
	agents: Agent[];
	baseline: string;
	hasUnsavedChanges(): boolean;
	workspaceDocumentFromState(): WorkspaceDocument;
	showToast(text: string): void;
	closeSidePanels(): void;
}

export interface ChatHost {
	request: Request;
	repository: Pick<DashboardRepository, 'flush' | 'refresh' | 'read' | 'snapshot'>;
	workspace: ChatWorkspace;
	navigate(path: string): unknown;
	/** The path is /app/assistants and the page parameter debug is "true". */
	debug(): boolean;
	/** The product document says the calendar is connected. */
	calendarConnected(): boolean;
	narrow(): boolean;
	stopVoicePreview(): void;
	/** Reloads the open knowledge panel, when there is one. */
	refreshKnowledge?(): Promise<void>;
	/** True while dictation opens the microphone, records or transcribes. */
	dictationBusy?(): boolean;
	/** Resizes the composer to its text and, when asked, focuses it. */
	composerChanged?(focus: boolean): void;
}

/** A device file waiting in the composer to be uploaded with the next message. */
export interface AttachedFile {
	file: File;
	name: string;
}

/** Uploads one attached file under a new id; the id is answered once the backend has it. */
export async function uploadAttachment(
	request: Request,
	attachment: AttachedFile,
	agentId: string,
	shareWithCalls: boolean
): Promise<string> {
	const id = crypto.randomUUID();
	const headers: Record<string, string> = {
		'x-file-name': encodeURIComponent(attachment.name),
		'x-agent-id': agentId
	};
	if (!isImageFile(attachment.name)) headers['x-share-with-calls'] = String(shareWithCalls);
	const response = await request(`/app/files/${encodeURIComponent(id)}`, {
		method: 'PUT',
		headers,
		body: attachment.file
	});
	if (!response.ok) throw new Error(UPLOAD_FAILED);
	return id;
}

export class ChatState {
	fileRecords = $state<Record<string, FileRecord>>({});
	runningJobId = $state('');
	/** The agent whose conversation `runningJobId` was read from. */
	runningAgentId = $state('');
	working = $state(false);
	sending = $state(false);
	errorLine = $state('');
	progress = $state.raw<{ jobId: string; description: string } | null>(null);

	composerText = $state('');
	composerContext = $state.raw<ChatIntentContext | null>(null);
	attachedFiles = $state.raw<AttachedFile[]>([]);
	mentionedFiles = $state.raw<FileRecord[]>([]);
	shareWithCalls = $state(false);

	/** The voice test sentence and speed, one pair for the whole chat. */
	previewSentence = $state('');
	previewSpeed = $state('1');

	#host: ChatHost;
	/** Per agent: the number of the newest load whose answer was applied. */
	#loads = new Map<string, { started: number; applied: number }>();

	constructor(host: ChatHost) {
		this.#host = host;
	}

	get #selectedId(): string {
		return this.#host.workspace.selectedAgent?.id ?? '';
	}

	messagesOf(agentId: string): ChatMessage[] {
		return (this.#host.workspace.chatViews[agentId] ?? []) as ChatMessage[];
	}

	/** Loads an agent's conversation; an answer older than one already applied is dropped. */
	async loadConversation(agentId: string): Promise<void> {
		const counter = this.#loads.get(agentId) ?? { started: 0, applied: 0 };
		this.#loads.set(agentId, counter);
		const number = ++counter.started;
		const response = await this.#host.request(`/app/chat?agent=${encodeURIComponent(agentId)}`);
		if (!response.ok) throw new Error(CONVERSATION_LOAD_FAILED);
		let jobs;
		try {
			jobs = readChatJobs(await response.json());
		} catch {
			jobs = null;
		}
		if (!jobs) throw new Error(CONVERSATION_LOAD_FAILED);
		if (number < counter.applied) return;
		counter.applied = number;

		const records = { ...this.fileRecords };
		for (const job of jobs) for (const file of job.files ?? []) records[file.id] = file;
		this.fileRecords = records;
		this.#host.workspace.chatViews[agentId] = buildChatMessages(jobs);
		if (agentId !== this.#selectedId) return;
		this.runningJobId = findRunningJobId(jobs);
		this.runningAgentId = agentId;
		this.working = this.runningJobId !== '' || this.sending;
		this.errorLine = lastJobError(jobs);
	}

	/**
	 * One follow loop: load, follow the running job's stream when there is one, and go again
	 * 500 ms (following) or 5 s (idle) later. Answers the function that cancels it.
	 */
	startFollowLoop(agentId: string, runningJobId: string, debug: boolean): () => void {
		const controller = new AbortController();
		let timer: ReturnType<typeof setTimeout> | undefined;
		let after = 0;
		const pass = async () => {
			try {
				await this.loadConversation(agentId);
				if (runningJobId !== '' && !controller.signal.aborted) {
					after = await followChatJob(
						this.#host.request,
						runningJobId,
						after,
						controller.signal,
						() => this.loadConversation(agentId),
						debug ? (description) => (this.progress = { jobId: runningJobId, description }) : undefined
					);
				}
			} catch (error) {
				// Quiet: the next pass tries again, after the last event seen.
				if (error instanceof JobStreamError) after = error.lastId;
			}
			if (controller.signal.aborted) return;
			timer = setTimeout(() => void pass(), runningJobId !== '' ? FOLLOWED_DELAY : IDLE_DELAY);
		};
		untrack(() => void pass());
		return () => {
			controller.abort();
			clearTimeout(timer);
		};
	}

	/** Sends the composer's message, or a choice from a choice card. */
	async sendChatMessage(event?: Event, choice?: string): Promise<void> {
		event?.preventDefault();
		const typed = choice === undefined;
		const text = typed ? this.composerText : choice;
		const attached = typed ? this.attachedFiles : [];
		const mentioned = typed ? this.mentionedFiles : [];
		const share = typed && this.shareWithCalls;
		const agentId = this.#selectedId;
		if (text.trim() === '' && attached.length === 0 && mentioned.length === 0) return;
		if (agentId === '' || this.working || this.sending || this.#host.dictationBusy?.()) return;
		const context = typed && this.composerContext?.agentId === agentId ? this.composerContext : null;
		const body = text.trim() === '' ? FILES_ONLY_TEXT : text.trim();

		this.working = true;
		this.sending = true;
		this.errorLine = '';
		let composerCleared = false;
		let documentsUploaded = false;
		try {
			const problem = attachmentError(
				attached.map((item) => item.file),
				mentioned
			);
			if (problem) throw new Error(problem);
			await this.#host.repository.flush();
			const fileIds = mentioned.map((file) => file.id);
			for (const item of attached) {
				try {
					fileIds.push(await uploadAttachment(this.#host.request, item, agentId, share));
					if (!isImageFile(item.name)) documentsUploaded = true;
				} catch {
					throw new Error(UPLOAD_FAILED);
				}
			}

			let response: Response;
			try {
				response = await this.#host.request('/app/chat', {
					method: 'POST',
					headers: { 'Content-Type': 'application/json' },
					body: JSON.stringify({
						id: crypto.randomUUID(),
						agentId,
						text: body,
						fileIds,
						...(this.#host.debug() && { debug: true }),
						...(context && { intent: context.intent })
					})
				});
			} catch {
				throw new Error(SEND_FAILED);
			}
			if (!response.ok) throw new Error(await refusalMessage(response, SEND_FAILED));

			if (typed) {
				if (this.composerText === text) this.composerText = '';
				this.attachedFiles = this.attachedFiles.filter((item) => !attached.includes(item));
				const sentIds = new Set(mentioned.map((file) => file.id));
				this.mentionedFiles = this.mentionedFiles.filter((file) => !sentIds.has(file.id));
				if (!this.attachedFiles.some((item) => !isImageFile(item.name))) this.shareWithCalls = false;
				if (context && this.composerContext === context) this.composerContext = null;
				this.#host.composerChanged?.(false);
			}
			composerCleared = true;
			try {
				await this.loadConversation(agentId);
			} catch {
				throw new Error(CONVERSATION_LOAD_FAILED);
			}
			// A job that ended before this load leaves no running job: working ends here.
			if (agentId === this.#selectedId) this.working = this.runningJobId !== '';
		} catch (error) {
			this.errorLine = failureText(error, composerCleared ? CONVERSATION_LOAD_FAILED : SEND_FAILED);
			this.working = false;
		} finally {
			this.sending = false;
			// The service added each document to the library: hold its new version.
			if (documentsUploaded) void this.#refreshLibrary();
		}
	}

	/** Loads `memories` and the open knowledge panel again; a failure stays silent. */
	async #refreshLibrary(): Promise<void> {
		try {
			await this.#host.repository.refresh('memories');
			await this.#host.refreshKnowledge?.();
		} catch {
			// Quiet: the held list stays as it was until the next refresh.
		}
	}

	async stopChatJob(): Promise<void> {
		const jobId = this.runningJobId;
		if (jobId === '') return;
		let response: Response;
		try {
			response = await this.#host.request(`/app/chat/${encodeURIComponent(jobId)}`, { method: 'DELETE' });
		} catch {
			this.errorLine = STOP_FAILED;
			return;
		}
		if (!response.ok) {
			this.errorLine = STOP_FAILED;
			return;
		}
		const agentId = this.#selectedId;
		if (agentId !== '') await this.loadConversation(agentId).catch(() => {});
	}

	/**
	 * After an approved action was applied: refresh every document without local edits, the
	 * knowledge panel and the conversation. Unsaved workspace edits are kept; when the
	 * approved change touched the workspace too, the user is told that they conflict.
	 * Any failure rejects, so the caller can try again.
	 */
	async refreshAfterAppliedAction(): Promise<void> {
		const { repository, workspace } = this.#host;
		const edited = workspace.hasUnsavedChanges();
		const heldVersion = repository.snapshot().workspace.version;
		if (!edited) await repository.refresh('workspace');
		for (const key of ['contacts', 'recurring', 'memories'] as const) await repository.refresh(key);
		await this.#host.refreshKnowledge?.();
		const agentId = this.#selectedId;
		if (agentId !== '') await this.loadConversation(agentId);

		if (edited) {
			if (await this.#workspaceChangedOnServer()) workspace.showToast(APPLIED_CONFLICT);
			return;
		}
		if (workspace.hasUnsavedChanges()) {
			// Edits made while the documents were reloading stay; replacing the agents now
			// would drop them. Say so when the approved change reached the workspace.
			if (repository.snapshot().workspace.version !== heldVersion) workspace.showToast(APPLIED_CONFLICT);
			return;
		}
		const stored = repository.read('workspace', validateWorkspace);
		if (stored) {
			workspace.agents = stored.agents.map((agent) => ({ ...agent }));
			workspace.baseline = JSON.stringify(workspace.workspaceDocumentFromState());
		}
	}

	async #workspaceChangedOnServer(): Promise<boolean> {
		const held = this.#host.repository.snapshot().workspace.version;
		const response = await this.#host.request('/app/data/workspace');
		if (!response.ok) throw new Error('Data could not be refreshed.');
		const { version } = (await response.json()) as { version?: unknown };
		return version !== held;
	}

	async startChatIntent(
		kind: ChatIntentKind,
		item?: { id: string; title?: string },
		agentId: string = this.#selectedId
	): Promise<void> {
		if (!agentId) return;
		if (kind === 'calendar') {
			let connected: unknown;
			try {
				const response = await this.#host.request('/app/connectors/calendar');
				if (!response.ok) throw new Error(CALENDAR_CHECK_FAILED);
				connected = ((await response.json()) as { connected?: unknown } | null)?.connected;
			} catch {
				this.#host.workspace.showToast(CALENDAR_CHECK_FAILED);
				return;
			}
			if (connected !== true || !this.#host.calendarConnected()) {
				await this.#host.navigate('/app/settings?tab=connectors');
				return;
			}
		}
		this.#host.workspace.activeAgentId = agentId;
		this.errorLine = '';
		this.composerContext = intentContext(kind, agentId, item);
		if (this.#host.narrow()) {
			this.#host.stopVoicePreview();
			this.#host.workspace.closeSidePanels();
		}
		await tick();
		this.#host.composerChanged?.(true);
	}

	clearChatIntent(): void {
		this.composerContext = null;
		this.#host.composerChanged?.(true);
	}

	async answerChatChoice(agentId: string, answer: string): Promise<void> {
		if (agentId !== this.#selectedId || this.composerContext !== null) return;
		await this.sendChatMessage(undefined, answer);
	}

	/** selectAgent: the composer starts empty for the next agent. */
	resetComposer(): void {
		this.composerText = '';
		this.composerContext = null;
		this.attachedFiles = [];
		this.mentionedFiles = [];
		this.shareWithCalls = false;
	}

	/** After the conversation was cleared on the backend. */
	clearConversationView(agentId: string): void {
		this.#host.workspace.chatViews[agentId] = [];
		this.working = false;
		this.runningJobId = '';
	}
}
