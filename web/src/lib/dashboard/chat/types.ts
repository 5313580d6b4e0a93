// The records of the agent chat as the backend answers them, and the chat's own view model.

/** A file attached to a message or shared with an agent. */
export interface FileRecord {
	id: string;
	name: string;
	size: number;
	/** "queued" while the backend processes it, "failed" when that failed; anything else is ready. */
	status: string;
	error?: string;
}

/** A choice question the agent asks in its reply. */
export interface ChatQuestion {
	question: string;
	choices: string[];
	/** A sentence to try voices with. */
	previewText?: string;
}

export type ChatJobStatus = 'queued' | 'running' | 'completed' | 'failed';

/** One exchange with an agent: the user's message and the agent's answer. */
export interface ChatJob {
	/** Ids that begin with "recurring-" are runs of a recurring task and have no user message. */
	id: string;
	input: string;
	output?: string;
	files?: FileRecord[];
	sources?: string[];
	taskId?: string;
	question?: ChatQuestion;
	status: ChatJobStatus;
	error?: string;
}

export interface ChatMessage {
	id: string;
	role: 'user' | 'assistant';
	text: string;
	/** User messages: ids of the attached files. */
	attachments?: string[];
	sources?: string[];
	taskId?: string;
	question?: ChatQuestion;
}

export type ChatIntentType = 'agent' | 'knowledge' | 'contacts' | 'calendar' | 'recurring';

/** What kind of change the next message asks the agent for. */
export interface ChatIntent {
	type: ChatIntentType;
	/** knowledge: the knowledge item to change. */
	memoryId?: string;
	/** recurring: the recurring task to change. */
	taskId?: string;
}

/** The composer's context while an intent is pending. */
export interface ChatIntentContext {
	agentId: string;
	intent: ChatIntent;
	taskName?: string;
	memoryTitle?: string;
}

/** One frame of a job's event stream, as read off the wire. */
export interface ChatStreamEvent {
	id: number | null;
	data: string | null;
}

/** What starts an intent: the kinds the editor, panels and suggestions offer. */
export type ChatIntentKind = 'agent' | 'knowledge' | 'task' | 'contacts' | 'calendar';
