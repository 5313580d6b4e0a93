import { randomUUID } from 'node:crypto';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { demoCallHistory } from '../src/call-log/demo-calls.ts';
import { demoAccount } from '../src/seed.ts';
import { demoFollowUps, demoGroups } from '../src/tasks/demo-tasks.ts';
import { buildTaskSummary } from '../../web/src/lib/data/task-summary.ts';
import { startMemory, type Client } from './helpers.ts';

interface Item {
	id: string;
	position: number;
	contactName: string;
	status: string;
	sessionId?: string;
	alertRequested: boolean;
	priceQuote?: string;
	availability?: string;
	dtmfDigits?: string;
	holdSeconds: number;
	outcomeNotes?: string;
}

interface Group {
	id: string;
	title: string;
	status: string;
	category: string;
	totalSteps: number;
	unfinishedWork?: string;
	items: Item[];
	[field: string]: unknown;
}

interface FollowUp {
	id: string;
	version: number;
	category: string;
	status: string;
	actionStatus: string;
	taskGroupTitle?: string;
	callbackStatus?: string;
	callbackCallId?: string;
	[field: string]: unknown;
}

interface Tasks {
	tasks: FollowUp[];
	taskGroups: Group[];
}

interface Call {
	id: string;
	status: string;
	endedAt: string;
	holdState?: string;
	dtmfHistory: string[];
	taskTitle?: string;
	urgentFlagged: boolean;
	actions: { kind: string; reference?: string }[];
}

const frontDesk = 'agent-front-desk';
const scheduler = 'agent-scheduler';

let client: Client;
let token: string;

beforeAll(async () => {
	client = await startMemory({ tasks: { stepMs: 0 }, chat: { stepMs: 5 } });
	token = await client.signIn(demoAccount.email, demoAccount.password);
});
afterAll(() => client.server.close());

/** A new account with the demo workspace, for tests that change tasks. */
async function demoCopy(): Promise<{ email: string; token: string }> {
	const response = await fetch(`${client.url}/dev/demo-account`, { method: 'POST' });
	const { email, password } = (await response.json()) as { email: string; password: string };
	return { email, token: await client.signIn(email, password) };
}

async function tasksOf(agentId: string, as = token): Promise<Tasks> {
	const response = await client.fetch(`/app/telephony/tasks?agentId=${encodeURIComponent(agentId)}`, { token: as });
	expect(response.status, await response.clone().text()).toBe(200);
	return (await response.json()) as Tasks;
}

/** Both agents' tasks: what a refusal must leave as it was. */
async function everything(as: string): Promise<Tasks[]> {
	return [await tasksOf(frontDesk, as), await tasksOf(scheduler, as)];
}

async function groupOf(id: string, as: string): Promise<Group> {
	for (const { taskGroups } of await everything(as)) {
		const group = taskGroups.find((candidate) => candidate.id === id);
		if (group) return group;
	}
	throw new Error(`no group ${id}`);
}

async function followUpOf(id: string, as: string): Promise<FollowUp> {
	for (const { tasks } of await everything(as)) {
		const task = tasks.find((candidate) => candidate.id === id);
		if (task) return task;
	}
	throw new Error(`no follow-up ${id}`);
}

function act(body: unknown, as: string): Promise<Response> {
	return client.json('/app/telephony/tasks', body, { token: as });
}

function step(groupId: string, email?: string): Promise<Response> {
	return fetch(`${client.url}/dev/task-groups/${encodeURIComponent(groupId)}/step`, {
		method: 'POST',
		...(email && { headers: { 'content-type': 'application/json' }, body: JSON.stringify({ email }) }),
	});
}

async function stepped(groupId: string, email: string): Promise<Group> {
	const response = await step(groupId, email);
	expect(response.status, await response.clone().text()).toBe(200);
	return (await response.json()) as Group;
}

async function callOf(id: string, as: string): Promise<Call> {
	const response = await client.fetch(`/app/telephony/calls?agentId=&q=&call=${encodeURIComponent(id)}`, { token: as });
	const [call] = ((await response.json()) as { calls: Call[] }).calls;
	return call;
}

const statusOf = (group: Group) => [group.status, ...group.items.map((item) => item.status)];

