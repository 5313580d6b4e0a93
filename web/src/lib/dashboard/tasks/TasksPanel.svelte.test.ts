import { fireEvent, render, screen, within } from '@testing-library/svelte';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { DashboardRepository } from '$lib/data/repository';
import { dashboardRepositoryKey } from '$lib/data/context';
import type { RecurringTask } from '$lib/data/records';
import { TasksBackend, followUpTask, heldAnswer, taskGroup, taskItem } from '../testing/tasks-backend';
import { TASKS_POLL_MS } from './task-rules';
import TasksPanel from './TasksPanel.svelte';

const recurringTask = (id: string, agentId: string): RecurringTask => ({
	id,
	agentId,
	title: `Recurring ${id}`,
	instructions: `Do ${id}.`,
	schedule: 'Every Monday at 9:00'
});

let backend: TasksBackend;
let visibility: DocumentVisibilityState;

beforeEach(() => {
	vi.useFakeTimers();
	backend = new TasksBackend({ recurring: [recurringTask('r-mine', 'agent-a'), recurringTask('r-other', 'agent-b')] });
	visibility = 'visible';
	vi.spyOn(document, 'visibilityState', 'get').mockImplementation(() => visibility);
	// Side panels fly in; jsdom has no Web Animations.
	Element.prototype.animate ??= function () {
		return { cancel() {}, finished: Promise.resolve(), onfinish: null } as unknown as Animation;
	};
});
afterEach(() => {
	vi.useRealTimers();
	vi.restoreAllMocks();
});

const settle = () => vi.advanceTimersByTimeAsync(0);
const poll = () => vi.advanceTimersByTimeAsync(TASKS_POLL_MS);

async function show(props: Record<string, unknown> = {}) {
	const context = backend.context();
	const callbacks = { onadd: vi.fn(), onedit: vi.fn(), onclose: vi.fn(), oncompleted: vi.fn() };
	const view = render(TasksPanel, { props: { agentId: 'agent-a', agentName: 'Alpha', ...callbacks, ...props }, context });
	await settle();
	return { ...view, ...callbacks, repository: context.get(dashboardRepositoryKey) as DashboardRepository };
}

const card = (id: string) => document.querySelector<HTMLElement>(`[data-group-id="${id}"]`)!;
const preview = (id: string) => card(id).querySelector<HTMLButtonElement>('.task-preview')!;
const section = (name: string) => screen.getByText(name).closest('details')!;

