import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { Agent } from '$lib/data/workspace';
import { ChatState, type ChatHost, type ChatWorkspace } from './chat-state.svelte';
import { FILES_ONLY_TEXT, TOO_MANY_FILES } from './conversation';
import type { ChatJob } from './types';

const agent = { id: 'a1', name: 'Front Desk', voice: 'Male British' } as Agent;

interface Call {
	method: string;
	path: string;
	body?: unknown;
	headers: Headers;
}

/** A backend in one function: answers by method and path, and records every call. */
function fakeBackend(routes: Record<string, (call: Call) => Response | Promise<Response>>) {
	const calls: Call[] = [];
	const request = vi.fn(async (target: string, init: RequestInit = {}) => {
		const method = init.method ?? 'GET';
		const path = target.split('?')[0];
		const call: Call = { method, path: target, headers: new Headers(init.headers), body: typeof init.body === 'string' ? JSON.parse(init.body) : init.body };
		calls.push(call);
		const route = routes[`${method} ${path}`] ?? routes[`${method} ${path.replace(/[^/]+$/, '*')}`];
		if (!route) return new Response('{}', { status: 404 });
		return route(call);
	});
	return { request, calls };
}

const json = (body: unknown, status = 200) => new Response(JSON.stringify(body), { status, headers: { 'Content-Type': 'application/json' } });

function makeChat(routes: Record<string, (call: Call) => Response | Promise<Response>>, overrides: Partial<ChatHost> = {}) {
	const backend = fakeBackend(routes);
	const workspace: ChatWorkspace = $state({
		chatViews: {},
		activeAgentId: agent.id,
		selectedAgent: agent,
		agents: [agent],
		baseline: '',
		hasUnsavedChanges: () => false,
		workspaceDocumentFromState: () => ({ agents: workspace.agents, messages: {}, customVoices: [], active: 'a1', editor: null, model: 'Auto', permission: 'Ask before actions' }),
		showToast: vi.fn(),
		closeSidePanels: vi.fn()
	});
	const repository = { flush: vi.fn(async () => {}), refresh: vi.fn(async (_key: string) => {}), read: vi.fn(() => null), snapshot: vi.fn(() => ({ workspace: { value: null, version: 3 } }) as never) };
	const host: ChatHost = {
		request: backend.request,
		repository,
		workspace,
		navigate: vi.fn(),
		debug: () => false,
		calendarConnected: () => true,
		narrow: () => false,
		stopVoicePreview: vi.fn(),
		...overrides
	};
	return { chat: new ChatState(host), ...backend, workspace, repository, host };
}

let jobs: ChatJob[];
beforeEach(() => {
	jobs = [];
});
afterEach(() => vi.useRealTimers());

const conversationRoute = { 'GET /app/chat': () => json(jobs) };

describe('loadConversation', () => {
	it('fills the view, the file records, the running job and the error line', async () => {
		jobs = [
			{ id: 'j1', input: 'Hi', output: 'Hello', status: 'completed', files: [{ id: 'f1', name: 'a.pdf', size: 3, status: 'ready' }] },
			{ id: 'j2', input: 'Again', status: 'running' }
		];
		const { chat, workspace } = makeChat(conversationRoute);
		await chat.loadConversation('a1');
		expect(chat.messagesOf('a1').map((message) => message.id)).toEqual(['j1-user', 'j1-assistant', 'j2-user']);
		expect(chat.fileRecords.f1.name).toBe('a.pdf');
		expect(chat.runningJobId).toBe('j2');
		expect(chat.working).toBe(true);
		jobs = [{ id: 'j1', input: 'Hi', status: 'failed' }];
		await chat.loadConversation('a1');
		expect(chat.working).toBe(false);
		expect(chat.errorLine).toBe('Request failed. Please try again.');
	});

	it('fills another agent’s view without touching the selected agent’s state', async () => {
		jobs = [{ id: 'x', input: 'Hi', status: 'running' }];
		const { chat, workspace } = makeChat(conversationRoute);
		await chat.loadConversation('other');
		expect(workspace.chatViews.other).toHaveLength(1);
		expect(chat.runningJobId).toBe('');
	});

	it('drops an answer that arrives after a newer one', async () => {
		let release!: () => void;
		const slow = new Promise<void>((resolve) => (release = resolve));
		let first = true;
		const { chat } = makeChat({
			'GET /app/chat': async () => {
				if (first) {
					first = false;
					await slow;
					return json([]);
				}
				return json([{ id: 'new', input: 'Hi', status: 'queued' }]);
			}
		});
		const stale = chat.loadConversation('a1');
		await chat.loadConversation('a1');
		release();
		await stale;
		expect(chat.messagesOf('a1').map((message) => message.id)).toEqual(['new-user']);
		expect(chat.runningJobId).toBe('new');
	});

	it('fails with its own text on a refused answer', async () => {
		const { chat } = makeChat({ 'GET /app/chat': () => json({ message: 'no' }, 500) });
		await expect(chat.loadConversation('a1')).rejects.toThrow('Conversation could not be loaded.');
	});
});

