import { afterEach, describe, expect, it, vi } from 'vitest';
import { flushSync } from 'svelte';
import { defaultPhoneSettings } from '$lib/data/phone';
import { createDashboardRepository } from '$lib/data/repository';
import { validateWorkspace, type WorkspaceDocument } from '$lib/data/workspace';
import { ChatState } from '../chat/chat-state.svelte';
import type { ChatMessage } from '../chat/types';
import { FakeBackend } from '../testing/fake-backend';
import { agent, workspace } from '../testing/fixtures';
import { recordingHooks } from '../testing/workspace-hooks';
import { WorkspaceState } from '../workspace-state.svelte';
import {
	CLEAR_FAILED,
	CONVERSATION_CLEARED,
	conversationText,
	EditorOperations,
	EXPORT_FAILED,
	EXPORT_FILE_NAME,
	NOTHING_TO_EXPORT
} from './editor-operations';

const ava = agent('agent-ava', { name: 'Ava' });
const bo = agent('agent-bo', { name: 'Bo' });

function setup({
	narrow = false,
	clear = (): Response | Promise<Response> => new Response(null, { status: 204 }),
	agents = [ava, bo]
} = {}) {
	const backend = new FakeBackend({ workspace: workspace(agents), product: { version: 2 } });
	backend.routes.set('/app/chat?agent=agent-ava', clear);
	const repository = createDashboardRepository(backend.snapshot(), backend.request);
	const hooks = recordingHooks();
	const state = new WorkspaceState({ repository, document: repository.read('workspace', validateWorkspace), hooks });
	const stopVoicePreview = vi.fn();
	const chat = new ChatState({
		request: backend.request,
		repository,
		workspace: state,
		navigate: vi.fn(),
		debug: () => false,
		calendarConnected: () => false,
		narrow: () => narrow,
		stopVoicePreview
	});
	const saveBytesToFile = vi.fn(async (_name: string, _bytes: Uint8Array, _type: string) => true);
	const toast = vi.spyOn(state, 'showToast');
	const operations = new EditorOperations({
		request: backend.request,
		saveBytesToFile,
		repository,
		workspace: state,
		chat,
		narrow: () => narrow,
		stopVoicePreview
	});
	return { backend, repository, state, chat, operations, saveBytesToFile, toast, stopVoicePreview, hooks };
}

const conversation: ChatMessage[] = [
	{ id: 'j1:user', role: 'user', text: 'When are you open?' },
	{ id: 'j1:assistant', role: 'assistant', text: 'From 8 to 6.' }
];

afterEach(() => vi.useRealTimers());

describe('the conversation as text', () => {
	it('is "You" and the agent’s name, an empty line between messages, no line feed at the end', () => {
		expect(conversationText(conversation, 'Ava')).toBe('You: When are you open?\n\nAva: From 8 to 6.');
		expect(conversationText([], 'Ava')).toBe('');
	});

	it('gives a message that only asks a question its question', () => {
		const asked: ChatMessage = { id: 'j2:assistant', role: 'assistant', text: '', question: { question: 'Which day?', choices: ['Monday'] } };
		expect(conversationText([...conversation, asked], 'Ava')).toBe('You: When are you open?\n\nAva: From 8 to 6.\n\nAva: Which day?');
	});
});

describe('exporting the conversation', () => {
	it('saves the edited agent’s conversation, else the selected agent’s, as UTF-8 text', async () => {
		const { state, operations, saveBytesToFile } = setup();
		state.chatViews = { 'agent-ava': conversation, 'agent-bo': [{ role: 'user', text: 'Grüße' }] };
		await operations.exportConversation();
		expect(saveBytesToFile).toHaveBeenLastCalledWith(EXPORT_FILE_NAME, expect.anything(), 'text/plain');
		expect(new TextDecoder().decode(saveBytesToFile.mock.lastCall![1])).toBe('You: When are you open?\n\nAva: From 8 to 6.');
		state.openAgentEditor('agent-bo');
		await operations.exportConversation();
		expect(new TextDecoder().decode(saveBytesToFile.mock.lastCall![1])).toBe('You: Grüße');
	});

	it('says when there is nothing to export, and when saving fails; a cancelled dialog says nothing', async () => {
		const { state, operations, saveBytesToFile, toast } = setup();
		await operations.exportConversation();
		expect(saveBytesToFile).not.toHaveBeenCalled();
		expect(toast).toHaveBeenLastCalledWith(NOTHING_TO_EXPORT);
		state.chatViews = { 'agent-ava': conversation };
		saveBytesToFile.mockResolvedValueOnce(false);
		toast.mockClear();
		await operations.exportConversation();
		expect(toast).not.toHaveBeenCalled();
		saveBytesToFile.mockRejectedValueOnce(new Error('Failed to write the file: disk full'));
		await operations.exportConversation();
		expect(toast).toHaveBeenLastCalledWith(EXPORT_FAILED);
	});
});