describe('the panel', () => {
	it('is named for the agent, focuses its heading and shows the empty states', async () => {
		await show({ agentName: 'your agent' });
		expect(screen.getByRole('complementary', { name: 'Tasks for your agent' })).toHaveAttribute('id', 'agent-recurring-tasks');
		expect(document.activeElement).toBe(screen.getByRole('heading', { name: 'Tasks' }));
		expect(screen.getByText('No one-time or call tasks')).toBeInTheDocument();
		expect(screen.getByText('No callbacks or follow-ups')).toBeInTheDocument();
		expect(section('One-time & call tasks').textContent).toContain('0 total');
		expect(backend.loads).toEqual(['/app/telephony/tasks?agentId=agent-a']);
	});

	it('counts active groups, open follow-ups and this agent’s recurring tasks only', async () => {
		backend.taskGroups = [taskGroup('g1', 'queued', []), taskGroup('g2', 'paused', []), taskGroup('g3', 'completed', [])];
		backend.tasks = [followUpTask('f1'), followUpTask('f2', { status: 'completed' })];
		await show();
		expect(section('One-time & call tasks').textContent).toContain('2 active');
		expect(section('Callbacks & follow-ups').textContent).toContain('1 open');
		expect(section('Recurring tasks').textContent).toContain('1 scheduled');
		expect(screen.getByText('Recurring r-mine')).toBeInTheDocument();
		expect(screen.queryByText('Recurring r-other')).toBeNull();
	});

	it('draws a group’s preview and details: pill, progress, schedule, comparison, targets and controls', async () => {
		backend.taskGroups = [
			taskGroup(
				'quotes',
				'running',
				[
					taskItem(0, 'completed', { priceQuote: '$1,180', availability: '2026-03-05T15:00:00Z', holdSeconds: 40, dtmfDigits: '2', outcomeNotes: 'Valid 30 days.' }),
					taskItem(1, 'completed', { priceQuote: '$1,045', availability: '2026-03-04T15:00:00Z' }),
					taskItem(2, 'missed'),
					taskItem(3, 'queued')
				],
				{ location: 'Washington, DC', unfinishedWork: 'Target 3 did not answer.' }
			),
			taskGroup('later', 'queued', [taskItem(0, 'queued')], { scheduledAt: '2026-03-09T14:00:00Z', category: 'outreach' })
		];
		await show({ initialTaskId: 'quotes' });
		const quotes = card('quotes');
		expect(quotes).toHaveClass('is-running');
		expect(quotes.querySelector('.status-pill')).toHaveAttribute('data-status', 'running');
		expect(quotes.querySelector('.status-pill')).toHaveTextContent('In progress');
		expect(quotes.querySelector<HTMLElement>('.task-progress-fill')?.style.width).toBe('75%');
		expect(quotes.querySelector('.task-schedule')?.textContent?.trim()).toBe('Quotes & comparison · Washington, DC · 3/4 targets processed');
		const later = card('later').querySelector('.task-schedule')!;
		expect(later.textContent?.replace(/\s+/g, ' ').trim()).toMatch(/^Outreach · 0\/1 targets processed · \S.+$/);
		expect(later.querySelector('time')).toHaveAttribute('datetime', '2026-03-09T14:00:00Z');

		const comparison = within(quotes).getByRole('group', { name: 'Quote comparison' });
		expect(comparison.textContent).toContain('Quotes so far');
		expect(comparison.textContent).toContain('Lowest quoted price · $1,045 · Target 2');
		expect(comparison.textContent).toContain('Earliest confirmed availability · 2026-03-04T15:00:00Z · Target 2');
		expect(quotes.querySelector('.unfinished-box')?.textContent).toContain('Target 3 did not answer.');
		const rows = within(within(quotes).getByRole('list', { name: 'Grouped task calls' })).getAllByRole('listitem');
		expect(rows.map((row) => row.dataset.itemStatus)).toEqual(['completed', 'completed', 'missed', 'queued']);
		expect(rows[0].textContent).toContain('1. Target 1');
		expect(rows[0].textContent).toContain('Quote: $1,180 · Availability: 2026-03-05T15:00:00Z');
		expect(rows[0].textContent).toContain('Menu: pressed 2 · Hold: 40s (AI cost-saving)');
		expect(rows[0].textContent).toContain('Valid 30 days.');
		expect(rows.map((row) => within(row).queryByRole('button', { name: 'Retry call' }) !== null)).toEqual([false, false, true, false]);
		expect(within(quotes).queryByRole('status')).toBeNull();
		expect(within(quotes).getAllByRole('button').slice(-2).map((button) => button.textContent)).toEqual(['Pause task', 'Cancel task']);
	});

	it('shows backend text as text, never as markup', async () => {
		backend.taskGroups = [taskGroup('g1', 'completed', [taskItem(0, 'completed', { outcomeNotes: '<img src=x onerror=alert(1)>' })], { goal: '<b>bold</b>' })];
		await show();
		expect(card('g1').querySelector('b, img')).toBeNull();
		expect(card('g1').textContent).toContain('<b>bold</b>');
		expect(card('g1').textContent).toContain('<img src=x onerror=alert(1)>');
	});
});