describe('sendChatMessage', () => {
	it('flushes, posts the keys in order with the intent, clears what was sent and reloads', async () => {
		const order: string[] = [];
		const { chat, calls, repository } = makeChat({
			...conversationRoute,
			'POST /app/chat': (call) => {
				order.push('post');
				jobs = [{ id: (call.body as { id: string }).id, input: 'x', status: 'queued' }];
				return new Response(null, { status: 202 });
			}
		});
		repository.flush.mockImplementation(async () => void order.push('flush'));
		await chat.startChatIntent('knowledge', { id: 'm1', title: 'Hours' });
		chat.composerText = '  Update our hours  ';
		chat.mentionedFiles = [{ id: 'f9', name: 'hours.pdf', size: 10, status: 'ready' }];
		await chat.sendChatMessage(new Event('submit'));
		expect(order).toEqual(['flush', 'post']);
		const post = calls.find((call) => call.method === 'POST')!;
		expect(Object.keys(post.body as object)).toEqual(['id', 'agentId', 'text', 'fileIds', 'intent']);
		expect(post.body).toMatchObject({ agentId: 'a1', text: 'Update our hours', fileIds: ['f9'], intent: { type: 'knowledge', memoryId: 'm1' } });
		expect(post.headers.get('Content-Type')).toBe('application/json');
		expect(chat.composerText).toBe('');
		expect(chat.mentionedFiles).toEqual([]);
		expect(chat.composerContext).toBeNull();
		expect(chat.runningJobId).toBe((post.body as { id: string }).id);
		expect(chat.working).toBe(true);
		expect(chat.sending).toBe(false);
	});

	it('keeps text typed while the send was in flight', async () => {
		const { chat } = makeChat({
			...conversationRoute,
			'POST /app/chat': () => {
				chat.composerText = 'Hello and more';
				return new Response(null, { status: 202 });
			}
		});
		chat.composerText = 'Hello';
		await chat.sendChatMessage();
		expect(chat.composerText).toBe('Hello and more');
	});

	it('uploads attached files in order after the mentioned ones, with the share header only for documents', async () => {
		const { chat, calls } = makeChat({ ...conversationRoute, 'PUT /app/files/*': () => new Response(null, { status: 200 }), 'POST /app/chat': () => new Response(null, { status: 202 }) });
		chat.attachedFiles = [
			{ file: new File(['pdf'], 'a b.pdf'), name: 'a b.pdf' },
			{ file: new File(['png'], 'p.png'), name: 'p.png' }
		];
		chat.shareWithCalls = true;
		await chat.sendChatMessage();
		const puts = calls.filter((call) => call.method === 'PUT');
		expect(puts.map((call) => call.headers.get('x-file-name'))).toEqual(['a%20b.pdf', 'p.png']);
		expect(puts.map((call) => call.headers.get('x-share-with-calls'))).toEqual(['true', null]);
		expect(puts[0].headers.get('x-agent-id')).toBe('a1');
		const post = calls.find((call) => call.method === 'POST')!;
		expect(post.body).toMatchObject({ text: FILES_ONLY_TEXT, fileIds: puts.map((call) => call.path.split('/').pop()) });
		expect(chat.attachedFiles).toEqual([]);
		expect(chat.shareWithCalls).toBe(false);
	});

	it.each([
		{ name: 'a document, sent', files: ['a.pdf', 'p.png'], post: 202, refreshed: true },
		{ name: 'a document, then a refused send', files: ['a.pdf'], post: 500, refreshed: true },
		{ name: 'images only', files: ['p.png'], post: 202, refreshed: false }
	])('refreshes the library after uploading $name', async ({ files, post, refreshed }) => {
		const refreshKnowledge = vi.fn(async () => {});
		const { chat, repository } = makeChat(
			{ ...conversationRoute, 'PUT /app/files/*': () => new Response(null, { status: 201 }), 'POST /app/chat': () => new Response(null, { status: post }) },
			{ refreshKnowledge }
		);
		chat.attachedFiles = files.map((name) => ({ file: new File(['x'], name), name }));
		await chat.sendChatMessage();
		await vi.waitFor(() => expect(refreshKnowledge).toHaveBeenCalledTimes(refreshed ? 1 : 0));
		expect(repository.refresh.mock.calls).toEqual(refreshed ? [['memories']] : []);
	});

	it('stays silent when the library refresh after an upload fails', async () => {
		const refreshKnowledge = vi.fn(async () => {});
		const { chat, repository } = makeChat(
			{ ...conversationRoute, 'PUT /app/files/*': () => new Response(null, { status: 201 }), 'POST /app/chat': () => new Response(null, { status: 202 }) },
			{ refreshKnowledge }
		);
		repository.refresh.mockRejectedValue(new TypeError('Failed to fetch'));
		chat.attachedFiles = [{ file: new File(['x'], 'a.pdf'), name: 'a.pdf' }];
		await chat.sendChatMessage();
		await vi.waitFor(() => expect(repository.refresh).toHaveBeenCalled());
		expect(chat.errorLine).toBe('');
		expect(refreshKnowledge).not.toHaveBeenCalled();
	});

	it.each([
		{
			name: 'too many files fails before any upload',
			setup: (chat: ChatState) => {
				chat.mentionedFiles = Array.from({ length: 8 }, (_, i) => ({ id: `m${i}`, name: 'x.pdf', size: 1, status: 'ready' }));
				chat.attachedFiles = [{ file: new File(['x'], 'x.pdf'), name: 'x.pdf' }];
			},
			routes: {},
			error: TOO_MANY_FILES
		},
		{ name: 'a failed upload', setup: (chat: ChatState) => (chat.attachedFiles = [{ file: new File(['x'], 'x.pdf'), name: 'x.pdf' }]), routes: { 'PUT /app/files/*': () => new Response(null, { status: 500 }) }, error: 'Attachment could not be uploaded.' },
		{ name: 'a refusal with a message', setup: () => {}, routes: { 'POST /app/chat': () => json({ message: 'Your plan is used up.' }, 402) }, error: 'Your plan is used up.' },
		{ name: 'a refusal without JSON', setup: () => {}, routes: { 'POST /app/chat': () => new Response('<html>', { status: 502 }) }, error: 'Message could not be sent.' },
		{ name: 'a network failure', setup: () => {}, routes: { 'POST /app/chat': () => Promise.reject(new TypeError('Failed to fetch')) }, error: 'Message could not be sent.' }
	])('$name: shows the error and keeps the composer', async ({ setup, routes, error }) => {
		const { chat, calls } = makeChat({ ...conversationRoute, ...(routes as Record<string, () => Response | Promise<Response>>) });
		chat.composerText = 'Keep me';
		setup(chat);
		const attached = chat.attachedFiles;
		await chat.sendChatMessage();
		expect(chat.errorLine).toBe(error);
		expect(chat.working).toBe(false);
		expect(chat.sending).toBe(false);
		expect(chat.composerText).toBe('Keep me');
		expect(chat.attachedFiles).toBe(attached);
		if (error === TOO_MANY_FILES) expect(calls).toEqual([]);
	});

	it('does nothing while working, for blank text or without an agent', async () => {
		const { chat, calls } = makeChat(conversationRoute);
		chat.composerText = '   ';
		await chat.sendChatMessage();
		chat.composerText = 'Hi';
		chat.working = true;
		await chat.sendChatMessage();
		expect(calls).toEqual([]);
	});

	it('answers a choice only for the selected agent and without a composer context', async () => {
		const { chat, calls } = makeChat({ ...conversationRoute, 'POST /app/chat': () => new Response(null, { status: 202 }) });
		chat.composerText = 'draft';
		await chat.answerChatChoice('someone-else', 'Monday');
		await chat.startChatIntent('agent');
		await chat.answerChatChoice('a1', 'Monday');
		expect(calls.filter((call) => call.method === 'POST')).toEqual([]);
		chat.clearChatIntent();
		await chat.answerChatChoice('a1', 'Monday');
		const post = calls.find((call) => call.method === 'POST')!;
		expect(post.body).toMatchObject({ text: 'Monday', fileIds: [] });
		expect(post.body).not.toHaveProperty('intent');
		expect(chat.composerText).toBe('draft');
	});
});

