import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { Agent } from '$lib/data/workspace';
import {
	DECISION_REFUSED,
	DECISION_UNREACHABLE,
	defaultShareWithCalls,
	jobsOfExchange,
	MAX_REFRESH_ATTEMPTS,
	ProposedActionsState
} from './proposed-actions.svelte';
import type { AgentJob } from './types';

function job(id: string, status: string, payload: Record<string, unknown> = { type: 'instructions', title: 't', instructions: 'i' }, executionId = 'x'): AgentJob {
	return { id, executionId, status, payload: payload as AgentJob['payload'] };
}

/** A fake backend: the jobs list per agent and every request seen. */
function backend() {
	const lists = new Map<string, unknown>();
	const calls: { path: string; init?: RequestInit }[] = [];
	let decision: () => Promise<Response> = async () => new Response('{}', { status: 200 });
	const request = vi.fn(async (path: string, init?: RequestInit) => {
		calls.push({ path, init });
		if (init?.method === 'POST') return decision();
		const agent = new URL(path, 'http://x').searchParams.get('agent') ?? '';
		const list = lists.get(agent);
		if (list instanceof Response) return list;
		return new Response(JSON.stringify(list ?? []), { status: 200 });
	});
	return {
		lists,
		calls,
		request,
		set decision(answer: () => Promise<Response>) {
			decision = answer;
		},
		polls: () => calls.filter((call) => !call.init?.method).length
	};
}

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

async function settle() {
	await vi.advanceTimersByTimeAsync(0);
}

describe('polling', () => {
	it('reports each completed job once, across agent changes', async () => {
		const server = backend();
		server.lists.set('a', [job('1', 'completed'), job('2', 'awaiting_approval'), job('3', 'completed'), job('4', 'completed')]);
		const onapplied = vi.fn(async () => {});
		const state = new ProposedActionsState({ request: server.request, readAgent: () => null, onapplied });
		state.start('a');
		await settle();
		expect(onapplied).toHaveBeenCalledTimes(3);
		await vi.advanceTimersByTimeAsync(2000);
		expect(server.polls()).toBe(2);
		state.start('b');
		await settle();
		state.start('a');
		await settle();
		expect(onapplied).toHaveBeenCalledTimes(3);
		// A job that completes while another agent is shown is reported on the way back.
		server.lists.set('a', [...(server.lists.get('a') as AgentJob[]), job('5', 'completed')]);
		state.start('b');
		state.start('a');
		await settle();
		expect(onapplied).toHaveBeenCalledTimes(4);
		state.stop();
	});

	it('counts a job as reported only once its refresh succeeds, giving up after a few tries', async () => {
		const server = backend();
		server.lists.set('a', [job('1', 'completed'), job('2', 'completed')]);
		const onapplied = vi.fn(async (): Promise<void> => {
			throw new Error('Data could not be refreshed.');
		});
		vi.spyOn(console, 'error').mockImplementation(() => {});
		const state = new ProposedActionsState({ request: server.request, readAgent: () => null, onapplied });
		state.start('a');
		await settle();
		// The failure ends that poll: job 2 waits.
		expect(onapplied).toHaveBeenCalledTimes(1);
		for (let poll = 1; poll < MAX_REFRESH_ATTEMPTS; poll++) await vi.advanceTimersByTimeAsync(2000);
		expect(onapplied).toHaveBeenCalledTimes(MAX_REFRESH_ATTEMPTS);
		expect(state.seenCompleted.has('1')).toBe(true);
		onapplied.mockImplementation(async () => {});
		await vi.advanceTimersByTimeAsync(2000);
		expect(state.seenCompleted.has('2')).toBe(true);
		expect(onapplied).toHaveBeenCalledTimes(MAX_REFRESH_ATTEMPTS + 1);
		state.stop();
	});

	it('keeps the list on a failed or malformed answer and schedules the next poll after the end of one', async () => {
		const server = backend();
		server.lists.set('a', [job('1', 'awaiting_approval')]);
		const state = new ProposedActionsState({ request: server.request, readAgent: () => null, onapplied: async () => {} });
		state.start('a');
		await settle();
		expect(state.jobs.map((entry) => entry.id)).toEqual(['1']);
		for (const answer of [new Response('nope', { status: 500 }), new Response('not json'), new Response('{"jobs":[]}')]) {
			server.lists.set('a', answer);
			await vi.advanceTimersByTimeAsync(2000);
			expect(state.jobs.map((entry) => entry.id)).toEqual(['1']);
		}
		expect(server.polls()).toBe(4);
		await vi.advanceTimersByTimeAsync(1999);
		expect(server.polls()).toBe(4);
		state.stop();
		await vi.advanceTimersByTimeAsync(10_000);
		expect(server.polls()).toBe(4);
	});

	it('lets no poll still in flight touch the list after a stop', async () => {
		let release!: (response: Response) => void;
		const request = vi.fn(() => new Promise<Response>((resolve) => (release = resolve)));
		const state = new ProposedActionsState({ request, readAgent: () => null, onapplied: async () => {} });
		state.start('a');
		state.stop();
		release(new Response(JSON.stringify([job('1', 'awaiting_approval')])));
		await settle();
		expect(state.jobs).toEqual([]);
	});
});

