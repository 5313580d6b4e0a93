import { fireEvent, render, screen, within } from '@testing-library/svelte';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { TasksBackend, followUpTask, heldAnswer } from '../testing/tasks-backend';
import PhoneFollowUps from './PhoneFollowUps.svelte';

let backend: TasksBackend;

beforeEach(() => {
	vi.useFakeTimers();
	backend = new TasksBackend();
});
afterEach(() => vi.useRealTimers());

const settle = () => vi.advanceTimersByTimeAsync(0);

async function show(props: Record<string, unknown> = {}, url?: string) {
	const oncount = vi.fn();
	const view = render(PhoneFollowUps, { props: { agentId: 'agent a', active: true, oncount, ...props }, context: backend.context(url) });
	await settle();
	return { ...view, oncount };
}

const cardOf = (id: string) => document.getElementById(`phone-task-${id}`)!;

describe('customer follow-ups', () => {
	it('loads once with the agent’s id encoded, reports only open follow-ups, reloads on "Refresh" and never polls', async () => {
		backend.tasks = [followUpTask('a'), followUpTask('b', { status: 'completed' }), followUpTask('c', { status: 'Open' })];
		backend.taskGroups = [{ id: 'ignored', items: [] }];
		const { oncount } = await show();
		expect(backend.loads).toEqual(['/app/telephony/tasks?agentId=agent%20a']);
		expect(oncount).toHaveBeenLastCalledWith(1);
		await vi.advanceTimersByTimeAsync(60_000);
		expect(backend.loads).toHaveLength(1);
		backend.tasks = [followUpTask('a'), followUpTask('d')];
		await fireEvent.click(screen.getByRole('button', { name: 'Refresh' }));
		await settle();
		expect(oncount).toHaveBeenLastCalledWith(2);
		expect(screen.getByRole('region', { name: 'Customer follow-ups' }).querySelectorAll('article')).toHaveLength(2);
	});

	it('shows "No customer follow-ups yet." and reports nothing after a failed load', async () => {
		backend.loadFailure = Response.json({ message: 'Down' }, { status: 503 });
		const { oncount } = await show();
		expect(screen.getByText('No customer follow-ups yet.')).toBeInTheDocument();
		expect(oncount).not.toHaveBeenCalled();
		expect(screen.queryByRole('alert')).toBeNull();
	});

	it('draws each card its own way: urgent and task title on the lines, the notes before their buttons', async () => {
		backend.tasks = [
			followUpTask('cb', { urgentFlagged: true, taskGroupTitle: 'Quotes for a chair', callbackCallId: 'call-1' }),
			followUpTask('review', { category: 'booking-review', contactName: undefined }),
			followUpTask('closed', { category: 'complaint', status: 'completed', actionStatus: 'done', desiredAt: '2026-03-02T23:30:00Z', timezone: 'Asia/Tokyo' })
		];
		await show();
		const callback = cardOf('cb');
		expect(callback.querySelector('p')?.textContent?.replace(/\s+/g, ' ').trim()).toBe('Callback request · Urgent');
		expect(within(callback).getByText('Urgent').tagName).toBe('STRONG');
		expect(callback.querySelector('.phone-task-contact')?.textContent?.replace(/\s+/g, ' ').trim()).toBe(
			'Customer cb · +12025550100 · Quotes for a chair'
		);
		expect(within(callback).getByText('Callback requested. Check call history for its outcome.')).toBeInTheDocument();
		expect(within(callback).getAllByRole('button').map((button) => button.textContent)).toEqual(['Mark completed', 'Cancel task']);

		const review = cardOf('review');
		expect(review.querySelector('.phone-task-contact')?.textContent?.trim()).toBe('+12025550100 · +12025550100');
		const actions = review.querySelector('.actions')!;
		expect([...actions.children].map((child) => child.textContent)).toEqual([
			'Booking outcome unconfirmed. Check before taking another action.',
			'Check booking outcome'
		]);

		const closed = cardOf('closed');
		expect(closed.querySelector('.actions')).toBeNull();
		expect(closed.querySelector('.phone-task-state')?.textContent?.replace(/\s+/g, ' ').trim()).toMatch(/^completed · done · .+ \(Asia\/Tokyo\)$/);
	});

	it('keeps a refused action’s alert while the reload brings the current version, which the next action sends', async () => {
		backend.tasks = [followUpTask('cb', { version: 1 })];
		await show();
		backend.tasks = [followUpTask('cb', { version: 2 })];
		backend.actionAnswers.push(Response.json({ message: 'This follow-up changed meanwhile.' }, { status: 409 }));
		await fireEvent.click(screen.getByRole('button', { name: 'Call customer' }));
		await settle();
		expect(screen.getByRole('alert')).toHaveTextContent('This follow-up changed meanwhile.');
		expect(backend.loads).toHaveLength(2);
		await fireEvent.click(screen.getByRole('button', { name: 'Mark completed' }));
		await settle();
		expect(backend.actions).toEqual([
			{ id: 'cb', version: 1, action: 'call-customer' },
			{ id: 'cb', version: 2, action: 'complete' }
		]);
		expect(screen.queryByRole('alert')).toBeNull();
	});

	it.each([
		{ name: 'a refusal without a message', answer: Response.json({}, { status: 500 }) },
		{ name: 'a refusal that is not JSON', answer: new Response('oops', { status: 502 }) },
		{ name: 'a network failure', answer: 'network' as const }
	])('shows "The task could not be updated." for $name', async ({ answer }) => {
		backend.tasks = [followUpTask('cb')];
		await show();
		backend.actionAnswers.push(answer);
		await fireEvent.click(screen.getByRole('button', { name: 'Cancel task' }));
		await settle();
		expect(screen.getByRole('alert')).toHaveTextContent('The task could not be updated.');
	});

	it('disables every action while one is in flight', async () => {
		backend.tasks = [followUpTask('a'), followUpTask('b', { category: 'booking-approval' })];
		await show();
		const held = heldAnswer();
		backend.actionAnswers.push(held.answer);
		await fireEvent.click(within(cardOf('a')).getByRole('button', { name: 'Mark completed' }));
		expect(within(cardOf('b')).getByRole('button', { name: 'Approve booking' })).toBeDisabled();
		held.release();
		await settle();
		expect(within(cardOf('b')).getByRole('button', { name: 'Approve booking' })).toBeEnabled();
	});

	it('focuses the card named by the page parameter once it is loaded and the tab is shown', async () => {
		backend.tasks = [followUpTask('a'), followUpTask('b')];
		backend.holdLoads = true;
		const { rerender } = await show({ active: false }, 'http://app.test/app/assistants?phone=setup&agent=x&task=b');
		backend.heldLoads.shift()!();
		await settle();
		expect(document.activeElement).toBe(document.body);
		await rerender({ active: true });
		await settle();
		expect(document.activeElement).toBe(cardOf('b'));

		// A parameter naming no listed follow-up focuses nothing.
		(document.activeElement as HTMLElement).blur();
		backend.tasks = [followUpTask('a')];
		await fireEvent.click(screen.getByRole('button', { name: 'Refresh' }));
		backend.heldLoads.shift()!();
		await settle();
		expect(document.activeElement).toBe(document.body);
	});
});
