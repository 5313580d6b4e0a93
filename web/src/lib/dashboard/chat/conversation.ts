// Pure rules of the chat: the messages made from the backend's jobs, the job that runs,
// the error line, intents with their labels, and the attachment checks of a send.
import { maxAttachmentsPerMessage, maxFileBytes, maxMessageBytes } from '$lib/data/files';
import type { ChatIntentContext, ChatIntentKind, ChatJob, ChatMessage, FileRecord } from './types';

export const CONVERSATION_LOAD_FAILED = 'Conversation could not be loaded.';
export const LAST_JOB_FAILED = 'Request failed. Please try again.';
export const SEND_FAILED = 'Message could not be sent.';
export const UPLOAD_FAILED = 'Attachment could not be uploaded.';
export const STOP_FAILED = 'Unable to stop the response.';
export const FILES_ONLY_TEXT = 'Please review the attached files.';
export const TOO_MANY_FILES = `Attach at most ${maxAttachmentsPerMessage} files per message.`;
export const BAD_FILE_SIZE = 'Choose non-empty files up to 10 MiB.';
export const TOO_LARGE_IN_ALL = 'Attachments must total 20 MiB or less per message.';
export const CALENDAR_CHECK_FAILED = 'Calendar status could not be checked. Please try again.';

export const userMessageSuffix = '-user';
export const assistantMessageSuffix = '-assistant';

/** The chat's messages for the backend's jobs, oldest first. */
export function buildChatMessages(jobs: readonly ChatJob[]): ChatMessage[] {
	const messages: ChatMessage[] = [];
	for (const job of jobs) {
		if (!job.id.startsWith('recurring-')) {
			messages.push({
				id: job.id + userMessageSuffix,
				role: 'user',
				text: job.input,
				attachments: (job.files ?? []).map((file) => file.id)
			});
		}
		const completed = job.status === 'completed';
		if ((job.output ?? '') !== '' || (job.question && completed)) {
			messages.push({
				id: job.id + assistantMessageSuffix,
				role: 'assistant',
				text: job.output ?? '',
				...(job.sources && { sources: job.sources }),
				...(job.taskId && { taskId: job.taskId }),
				...(job.question && completed && { question: job.question })
			});
		}
	}
	return messages;
}

/** The id of the first job still queued or running, else "". */
export function findRunningJobId(jobs: readonly ChatJob[]): string {
	return jobs.find((job) => job.status === 'queued' || job.status === 'running')?.id ?? '';
}

/** The error line a conversation shows: the last job's failure, else nothing. */
export function lastJobError(jobs: readonly ChatJob[]): string {
	const last = jobs.at(-1);
	if (last?.status !== 'failed') return '';
	return last.error || LAST_JOB_FAILED;
}

/** The job a message belongs to. */
export function jobIdOf(message: ChatMessage): string {
	const suffix = message.role === 'user' ? userMessageSuffix : assistantMessageSuffix;
	return message.id.endsWith(suffix) ? message.id.slice(0, -suffix.length) : message.id;
}

/** Whether a user message still waits for its answer (the job's proposals then follow it). */
export function awaitsAnswer(messages: readonly ChatMessage[], index: number): boolean {
	const message = messages[index];
	if (message.role !== 'user') return false;
	const next = messages[index + 1];
	return next?.role !== 'assistant' || jobIdOf(next) !== jobIdOf(message);
}

/** Jobs that are well-formed enough to show; anything else in the answer is left out. */
export function readChatJobs(value: unknown): ChatJob[] | null {
	if (!Array.isArray(value)) return null;
	return value.filter(
		(job): job is ChatJob =>
			typeof job === 'object' &&
			job !== null &&
			typeof (job as ChatJob).id === 'string' &&
			typeof (job as ChatJob).input === 'string' &&
			typeof (job as ChatJob).status === 'string'
	);
}

interface IntentItem {
	id: string;
	title?: string;
}

/** The composer context an intent of this kind starts. */
export function intentContext(kind: ChatIntentKind, agentId: string, item?: IntentItem): ChatIntentContext {
	if (kind === 'task') {
		return {
			agentId,
			intent: item ? { type: 'recurring', taskId: item.id } : { type: 'recurring' },
			...(item?.title !== undefined && { taskName: item.title })
		};
	}
	if (kind === 'knowledge') {
		return {
			agentId,
			intent: item ? { type: 'knowledge', memoryId: item.id } : { type: 'knowledge' },
			...(item?.title !== undefined && { memoryTitle: item.title })
		};
	}
	return { agentId, intent: { type: kind } };
}

export const defaultPlaceholder = 'Hi, what do you need today?';

/** The label of the composer's context chip and the composer's placeholder. */
export function contextText(context: ChatIntentContext | null): { label: string; placeholder: string } {
	if (!context) return { label: '', placeholder: defaultPlaceholder };
	const { intent } = context;
	switch (intent.type) {
		case 'agent':
			return {
				label: 'Edit agent',
				placeholder:
					'What would you like to change—profile, phone connection, phone preferences, call settings, or business tools?'
			};
		case 'knowledge':
			return intent.memoryId
				? {
						label: `Edit knowledge · ${context.memoryTitle ?? ''}`,
						placeholder: 'What would you like to change about this knowledge?'
					}
				: { label: 'Edit knowledge', placeholder: 'What knowledge should I add, edit, or delete?' };
		case 'contacts':
			return { label: 'Add contact', placeholder: 'Which contact should I add, edit, or delete?' };
		case 'calendar':
			return { label: 'Edit calendar', placeholder: 'What calendar event should I add, edit, or delete?' };
		case 'recurring':
			return intent.taskId
				? {
						label: `Edit task · ${context.taskName ?? ''}`,
						placeholder: 'What would you like to change about this task?'
					}
				: { label: 'Add task', placeholder: 'What should I do? For example, call five plumbers for quotes.' };
	}
}

interface SizedFile {
	size: number;
}

/** The first attachment rule a send breaks, in the order they are checked; null when none. */
export function attachmentError(attached: readonly SizedFile[], mentioned: readonly FileRecord[]): string | null {
	if (attached.length + mentioned.length > maxAttachmentsPerMessage) return TOO_MANY_FILES;
	if (attached.some((file) => file.size <= 0 || file.size > maxFileBytes)) return BAD_FILE_SIZE;
	const total = [...attached, ...mentioned].reduce((sum, file) => sum + (Number(file.size) || 0), 0);
	if (total > maxMessageBytes) return TOO_LARGE_IN_ALL;
	return null;
}