describe('loading and polling', () => {
	it('calls oncompleted once when a group turns completed between polls, never for one completed at the first load', async () => {
		backend.taskGroups = [taskGroup('done', 'completed', [taskItem(0, 'completed')]), taskGroup('run', 'running', [taskItem(0, 'calling')])];
		const { oncompleted } = await show();
		await poll();
		expect(oncompleted).not.toHaveBeenCalled();
		backend.taskGroups = [taskGroup('done', 'completed', [taskItem(0, 'completed')]), taskGroup('run', 'completed', [taskItem(0, 'completed')])];
		await poll();
		expect(oncompleted).toHaveBeenCalledTimes(1);
		await poll();
		expect(oncompleted).toHaveBeenCalledTimes(1);
	});

	it('expands the running group at the first load only', async () => {
		backend.taskGroups = [taskGroup('old', 'completed', []), taskGroup('first', 'running', [])];
		await show();
		expect(preview('first')).toHaveAttribute('aria-expanded', 'true');
		expect(document.getElementById('task-group-detail-first')).not.toHaveAttribute('hidden');
		backend.taskGroups = [taskGroup('second', 'running', []), ...backend.taskGroups];
		await poll();
		expect(preview('second')).toHaveAttribute('aria-expanded', 'false');
		expect(preview('first')).toHaveAttribute('aria-expanded', 'true');
		// A click collapses it; another expands the one clicked.
		await fireEvent.click(preview('first'));
		expect(preview('first')).toHaveAttribute('aria-expanded', 'false');
		await fireEvent.click(preview('second'));
		expect(preview('second')).toHaveAttribute('aria-expanded', 'true');
	});

	it('starts on the initial task instead of the running group', async () => {
		backend.taskGroups = [taskGroup('run', 'running', []), taskGroup('asked', 'completed', [])];
		await show({ initialTaskId: 'asked' });
		expect(preview('asked')).toHaveAttribute('aria-expanded', 'true');
		expect(preview('run')).toHaveAttribute('aria-expanded', 'false');
	});

	it('polls every 5 s, but not while the page is hidden nor while an action runs', async () => {
		backend.taskGroups = [taskGroup('run', 'running', [])];
		await show();
		await poll();
		expect(backend.loads).toHaveLength(2);
		visibility = 'hidden';
		await poll();
		expect(backend.loads).toHaveLength(2);
		visibility = 'visible';

		const held = heldAnswer();
		backend.actionAnswers.push(held.answer);
		await fireEvent.click(within(card('run')).getByRole('button', { name: 'Pause task' }));
		await poll();
		await poll();
		expect(backend.loads).toHaveLength(2);
		expect(within(card('run')).getByRole('button', { name: 'Cancel task' })).toBeDisabled();
		held.release();
		await settle();
		// The action's own reload.
		expect(backend.loads).toHaveLength(3);
		expect(within(card('run')).getByRole('button', { name: 'Cancel task' })).toBeEnabled();
	});

	it('lets only the latest load change the lists: an older answer arriving late is dropped, and so is one after unmounting', async () => {
		backend.holdLoads = true;
		backend.taskGroups = [taskGroup('old', 'running', [])];
		const { unmount, oncompleted } = await show();
		backend.taskGroups = [taskGroup('new', 'paused', [])];
		await poll();
		backend.heldLoads[1]();
		await settle();
		backend.heldLoads[0]();
		await settle();
		expect(card('new')).toBeTruthy();
		expect(card('old')).toBeNull();

		backend.taskGroups = [taskGroup('new', 'completed', [])];
		await poll();
		unmount();
		backend.heldLoads[2]();
		await settle();
		expect(oncompleted).not.toHaveBeenCalled();
	});

	it('keeps the lists when a load fails or answers no JSON', async () => {
		backend.taskGroups = [taskGroup('run', 'running', [])];
		await show();
		for (const failure of [Response.json({ message: 'Down' }, { status: 503 }), new Response('<html>', { status: 200 }), 'network' as const]) {
			backend.loadFailure = failure;
			await poll();
			expect(card('run')).toBeTruthy();
		}
		expect(screen.queryByRole('alert')).toBeNull();
	});

	it('opens "Callbacks & follow-ups" exactly while one is open, again at the next refresh after a collapse', async () => {
		backend.tasks = [followUpTask('f1')];
		await show();
		const details = section('Callbacks & follow-ups');
		expect(details.open).toBe(true);
		details.open = false;
		await poll();
		expect(details.open).toBe(true);
		backend.tasks = [followUpTask('f1', { status: 'completed' })];
		await poll();
		expect(details.open).toBe(false);
	});
});