describe('reading tasks', () => {
	it('answers the agent’s follow-ups and call tasks with the fields the client reads, nothing of the engine', async () => {
		const { tasks, taskGroups } = await tasksOf(frontDesk);
		expect(tasks.map((task) => task.id)).toContain('followup-demo-1');
		expect(taskGroups.map((group) => group.id)).not.toContain('group-demo-1');
		// Open follow-ups first.
		expect(tasks.at(-1)?.status).not.toBe('open');
		const allowedGroup = ['id', 'title', 'status', 'category', 'goal', 'location', 'scheduledAt', 'totalSteps', 'unfinishedWork', 'items'];
		const allowedItem = ['id', 'position', 'contactName', 'externalNumber', 'purpose', 'status', 'sessionId', 'alertRequested', 'priceQuote', 'availability', 'dtmfDigits', 'holdSeconds', 'outcomeNotes'];
		for (const group of [...taskGroups, ...(await tasksOf(scheduler)).taskGroups]) {
			expect(allowedGroup).toEqual(expect.arrayContaining(Object.keys(group)));
			for (const item of group.items) expect(allowedItem).toEqual(expect.arrayContaining(Object.keys(item)));
		}
	});

	it.each([
		{ query: `agentId=${frontDesk}`, as: 'none', status: 401 },
		{ query: '', as: 'demo', status: 400 },
		{ query: 'agentId=agent-nobody', as: 'demo', status: 404 },
		{ query: `agentId=${frontDesk}`, as: 'other', status: 404 },
	])('answers $status for $query as $as', async ({ query, as, status }) => {
		const other = as === 'other' ? await client.newUser(`other-${randomUUID()}@tolvaris.test`) : undefined;
		const response = await client.fetch(`/app/telephony/tasks?${query}`, { token: as === 'demo' ? token : other });
		expect(response.status).toBe(status);
	});
});

describe('the demo tasks', () => {
	const groups = demoGroups().map((entry) => entry.group);
	const followUps = demoFollowUps().map((entry) => entry.followUp);

	it('hold every group state and category, and every target state that needs no live call', () => {
		expect(new Set(groups.map((group) => group.status))).toEqual(
			new Set(['queued', 'running', 'paused', 'awaiting-followup', 'completed', 'cancelled', 'failed']),
		);
		expect(new Set(groups.map((group) => group.category))).toEqual(
			new Set(['quotes', 'appointment', 'customer-service', 'invoice', 'reminder', 'outreach']),
		);
		expect(new Set(groups.flatMap((group) => group.items.map((item) => item.status)))).toEqual(
			new Set(['queued', 'retry-scheduled', 'voicemail-left', 'completed', 'missed', 'failed', 'cancelled']),
		);
		expect(groups.find((group) => group.status === 'queued')?.scheduledAt).toBeDefined();
		expect(groups.find((group) => group.status === 'cancelled')?.items.some((item) => item.status === 'missed')).toBe(true);
		expect(groups.some((group) => group.items.every((item) => item.status === 'failed'))).toBe(true);
		const agents = new Set(demoGroups().map((entry) => entry.agentId));
		expect(agents).toEqual(new Set([frontDesk, scheduler]));
	});

	it('has a completed quotes task whose quotes and confirmed availabilities compare', () => {
		const quotes = groups.filter((group) => group.status === 'completed' && group.category === 'quotes');
		expect(quotes.some((group) => {
			const { bestPriceItem, earliestItem } = buildTaskSummary(group, group.items);
			return bestPriceItem !== null && earliestItem !== null;
		})).toBe(true);
	});

	it('has follow-ups of every category, callbacks with and without their call, and a closed one', () => {
		expect(new Set(followUps.map((task) => task.category))).toEqual(
			new Set(['callback', 'complaint', 'message', 'order-request', 'booking-approval', 'booking-review']),
		);
		const callbacks = followUps.filter((task) => task.category === 'callback');
		expect(callbacks.some((task) => !task.callbackCallId)).toBe(true);
		expect(callbacks.some((task) => task.callbackCallId && !task.callbackStatus)).toBe(true);
		expect(followUps.some((task) => task.urgentFlagged)).toBe(true);
		expect(followUps.some((task) => task.taskGroupTitle)).toBe(true);
		expect(followUps.some((task) => task.status !== 'open')).toBe(true);
		// Placed callbacks name calls of the demo history.
		const calls = new Set(demoCallHistory().map((call) => call.record.id));
		for (const task of callbacks) if (task.callbackCallId) expect(calls).toContain(task.callbackCallId);
	});
});

interface ActionCase {
	name: string;
	body: Record<string, unknown>;
	status: number;
	/** Checks the account's tasks after a success. */
	after?: (as: string) => Promise<void>;
}