describe('decisions', () => {
	const knowledge = (operation: string, extra: Record<string, unknown> = {}) =>
		job('k', 'awaiting_approval', { type: 'memory', operation, source: 'chat', title: 't', reason: 'r', content: 'c', ...extra });

	async function decide(target: AgentJob, action: 'approve' | 'reject', tick?: boolean) {
		const server = backend();
		const state = new ProposedActionsState({ request: server.request, readAgent: () => null, onapplied: async () => {} });
		state.jobs = [target];
		if (tick !== undefined) state.setShareChoice(target.id, tick);
		await state.decide(target, action);
		return { body: JSON.parse(server.calls[0].init!.body as string), state, init: server.calls[0].init! };
	}

	it.each([
		{ name: 'knowledge added with the box ticked', target: knowledge('add'), action: 'approve', tick: true, body: { id: 'k', action: 'approve', shareWithCalls: true } },
		{ name: 'knowledge added with the box cleared', target: knowledge('add'), action: 'approve', tick: false, body: { id: 'k', action: 'approve', shareWithCalls: false } },
		{ name: 'knowledge deleted', target: knowledge('delete'), action: 'approve', tick: true, body: { id: 'k', action: 'approve' } },
		{ name: 'knowledge rejected', target: knowledge('add'), action: 'reject', tick: true, body: { id: 'k', action: 'reject' } },
		{ name: 'another action approved', target: job('j', 'awaiting_approval'), action: 'approve', tick: undefined, body: { id: 'j', action: 'approve' } }
	] as const)('sends $name', async ({ target, action, tick, body }) => {
		const sent = await decide(target, action, tick);
		expect(sent.body).toEqual(body);
		expect(sent.init.headers).toEqual({ 'Content-Type': 'application/json' });
		expect(sent.state.jobs[0].status).toBe(action === 'approve' ? 'queued' : 'cancelled');
	});

	it.each([
		{ answer: async () => new Response('{"message":"no"}', { status: 409 }), message: DECISION_REFUSED },
		{ answer: async () => Promise.reject(new TypeError('Failed to fetch')), message: DECISION_UNREACHABLE }
	])('leaves the job awaiting and says "$message" when the decision fails', async ({ answer, message }) => {
		const server = backend();
		server.decision = answer;
		const state = new ProposedActionsState({ request: server.request, readAgent: () => null, onapplied: async () => {} });
		const target = job('j', 'awaiting_approval');
		state.jobs = [target];
		const pending = state.decide(target, 'approve');
		expect(state.busy).toBe(true);
		await pending;
		expect(state).toMatchObject({ busy: false, message });
		expect(state.jobs[0].status).toBe('awaiting_approval');
	});
});

describe('share default', () => {
	const agent = { id: 'a', phone: { knowledgeIds: ['m1', 'f1'] } } as unknown as Agent;
	const memory = (extra: Record<string, unknown>) => job('k', 'awaiting_approval', { type: 'memory', operation: 'edit', ...extra });

	it.each([
		{ name: 'not knowledge', target: job('k', 'awaiting_approval'), choices: [['k', true]], expected: false },
		{ name: 'the user’s tick first', target: memory({ expectedMemory: { shareWithCalls: true } }), choices: [['k', false]], expected: false },
		{ name: 'the stored choice', target: memory({ memoryId: 'm1', expectedMemory: { shareWithCalls: false } }), choices: [], expected: false },
		{ name: 'listed by id in the phone settings', target: memory({ memoryId: 'm1' }), choices: [], expected: true },
		{ name: 'listed by file id', target: memory({ memoryId: 'x', expectedMemory: { fileId: 'f1' } }), choices: [], expected: true },
		{ name: 'not listed', target: memory({ memoryId: 'x' }), choices: [], expected: false }
	] as const)('$name', ({ target, choices, expected }) => {
		expect(defaultShareWithCalls(target, new Map(choices as unknown as [string, boolean][]), agent)).toBe(expected);
	});
});

it('orders an exchange’s jobs newest first', () => {
	const jobs = [job('1', 'completed', undefined, 'x'), job('2', 'completed', undefined, 'y'), job('3', 'completed', undefined, 'x')];
	expect(jobsOfExchange(jobs, 'x').map((entry) => entry.id)).toEqual(['3', '1']);
});