describe('group and follow-up actions', () => {
	const running = () =>
		taskGroup('run', 'running', [taskItem(0, 'missed'), taskItem(1, 'waiting-hold', { sessionId: 'call-1', alertRequested: true }), taskItem(2, 'queued')]);

	it('sends each control’s action with its extra fields, then reloads', async () => {
		backend.taskGroups = [running()];
		await show();
		const banner = within(card('run')).getByRole('status');
		expect(banner.textContent).toContain('Waiting on hold · Target 2');
		expect(banner.textContent).toContain('Your assistant requested help with this call.');
		const controls = within(card('run')).getByRole('group', { name: 'Live call controls' });
		for (const name of ['Join call', 'Take over', 'Resume AI', 'Press 1', 'Hang up']) {
			await fireEvent.click(within(controls).getByRole('button', { name }));
			await settle();
		}
		await fireEvent.click(within(card('run')).getByRole('button', { name: 'Retry call' }));
		await settle();
		expect(backend.actions).toEqual([
			{ kind: 'group', id: 'run', action: 'step-in-join' },
			{ kind: 'group', id: 'run', action: 'step-in-take-over' },
			{ kind: 'group', id: 'run', action: 'step-in-resume' },
			{ kind: 'group', id: 'run', action: 'step-in-dtmf', digits: '1' },
			{ kind: 'group', id: 'run', action: 'step-in-hang-up' },
			{ kind: 'group', id: 'run', action: 'retry-item', itemId: 'item-0' }
		]);
		expect(backend.loads).toHaveLength(7);
	});

	it('sends a follow-up’s id, version and action', async () => {
		backend.tasks = [followUpTask('book', { category: 'booking-approval', version: 4 })];
		await show();
		await fireEvent.click(screen.getByRole('button', { name: 'Approve booking' }));
		await settle();
		expect(backend.actions).toEqual([{ id: 'book', version: 4, action: 'approve-booking' }]);
	});

	it.each([
		{ name: 'a refusal with a message', answer: Response.json({ message: 'The call is on hold already.' }, { status: 409 }), group: 'The call is on hold already.', followUp: 'The call is on hold already.' },
		{ name: 'a refusal without one', answer: Response.json({}, { status: 500 }), group: 'The task could not be updated.', followUp: 'The follow-up could not be updated.' },
		{ name: 'a refusal that is not JSON', answer: new Response('<h1>Bad gateway</h1>', { status: 502 }), group: 'The task could not be updated.', followUp: 'The follow-up could not be updated.' },
		{ name: 'a success that is not JSON', answer: new Response('done', { status: 200 }), group: 'The task could not be updated.', followUp: 'The follow-up could not be updated.' },
		{ name: 'a network failure', answer: 'network' as const, group: 'The task could not be updated.', followUp: 'The follow-up could not be updated.' }
	])('shows $name as "$group" / "$followUp" and keeps the lists', async ({ answer, group, followUp }) => {
		backend.taskGroups = [running()];
		backend.tasks = [followUpTask('f1')];
		await show();
		backend.actionAnswers.push(answer instanceof Response ? answer.clone() : answer, answer instanceof Response ? answer.clone() : answer);
		await fireEvent.click(within(card('run')).getByRole('button', { name: 'Pause task' }));
		await settle();
		expect(screen.getByRole('alert')).toHaveTextContent(group);
		await fireEvent.click(screen.getByRole('button', { name: 'Mark completed' }));
		await settle();
		expect(screen.getByRole('alert')).toHaveTextContent(followUp);
		expect(backend.loads).toHaveLength(1);
		expect(card('run')).toBeTruthy();
	});
});