const actionCases: ActionCase[] = [
	// Group actions.
	{
		name: 'pause a running task',
		body: { kind: 'group', id: 'group-fd-reminders', action: 'pause' },
		status: 200,
		after: async (as) => expect((await groupOf('group-fd-reminders', as)).status).toBe('paused'),
	},
	{
		name: 'resume a paused task',
		body: { kind: 'group', id: 'group-sch-confirm', action: 'resume' },
		status: 200,
		after: async (as) => expect((await groupOf('group-sch-confirm', as)).status).toBe('running'),
	},
	{
		name: 'cancel a scheduled task: its targets are cancelled',
		body: { kind: 'group', id: 'group-fd-open-day', action: 'cancel' },
		status: 200,
		after: async (as) => expect(statusOf(await groupOf('group-fd-open-day', as))).toEqual(['cancelled', 'cancelled', 'cancelled', 'cancelled']),
	},
	{
		name: 'retry a voicemail of a completed task: the task runs again',
		body: { kind: 'group', id: 'group-fd-chairs', action: 'retry-item', itemId: 'group-fd-chairs-item-3' },
		status: 200,
		after: async (as) => expect(statusOf(await groupOf('group-fd-chairs', as))).toEqual(['running', 'completed', 'completed', 'retry-scheduled']),
	},
	{
		name: 'remove a failed task',
		body: { kind: 'group', id: 'group-fd-invoices', action: 'delete' },
		status: 200,
		after: async (as) => expect((await tasksOf(frontDesk, as)).taskGroups.map((group) => group.id)).not.toContain('group-fd-invoices'),
	},
	{ name: 'pause a completed task', body: { kind: 'group', id: 'group-fd-chairs', action: 'pause' }, status: 409 },
	{ name: 'resume a running task', body: { kind: 'group', id: 'group-fd-reminders', action: 'resume' }, status: 409 },
	{ name: 'cancel a completed task', body: { kind: 'group', id: 'group-fd-chairs', action: 'cancel' }, status: 409 },
	{ name: 'remove a running task', body: { kind: 'group', id: 'group-fd-reminders', action: 'delete' }, status: 409 },
	{ name: 'retry in a cancelled task', body: { kind: 'group', id: 'group-fd-technician', action: 'retry-item', itemId: 'group-fd-technician-item-1' }, status: 409 },
	{ name: 'retry a completed call', body: { kind: 'group', id: 'group-fd-chairs', action: 'retry-item', itemId: 'group-fd-chairs-item-1' }, status: 409 },
	{ name: 'retry an unknown target', body: { kind: 'group', id: 'group-fd-chairs', action: 'retry-item', itemId: 'item-nobody' }, status: 404 },
	{ name: 'step in with no call running', body: { kind: 'group', id: 'group-fd-reminders', action: 'step-in-hold' }, status: 409 },
	{ name: 'act on an unknown task', body: { kind: 'group', id: 'group-nobody', action: 'pause' }, status: 404 },
	{ name: 'press keys without digits', body: { kind: 'group', id: 'group-fd-reminders', action: 'step-in-dtmf' }, status: 400 },
	{ name: 'send digits with a pause', body: { kind: 'group', id: 'group-fd-reminders', action: 'pause', digits: '1' }, status: 400 },
	{ name: 'an unknown group action', body: { kind: 'group', id: 'group-fd-reminders', action: 'explode' }, status: 400 },
	{ name: 'an unknown kind', body: { kind: 'call', id: 'group-fd-reminders', action: 'pause' }, status: 400 },
	// Follow-up actions.
	{
		name: 'approve a booking',
		body: { id: 'followup-fd-booking', version: 1, action: 'approve-booking' },
		status: 200,
		after: async (as) => expect(await followUpOf('followup-fd-booking', as)).toMatchObject({ status: 'approved', version: 2 }),
	},
	{
		name: 'check a booking outcome',
		body: { id: 'followup-sch-review', version: 1, action: 'check-booking' },
		status: 200,
		after: async (as) => expect(await followUpOf('followup-sch-review', as)).toMatchObject({ status: 'completed', version: 2 }),
	},
	{
		name: 'complete a complaint',
		body: { id: 'followup-fd-complaint', version: 1, action: 'complete' },
		status: 200,
		after: async (as) => expect(await followUpOf('followup-fd-complaint', as)).toMatchObject({ status: 'completed', version: 2 }),
	},
	{
		name: 'cancel an order request',
		body: { id: 'followup-sch-order', version: 3, action: 'cancel' },
		status: 200,
		after: async (as) => expect(await followUpOf('followup-sch-order', as)).toMatchObject({ status: 'cancelled', version: 4 }),
	},
	{ name: 'approve a callback', body: { id: 'followup-demo-1', version: 1, action: 'approve-booking' }, status: 409 },
	{ name: 'check a booking that needs approval', body: { id: 'followup-fd-booking', version: 1, action: 'check-booking' }, status: 409 },
	{ name: 'complete a booking review', body: { id: 'followup-sch-review', version: 1, action: 'complete' }, status: 409 },
	{ name: 'call a customer who was called back', body: { id: 'followup-fd-kim', version: 1, action: 'call-customer' }, status: 409 },
	{ name: 'call back on a complaint', body: { id: 'followup-fd-complaint', version: 1, action: 'call-customer' }, status: 409 },
	{ name: 'act on a closed follow-up', body: { id: 'followup-fd-message', version: 2, action: 'complete' }, status: 409 },
	{ name: 'act with a stale version', body: { id: 'followup-demo-1', version: 7, action: 'complete' }, status: 409 },
	{ name: 'act on an unknown follow-up', body: { id: 'followup-nobody', version: 1, action: 'complete' }, status: 404 },
	{ name: 'act without a version', body: { id: 'followup-demo-1', action: 'complete' }, status: 400 },
	{ name: 'an unknown follow-up action', body: { id: 'followup-demo-1', version: 1, action: 'explode' }, status: 400 },
];

