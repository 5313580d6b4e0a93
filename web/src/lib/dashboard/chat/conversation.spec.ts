import { describe, expect, it } from 'vitest';
import {
	attachmentError,
	awaitsAnswer,
	BAD_FILE_SIZE,
	buildChatMessages,
	contextText,
	defaultPlaceholder,
	findRunningJobId,
	intentContext,
	LAST_JOB_FAILED,
	lastJobError,
	readChatJobs,
	TOO_LARGE_IN_ALL,
	TOO_MANY_FILES
} from './conversation';
import type { ChatJob } from './types';

const MiB = 1024 * 1024;
const question = { question: 'Which day?', choices: ['Mon', 'Tue'] };

describe('buildChatMessages', () => {
	it('makes a user message and, for a reply, an assistant message after it', () => {
		const jobs: ChatJob[] = [
			{ id: 'a', input: 'Hi', output: 'Hello', sources: ['https://x.example'], taskId: 't1', status: 'completed', files: [{ id: 'f1', name: 'a.pdf', size: 3, status: 'ready' }] },
			{ id: 'b', input: 'More', status: 'running' }
		];
		expect(buildChatMessages(jobs)).toEqual([
			{ id: 'a-user', role: 'user', text: 'Hi', attachments: ['f1'] },
			{ id: 'a-assistant', role: 'assistant', text: 'Hello', sources: ['https://x.example'], taskId: 't1' },
			{ id: 'b-user', role: 'user', text: 'More', attachments: [] }
		]);
	});

	it('shows only the reply of a recurring run', () => {
		expect(buildChatMessages([{ id: 'recurring-1', input: '', output: 'Weekly summary', status: 'completed' }])).toEqual([
			{ id: 'recurring-1-assistant', role: 'assistant', text: 'Weekly summary' }
		]);
	});

	it('shows a question only once its job has completed, with or without text', () => {
		const [, completed] = buildChatMessages([{ id: 'q', input: 'x', question, status: 'completed' }]);
		expect(completed).toEqual({ id: 'q-assistant', role: 'assistant', text: '', question });
		expect(buildChatMessages([{ id: 'q', input: 'x', question, status: 'running' }])).toHaveLength(1);
		const [, partial] = buildChatMessages([{ id: 'q', input: 'x', output: 'Thinking', question, status: 'running' }]);
		expect(partial).toEqual({ id: 'q-assistant', role: 'assistant', text: 'Thinking' });
	});

	it('knows which user messages still wait for their answer', () => {
		const messages = buildChatMessages([
			{ id: 'a', input: 'Hi', output: 'Hello', status: 'completed' },
			{ id: 'b', input: 'Again', status: 'queued' }
		]);
		expect(messages.map((_, index) => awaitsAnswer(messages, index))).toEqual([false, false, true]);
	});
});

describe('running job and error line', () => {
	it.each([
		{ statuses: ['completed', 'queued', 'running'], running: '1', error: '' },
		{ statuses: ['completed', 'completed'], running: '', error: '' },
		{ statuses: ['failed', 'completed'], running: '', error: '' },
		{ statuses: ['completed', 'failed'], running: '', error: LAST_JOB_FAILED },
		{ statuses: [], running: '', error: '' }
	])('$statuses', ({ statuses, running, error }) => {
		const jobs = statuses.map((status, index) => ({ id: String(index), input: '', status }) as ChatJob);
		expect(findRunningJobId(jobs)).toBe(running);
		expect(lastJobError(jobs)).toBe(error);
	});

	it('shows the failed job’s own text', () => {
		expect(lastJobError([{ id: 'x', input: '', status: 'failed', error: 'No credit left.' }])).toBe('No credit left.');
	});

	it('reads only well-formed jobs from an answer', () => {
		expect(readChatJobs({})).toBeNull();
		expect(readChatJobs([{ id: 'a', input: 'x', status: 'queued' }, null, { id: 3 }, 'x'])).toEqual([
			{ id: 'a', input: 'x', status: 'queued' }
		]);
	});
});

describe('intents', () => {
	it.each([
		{ kind: 'agent', item: undefined, label: 'Edit agent', intent: { type: 'agent' } },
		{ kind: 'contacts', item: undefined, label: 'Add contact', intent: { type: 'contacts' } },
		{ kind: 'calendar', item: undefined, label: 'Edit calendar', intent: { type: 'calendar' } },
		{ kind: 'knowledge', item: undefined, label: 'Edit knowledge', intent: { type: 'knowledge' } },
		{ kind: 'knowledge', item: { id: 'm1', title: 'Hours' }, label: 'Edit knowledge · Hours', intent: { type: 'knowledge', memoryId: 'm1' } },
		{ kind: 'task', item: undefined, label: 'Add task', intent: { type: 'recurring' } },
		{ kind: 'task', item: { id: 't1', title: 'Weekly' }, label: 'Edit task · Weekly', intent: { type: 'recurring', taskId: 't1' } }
	] as const)('$kind $item', ({ kind, item, label, intent }) => {
		const context = intentContext(kind, 'agent-1', item);
		expect(context.agentId).toBe('agent-1');
		expect(context.intent).toEqual(intent);
		expect(contextText(context).label).toBe(label);
		expect(contextText(context).placeholder).not.toBe(defaultPlaceholder);
	});

	it('has the plain placeholder without a context', () => {
		expect(contextText(null)).toEqual({ label: '', placeholder: 'Hi, what do you need today?' });
	});
});

describe('attachmentError', () => {
	const file = (size: number) => ({ size });
	const record = (size: number) => ({ id: String(size), name: 'x.pdf', size, status: 'ready' });
	it.each([
		{ name: 'nothing', attached: [], mentioned: [], error: null },
		{ name: '8 files', attached: Array(4).fill(file(1)), mentioned: Array(4).fill(record(1)), error: null },
		{ name: '8 mentioned and 1 attached', attached: [file(1)], mentioned: Array(8).fill(record(1)), error: TOO_MANY_FILES },
		{ name: 'an empty file', attached: [file(0)], mentioned: [], error: BAD_FILE_SIZE },
		{ name: 'a file of exactly 10 MiB', attached: [file(10 * MiB)], mentioned: [], error: null },
		{ name: 'a file over 10 MiB', attached: [file(10 * MiB + 1)], mentioned: [], error: BAD_FILE_SIZE },
		{ name: 'a large mentioned file', attached: [], mentioned: [record(15 * MiB)], error: null },
		{ name: 'over 20 MiB in all', attached: [file(10 * MiB)], mentioned: [record(10 * MiB + 1)], error: TOO_LARGE_IN_ALL },
		{ name: 'too many before too large', attached: Array(9).fill(file(11 * MiB)), mentioned: [], error: TOO_MANY_FILES }
	])('$name', ({ attached, mentioned, error }) => expect(attachmentError(attached, mentioned)).toBe(error));
});