describe('recurring tasks', () => {
	async function deleteMine() {
		await fireEvent.click(screen.getByText('Recurring r-mine').closest('button')!);
		await fireEvent.click(screen.getByRole('button', { name: 'Delete task' }));
		await settle();
	}

	it('refreshes the document at mount and edits a task through the chat', async () => {
		const server = backend.documents.documents.get('recurring')!;
		server.value = [...(server.value as RecurringTask[]), recurringTask('r-new', 'agent-a')];
		server.version = 2;
		const { onedit, onadd } = await show();
		expect(screen.getByText('Recurring r-new')).toBeInTheDocument();
		await fireEvent.click(screen.getByText('Recurring r-new').closest('button')!);
		await fireEvent.click(screen.getByRole('button', { name: 'Edit task' }));
		expect(onedit).toHaveBeenCalledWith(recurringTask('r-new', 'agent-a'));
		await fireEvent.click(screen.getByRole('button', { name: 'Add task' }));
		expect(onadd).toHaveBeenCalledOnce();
	});

	it('deletes from the store’s latest list: a task that reached the store meanwhile and other agents’ stay', async () => {
		const { repository } = await show();
		// The chat approves a new task: the layout refreshes the store, the panel has not re-read it.
		const server = backend.documents.documents.get('recurring')!;
		server.value = [...(server.value as RecurringTask[]), recurringTask('r-approved', 'agent-a')];
		server.version += 1;
		await repository.refresh('recurring');
		expect(screen.queryByText('Recurring r-approved')).toBeNull();

		await deleteMine();
		expect(backend.documents.puts('recurring').at(-1)?.body).toEqual({
			value: [recurringTask('r-other', 'agent-b'), recurringTask('r-approved', 'agent-a')],
			version: server.version - 1
		});
		expect(screen.queryByText('Recurring r-mine')).toBeNull();
		expect(screen.getByText('Recurring r-approved')).toBeInTheDocument();
		expect(document.activeElement).toBe(screen.getByRole('heading', { name: 'Tasks' }));
	});

	it('re-reads the store’s list after each load', async () => {
		const { repository } = await show();
		const server = backend.documents.documents.get('recurring')!;
		server.value = [recurringTask('r-approved', 'agent-a')];
		server.version += 1;
		await repository.refresh('recurring');
		await poll();
		expect(screen.getByText('Recurring r-approved')).toBeInTheDocument();
		expect(screen.queryByText('Recurring r-mine')).toBeNull();
	});

	it('shows the store’s refusal, then its conflict lock, and keeps the list', async () => {
		await show();
		backend.documents.putFailures.push({ status: 409, body: { message: 'Version conflict.' } });
		await deleteMine();
		expect(screen.getByRole('alert')).toHaveTextContent('Version conflict.');
		await fireEvent.click(screen.getByRole('button', { name: 'Delete task' }));
		await settle();
		expect(screen.getByRole('alert')).toHaveTextContent('Data changed in another tab. Reload before saving.');
		expect(screen.getByText('Recurring r-mine')).toBeInTheDocument();
	});

	it('shows "Task could not be deleted." for a network failure and ignores a second delete while one runs', async () => {
		await show();
		backend.documents.putFailures.push('network');
		await fireEvent.click(screen.getByText('Recurring r-mine').closest('button')!);
		const remove = screen.getByRole('button', { name: 'Delete task' });
		await fireEvent.click(remove);
		expect(remove).toBeDisabled();
		await fireEvent.click(remove);
		await settle();
		expect(backend.documents.puts('recurring')).toHaveLength(1);
		expect(screen.getByRole('alert')).toHaveTextContent('Task could not be deleted.');
	});
});