describe('clearing the conversation', () => {
	it('deletes it on the server, empties the view and the chat’s waiting state; a wide window keeps the editor', async () => {
		const { state, chat, backend, operations, toast, stopVoicePreview } = setup();
		state.chatViews = { 'agent-ava': conversation };
		chat.working = true;
		chat.runningJobId = 'j1';
		state.openAgentEditor('agent-ava');
		await operations.clearConversation();
		expect(backend.calls.at(-1)).toMatchObject({ method: 'DELETE', path: '/app/chat?agent=agent-ava' });
		expect(state.chatViews['agent-ava']).toEqual([]);
		expect(chat.working).toBe(false);
		expect(chat.runningJobId).toBe('');
		expect(state.editorAgentId).toBe('agent-ava');
		expect(stopVoicePreview).not.toHaveBeenCalled();
		expect(toast).toHaveBeenLastCalledWith(CONVERSATION_CLEARED);
	});

	it('on a narrow window stops the preview and closes the editor without moving the focus', async () => {
		const { state, operations, stopVoicePreview, hooks } = setup({ narrow: true });
		state.openAgentEditor('agent-ava');
		await operations.clearConversation();
		expect(state.editorAgentId).toBeNull();
		expect(stopVoicePreview).toHaveBeenCalledOnce();
		expect(hooks.focus).not.toHaveBeenCalled();
	});

	it.each([
		{ name: 'a refusal', clear: () => Response.json({ message: 'Busy.' }, { status: 503 }) },
		{
			name: 'no answer',
			clear: (): Response => {
				throw new TypeError('Failed to fetch');
			}
		}
	])('after $name says so and changes nothing', async ({ clear }) => {
		const { state, chat, operations, toast } = setup({ narrow: true, clear });
		state.chatViews = { 'agent-ava': conversation };
		chat.working = true;
		state.openAgentEditor('agent-ava');
		await operations.clearConversation();
		expect(toast).toHaveBeenLastCalledWith(CLEAR_FAILED);
		expect(state.chatViews['agent-ava']).toEqual(conversation);
		expect(chat.working).toBe(true);
		expect(state.editorAgentId).toBe('agent-ava');
	});

	it('does nothing without agents', async () => {
		const { backend, operations, saveBytesToFile, toast } = setup({ agents: [] });
		await operations.clearConversation();
		await operations.exportConversation();
		expect(backend.calls).toEqual([]);
		expect(saveBytesToFile).not.toHaveBeenCalled();
		expect(toast).not.toHaveBeenCalled();
	});
});

describe('after earlier phone settings were assigned', () => {
	it('takes the stored agents and does not write them back', async () => {
		vi.useFakeTimers();
		const { backend, state, operations } = setup();
		state.ready = true;
		const stop = state.startAutosave();
		const assigned = workspace([{ ...ava, phone: { ...structuredClone(defaultPhoneSettings), carrier: 'BT' } }, bo]);
		backend.documents.set('workspace', { value: assigned, version: 5 });
		backend.documents.set('product', { value: { version: 2, updated: true }, version: 9 });
		await operations.refreshAfterMigration();
		flushSync();
		expect(state.agents[0].phone?.carrier).toBe('BT');
		expect(backend.calls.filter((call) => call.method === 'GET').map((call) => call.path)).toEqual(['/app/data/workspace', '/app/data/product']);
		await vi.advanceTimersByTimeAsync(1000);
		expect(backend.puts()).toEqual([]);
		// The next edit saves on top of the version the refresh took.
		state.openAgentEditor('agent-bo');
		state.updateEditedAgent({ name: 'Bob' });
		flushSync();
		await vi.advanceTimersByTimeAsync(450);
		expect(backend.puts('workspace')).toHaveLength(1);
		expect((backend.documents.get('workspace')!.value as WorkspaceDocument).agents[0].phone?.carrier).toBe('BT');
		stop();
	});
});