describe('actions', () => {
	it.each(actionCases)('$name: $status', async ({ body, status, after }) => {
		const copy = await demoCopy();
		const before = await everything(copy.token);
		const response = await act(body, copy.token);
		expect(response.status, await response.clone().text()).toBe(status);
		const answer = (await response.json()) as { message?: string; ok?: boolean };
		if (status === 200) {
			expect(answer.ok).toBe(true);
			await after?.(copy.token);
		} else {
			expect(answer.message).toEqual(expect.any(String));
			expect(await everything(copy.token)).toEqual(before);
		}
	});

	it('keeps one account’s tasks from another', async () => {
		const copy = await demoCopy();
		const before = await everything(copy.token);
		const other = await client.newUser(`stranger-${randomUUID()}@tolvaris.test`);
		expect((await act({ kind: 'group', id: 'group-fd-reminders', action: 'pause' }, other)).status).toBe(404);
		expect((await act({ id: 'followup-demo-1', version: 1, action: 'complete' }, other)).status).toBe(404);
		expect(await everything(copy.token)).toEqual(before);
	});

	it('places one callback call in the call list, linked to its follow-up, and no second', async () => {
		const copy = await demoCopy();
		const called = await act({ id: 'followup-demo-1', version: 1, action: 'call-customer' }, copy.token);
		expect(called.status).toBe(200);
		const task = await followUpOf('followup-demo-1', copy.token);
		expect(task).toMatchObject({ status: 'open', version: 2, callbackStatus: 'dialing', callbackCallId: expect.any(String) });
		const call = await callOf(task.callbackCallId!, copy.token);
		expect(call).toMatchObject({ status: 'connecting', endedAt: '', actions: [{ kind: 'follow-up', reference: 'followup-demo-1' }] });
		expect((await act({ id: 'followup-demo-1', version: 2, action: 'call-customer' }, copy.token)).status).toBe(409);

		// Once the call ends, the follow-up reports how it ended.
		await fetch(`${client.url}/dev/live-call/${encodeURIComponent(call.id)}/end`, {
			method: 'POST',
			headers: { 'content-type': 'application/json' },
			body: JSON.stringify({ email: copy.email }),
		});
		expect((await followUpOf('followup-demo-1', copy.token)).callbackStatus).toBe('missed');
	});
});