describe('stop, intents and applied actions', () => {
	it('stops the running job, and says so when the stop is refused', async () => {
		jobs = [{ id: 'j1', input: 'x', status: 'running' }];
		let stopStatus = 204;
		const { chat, calls } = makeChat({ ...conversationRoute, 'DELETE /app/chat/*': () => new Response(null, { status: stopStatus }) });
		await chat.loadConversation('a1');
		stopStatus = 409;
		await chat.stopChatJob();
		expect(chat.errorLine).toBe('Unable to stop the response.');
		stopStatus = 204;
		jobs = [{ id: 'j1', input: 'x', status: 'failed', error: 'Response stopped.' }];
		await chat.stopChatJob();
		expect(calls.filter((call) => call.method === 'DELETE').map((call) => call.path)).toEqual(['/app/chat/j1', '/app/chat/j1']);
		expect(chat.runningJobId).toBe('');
		expect(chat.errorLine).toBe('Response stopped.');
	});

	it('sends the calendar intent to the connectors settings unless both sides say connected', async () => {
		for (const [connected, productSays, goesToSettings] of [[true, true, false], [false, true, true], [true, false, true]] as const) {
			const { chat, host } = makeChat({ 'GET /app/connectors/calendar': () => json({ connected }) }, { calendarConnected: () => productSays });
			await chat.startChatIntent('calendar');
			expect(host.navigate).toHaveBeenCalledTimes(goesToSettings ? 1 : 0);
			expect(chat.composerContext?.intent.type).toBe(goesToSettings ? undefined : 'calendar');
		}
		const { chat, workspace } = makeChat({ 'GET /app/connectors/calendar': () => json({}, 500) });
		await chat.startChatIntent('calendar');
		expect(workspace.showToast).toHaveBeenCalledWith('Calendar status could not be checked. Please try again.');
	});

	it('refreshes every document after an applied action and adopts the stored agents', async () => {
		const { chat, repository, workspace } = makeChat(conversationRoute);
		const renamed = { ...agent, name: 'Reception' };
		repository.read.mockReturnValue({ agents: [renamed] } as never);
		await chat.refreshAfterAppliedAction();
		expect(repository.refresh.mock.calls.map(([key]) => key)).toEqual(['workspace', 'contacts', 'recurring', 'memories']);
		expect(workspace.agents[0].name).toBe('Reception');
		expect(workspace.baseline).toContain('Reception');
	});

	it('keeps unsaved workspace edits, refreshes the rest, and tells of a conflict only when there is one', async () => {
		for (const [serverVersion, toast] of [[3, false], [4, true]] as const) {
			const { chat, repository, workspace } = makeChat({ ...conversationRoute, 'GET /app/data/workspace': () => json({ value: {}, version: serverVersion }) }, {});
			workspace.hasUnsavedChanges = () => true;
			await chat.refreshAfterAppliedAction();
			expect(repository.refresh.mock.calls.map(([key]) => key)).toEqual(['contacts', 'recurring', 'memories']);
			expect(workspace.showToast).toHaveBeenCalledTimes(toast ? 1 : 0);
		}
	});

	it('keeps edits made while the documents reload instead of replacing the agents', async () => {
		for (const [versionAfter, toast] of [[3, false], [4, true]] as const) {
			const { chat, repository, workspace } = makeChat(conversationRoute);
			repository.read.mockReturnValue({ agents: [{ ...agent, name: 'Reception' }] } as never);
			repository.refresh.mockImplementation(async (key: string) => {
				if (key !== 'workspace') return;
				workspace.agents = [{ ...workspace.agents[0], name: 'Typed meanwhile' }];
				workspace.hasUnsavedChanges = () => true;
				repository.snapshot.mockReturnValue({ workspace: { value: null, version: versionAfter } } as never);
			});
			await chat.refreshAfterAppliedAction();
			expect(workspace.agents[0].name).toBe('Typed meanwhile');
			expect(workspace.showToast).toHaveBeenCalledTimes(toast ? 1 : 0);
		}
	});

	it('rejects when a refresh fails, so the caller can try again', async () => {
		const { chat, repository } = makeChat(conversationRoute);
		repository.refresh.mockRejectedValueOnce(new Error('Data could not be refreshed.'));
		await expect(chat.refreshAfterAppliedAction()).rejects.toThrow('Data could not be refreshed.');
	});
});

describe('follow loop', () => {
	it('follows the running job, resumes after the last id, and goes idle when the job ends', async () => {
		vi.useFakeTimers();
		jobs = [{ id: 'j1', input: 'x', status: 'running' }];
		const afters: string[] = [];
		let streams = 0;
		const { chat, calls } = makeChat({
			...conversationRoute,
			'GET /app/chat/*': (call) => {
				afters.push(call.path.split('after=')[1]);
				streams += 1;
				if (streams === 2) jobs = [{ id: 'j1', input: 'x', output: 'Done', status: 'completed' }];
				return new Response(`id: ${streams * 2}\ndata: {"type":"changed"}\n\n`, { status: 200 });
			}
		});
		const cancel = chat.startFollowLoop('a1', 'j1', false);
		await vi.advanceTimersByTimeAsync(0);
		await vi.advanceTimersByTimeAsync(500);
		expect(afters).toEqual(['0', '2']);
		expect(chat.runningJobId).toBe('');
		cancel();
		const before = calls.length;
		await vi.advanceTimersByTimeAsync(6000);
		expect(calls.length).toBe(before);
	});
});