describe('the group engine', () => {
	async function chatTask(as: string): Promise<string> {
		const id = randomUUID();
		expect((await client.json('/app/chat', { id, agentId: frontDesk, text: 'Please start a task for whitening kit quotes' }, { token: as })).status).toBe(202);
		for (let attempt = 0; attempt < 400; attempt++) {
			const jobs = (await (await client.fetch(`/app/chat?agent=${frontDesk}`, { token: as })).json()) as { id: string; status: string; taskId?: string; output?: string }[];
			const job = jobs.find((candidate) => candidate.id === id);
			if (job?.status === 'completed') {
				expect(job.output).toContain('Quotes for a teeth-whitening kit');
				return job.taskId!;
			}
			await new Promise((resolve) => setTimeout(resolve, 10));
		}
		throw new Error('the chat job did not finish');
	}

	it('calls the chat task’s targets in order to its end, each on a live call that ends, and posts the result to the chat', async () => {
		const copy = await demoCopy();
		const groupId = await chatTask(copy.token);
		let group = await groupOf(groupId, copy.token);
		expect(group).toMatchObject({ status: 'running', totalSteps: 3, category: 'quotes' });

		const sessions = new Set<string>();
		const seen: string[][] = [];
		for (let count = 0; count < 20; count++) {
			const response = await step(groupId, copy.email);
			if (response.status === 409) break;
			group = (await response.json()) as Group;
			seen.push(statusOf(group));
			const active = group.items.find((item) => item.sessionId);
			if (active) {
				sessions.add(active.sessionId!);
				const call = await callOf(active.sessionId!, copy.token);
				expect(call.endedAt).toBe('');
				expect(call.urgentFlagged).toBe(active.alertRequested);
				expect(call.holdState === 'on-hold').toBe(active.status === 'waiting-hold');
			}
		}
		expect(seen).toEqual([
			['running', 'calling', 'queued', 'queued'],
			['running', 'waiting-hold', 'queued', 'queued'],
			['running', 'completed', 'queued', 'queued'],
			['running', 'completed', 'calling', 'queued'],
			['running', 'completed', 'completed', 'queued'],
			['running', 'completed', 'completed', 'calling'],
			['running', 'completed', 'completed', 'waiting-hold'],
			['running', 'completed', 'completed', 'completed'],
			['completed', 'completed', 'completed', 'completed'],
		]);
		expect(group.items[1].alertRequested).toBe(true);
		expect(group.items[0].holdSeconds).toBeGreaterThan(0);
		expect(buildTaskSummary(group, group.items).bestPriceItem?.contactName).toBe('DentaPro Wholesale');

		// Three calls of the task, each ended.
		const { calls } = (await (await client.fetch(`/app/telephony/calls?agentId=${frontDesk}&q=${encodeURIComponent('teeth-whitening')}`, { token: copy.token })).json()) as { calls: Call[] };
		expect(new Set(calls.map((call) => call.id))).toEqual(sessions);
		expect(calls.every((call) => call.endedAt !== '' && call.status === 'completed' && call.taskTitle === group.title)).toBe(true);

		const jobs = (await (await client.fetch(`/app/chat?agent=${frontDesk}`, { token: copy.token })).json()) as { id: string; taskId?: string; output?: string }[];
		const result = jobs.at(-1)!;
		expect(result.id).toMatch(/^recurring-/);
		expect(result).toMatchObject({ taskId: groupId, output: expect.stringContaining('Lowest quoted price: **$1,045** from DentaPro Wholesale') });
	});

	it('applies step-in controls to the running call, and ends a target whose call is hung up in the call list', async () => {
		const copy = await demoCopy();
		const groupId = await chatTask(copy.token);
		let group = await stepped(groupId, copy.email);
		const first = group.items[0];
		const control = async (action: string, extra: Record<string, string> = {}) => {
			const response = await act({ kind: 'group', id: groupId, action, ...extra }, copy.token);
			expect(response.status, await response.clone().text()).toBe(200);
			return ((await response.json()) as { taskGroup: Group }).taskGroup;
		};

		group = await control('step-in-hold');
		expect(group.items[0].status).toBe('waiting-hold');
		expect((await callOf(first.sessionId!, copy.token)).holdState).toBe('on-hold');
		expect((await act({ kind: 'group', id: groupId, action: 'step-in-hold' }, copy.token)).status).toBe(409);
		group = await control('step-in-resume');
		expect(group.items[0].status).toBe('calling');
		group = await control('step-in-dtmf', { digits: '1' });
		expect(group.items[0].dtmfDigits).toBe('1');
		expect((await callOf(first.sessionId!, copy.token)).dtmfHistory).toEqual(['1']);
		group = await control('step-in-join');
		expect(group.items[0].status).toBe('calling');
		group = await control('step-in-hang-up');
		expect(group.items[0]).toMatchObject({ status: 'failed', outcomeNotes: 'You hung up the call.' });
		expect((await callOf(first.sessionId!, copy.token)).endedAt).not.toBe('');

		// The next call, hung up from the call list instead.
		group = await stepped(groupId, copy.email);
		const second = group.items[1];
		expect(second.status).toBe('calling');
		const alerts = (await (await client.fetch('/app/telephony/calls?urgent=live', { token: copy.token })).json()) as { alerts: { id: string }[] };
		expect(alerts.alerts.map((alert) => alert.id)).toContain(second.sessionId);
		await client.json('/app/telephony/calls', { sessionId: second.sessionId, action: 'hang-up' }, { token: copy.token });
		group = await groupOf(groupId, copy.token);
		expect(group.items[1].status).toBe('failed');
		expect(group.items[1].sessionId).toBeUndefined();
	});

	it('lets a paused task finish its running call but start no further one', async () => {
		const copy = await demoCopy();
		const groupId = await chatTask(copy.token);
		await stepped(groupId, copy.email);
		expect((await act({ kind: 'group', id: groupId, action: 'pause' }, copy.token)).status).toBe(200);
		await stepped(groupId, copy.email); // on hold
		const group = await stepped(groupId, copy.email); // its outcome
		expect(statusOf(group)).toEqual(['paused', 'completed', 'queued', 'queued']);
		expect((await step(groupId, copy.email)).status).toBe(409);
	});

	it('ends with a follow-up when some targets were not reached, and retries one of them', async () => {
		const copy = await demoCopy();
		// Check-up reminders: completed, missed, then a call that waits on hold and one that reaches voicemail.
		let group = await groupOf('group-fd-reminders', copy.token);
		for (let count = 0; count < 10 && group.status === 'running'; count++) group = await stepped('group-fd-reminders', copy.email);
		expect(statusOf(group)).toEqual(['awaiting-followup', 'completed', 'missed', 'completed', 'voicemail-left']);
		expect(group.unfinishedWork).toContain('Grace Kim, Daniel Ortiz');
		const followUps = (await tasksOf(frontDesk, copy.token)).tasks.filter((task) => task.taskGroupTitle === group.title && task.actionStatus === 'awaiting-callback');
		expect(followUps).toHaveLength(1);

		expect((await act({ kind: 'group', id: group.id, action: 'retry-item', itemId: group.items[1].id }, copy.token)).status).toBe(200);
		group = await stepped(group.id, copy.email);
		expect(group.items[1].status).toBe('calling');
		group = await stepped(group.id, copy.email);
		group = await stepped(group.id, copy.email);
		expect(group.status).toBe('awaiting-followup');
		expect(group.items[1]).toMatchObject({ status: 'completed', outcomeNotes: 'Reached on another try.' });
		// The follow-up stays the one it opened the first time.
		expect((await tasksOf(frontDesk, copy.token)).tasks.filter((task) => task.taskGroupTitle === group.title && task.actionStatus === 'awaiting-callback')).toHaveLength(1);
	});

	it('starts a scheduled task when stepped, cancels a running one with its call, and answers 409 once it has ended', async () => {
		const copy = await demoCopy();
		let group = await stepped('group-fd-open-day', copy.email);
		expect(statusOf(group)).toEqual(['running', 'calling', 'queued', 'queued']);
		const call = group.items[0].sessionId!;
		expect((await act({ kind: 'group', id: group.id, action: 'cancel' }, copy.token)).status).toBe(200);
		group = await groupOf(group.id, copy.token);
		expect(statusOf(group)).toEqual(['cancelled', 'cancelled', 'cancelled', 'cancelled']);
		expect((await callOf(call, copy.token)).endedAt).not.toBe('');
		expect((await step(group.id, copy.email)).status).toBe(409);
		expect((await step('group-nobody', copy.email)).status).toBe(404);
	});

	it('steps running tasks on its own once per pause', async () => {
		const timed = await startMemory({ tasks: { stepMs: 25 } });
		try {
			const as = await timed.signIn(demoAccount.email, demoAccount.password);
			let status = '';
			for (let attempt = 0; attempt < 200 && status !== 'awaiting-followup'; attempt++) {
				await new Promise((resolve) => setTimeout(resolve, 25));
				const { taskGroups } = (await (await timed.fetch(`/app/telephony/tasks?agentId=${frontDesk}`, { token: as })).json()) as Tasks;
				status = taskGroups.find((group) => group.id === 'group-fd-reminders')!.status;
			}
			expect(status).toBe('awaiting-followup');
		} finally {
			await timed.server.close();
		}
	});
});
