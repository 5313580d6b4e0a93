import { describe, expect, it } from 'vitest';
import {
	canRetry,
	contactLine,
	desiredTime,
	followUpControls,
	groupControls,
	groupProgress,
	liveBanner,
	liveCallControls,
	metaLine,
	processedCount,
	quoteLine,
	statusPill,
	type FollowUpList
} from './task-rules';
import { readTasksAnswer, type FollowUpTask, type TaskGroup, type TaskGroupItem } from './types';

function item(position: number, status: string, fields: Partial<TaskGroupItem> = {}): TaskGroupItem {
	return {
		id: `item-${position}`,
		position,
		contactName: `Target ${position + 1}`,
		externalNumber: `+1202555010${position}`,
		purpose: 'Ask for a quote.',
		status,
		alertRequested: false,
		holdSeconds: 0,
		...fields
	};
}

function group(status: string, items: TaskGroupItem[], fields: Partial<TaskGroup> = {}): TaskGroup {
	return { id: 'group-1', title: 'Quotes', status, category: 'quotes', goal: 'Compare.', totalSteps: items.length, items, ...fields };
}

function followUp(fields: Partial<FollowUpTask> = {}): FollowUpTask {
	return {
		id: 'task-1',
		version: 1,
		category: 'callback',
		status: 'open',
		actionStatus: 'pending',
		urgentFlagged: false,
		timezone: 'UTC',
		externalNumber: '+12025550100',
		...fields
	};
}

const fourTargets = [item(0, 'completed'), item(1, 'missed'), item(2, 'queued'), item(3, 'queued')];

describe('the progress of a group', () => {
	it.each([
		{ name: '4 targets, one completed and one missed', group: group('running', fourTargets), progress: 50, processed: 2 },
		{ name: 'the same group completed', group: group('completed', fourTargets), progress: 100, processed: 2 },
		{ name: 'every done outcome counts', group: group('running', [item(0, 'voicemail-left'), item(1, 'failed'), item(2, 'cancelled')]), progress: 67, processed: 2 },
		{ name: 'no targets to count', group: group('completed', fourTargets, { totalSteps: 0 }), progress: 0, processed: 2 },
		{ name: 'totalSteps absent', group: { ...group('running', fourTargets), totalSteps: undefined as unknown as number }, progress: 0, processed: 2 },
		{ name: 'more processed than totalSteps', group: group('running', fourTargets, { totalSteps: 1 }), progress: 100, processed: 2 }
	])('$name: $progress %', ({ group, progress, processed }) => {
		expect(groupProgress(group)).toBe(progress);
		expect(processedCount(group)).toBe(processed);
	});
});

describe('the status pill', () => {
	it.each([
		{
			name: 'the agent asks for help at call 2 of 3',
			group: group('running', [item(0, 'completed'), item(1, 'calling', { alertRequested: true, sessionId: 'c' }), item(2, 'queued')]),
			pill: 'Needs you'
		},
		{ name: 'a running call', group: group('running', [item(0, 'completed'), item(1, 'waiting-hold'), item(2, 'queued')]), pill: 'Call 2 of 3' },
		{ name: 'running between calls', group: group('running', [item(0, 'completed'), item(1, 'queued')]), pill: 'In progress' },
		{ name: 'paused with a call running', group: group('paused', [item(0, 'calling')]), pill: 'Paused' },
		{ name: 'completed with no completed call', group: group('completed', [item(0, 'failed'), item(1, 'failed')]), pill: 'Needs attention' },
		{ name: 'completed', group: group('completed', [item(0, 'completed'), item(1, 'failed')]), pill: 'Completed' },
		{ name: 'failed', group: group('failed', [item(0, 'failed')]), pill: 'Needs attention' },
		{ name: 'queued', group: group('queued', [item(0, 'queued')]), pill: 'Scheduled' },
		{ name: 'a state of its own', group: group('archived', [item(0, 'completed')]), pill: 'archived' }
	])('$name: "$pill"', ({ group, pill }) => expect(statusPill(group)).toBe(pill));
});

describe('the live-call banner and the controls of a group', () => {
	it('shows the calling target, its step and its controls; on hold the hold line and "Resume AI"', () => {
		const calling = group('running', [item(0, 'completed'), item(1, 'calling', { sessionId: 'call-1', purpose: 'Ask for Friday.' })]);
		const banner = liveBanner(calling)!;
		expect(banner).toMatchObject({ heading: 'Calling Target 2', line: 'Step 2 of 2: Ask for Friday.', onHold: false });
		expect(liveCallControls(banner).map((control) => control.label)).toEqual(['Join call', 'Take over', 'Wait on hold', 'Press 1', 'Hang up']);

		const held = liveBanner(group('paused', [item(0, 'waiting-hold', { sessionId: 'call-1' })]))!;
		expect(held).toMatchObject({ heading: 'Waiting on hold · Target 1', line: 'AI speech is paused while on hold. Phone charges still apply.' });
		expect(liveCallControls(held).find((control) => control.action === 'step-in-resume')?.label).toBe('Resume AI');
	});

	it.each([
		{ name: 'no live call yet', group: group('running', [item(0, 'calling')]) },
		{ name: 'a call left running by a cancelled group', group: group('cancelled', [item(0, 'calling', { sessionId: 'c' })]) }
	])('shows no banner for $name', ({ group }) => expect(liveBanner(group)).toBeNull());

	it.each([
		{ status: 'running', controls: ['Pause task', 'Cancel task'] },
		{ status: 'queued', controls: ['Pause task', 'Cancel task'] },
		{ status: 'paused', controls: ['Resume task', 'Cancel task'] },
		{ status: 'completed', controls: ['Remove task'] },
		{ status: 'awaiting-followup', controls: ['Remove task'] },
		{ status: 'cancelled', controls: ['Remove task'] },
		{ status: 'failed', controls: ['Remove task'] }
	])('a $status group offers $controls', ({ status, controls }) => {
		expect(groupControls(group(status, [])).map((control) => control.label)).toEqual(controls);
	});

	it('offers "Retry call" for missed, failed and voicemail calls, never in a cancelled group', () => {
		const statuses = ['queued', 'calling', 'waiting-hold', 'retry-scheduled', 'voicemail-left', 'completed', 'missed', 'failed', 'cancelled'];
		const retried = (groupStatus: string) => statuses.filter((status) => canRetry(group(groupStatus, []), item(0, status)));
		expect(retried('completed')).toEqual(['voicemail-left', 'missed', 'failed']);
		expect(retried('running')).toEqual(['voicemail-left', 'missed', 'failed']);
		expect(retried('cancelled')).toEqual([]);
	});

	it.each([
		{ fields: {}, quote: '', meta: '' },
		{ fields: { priceQuote: '$120', availability: 'Friday' }, quote: 'Quote: $120 · Availability: Friday', meta: '' },
		{ fields: { availability: 'Friday' }, quote: 'Availability: Friday', meta: '' },
		{ fields: { dtmfDigits: '12', holdSeconds: 40 }, quote: '', meta: 'Menu: pressed 12 · Hold: 40s (AI cost-saving)' },
		{ fields: { holdSeconds: 0, dtmfDigits: '1' }, quote: '', meta: 'Menu: pressed 1' }
	])('a target with $fields reads "$quote" and "$meta"', ({ fields, quote, meta }) => {
		expect(quoteLine(item(0, 'completed', fields))).toBe(quote);
		expect(metaLine(item(0, 'completed', fields))).toBe(meta);
	});
});

describe('the controls of a follow-up', () => {
	const labels = (task: FollowUpTask, list: FollowUpList) => {
		const controls = followUpControls(task, list);
		return controls && { note: controls.note, actions: controls.actions.map((control) => `${control.label}=${control.action}`) };
	};

	it.each([
		{
			name: 'a booking request',
			task: followUp({ category: 'booking-approval' }),
			panel: { note: '', actions: ['Approve booking=approve-booking', 'Decline request=cancel'] },
			phone: { note: '', actions: ['Approve booking=approve-booking', 'Decline request=cancel'] }
		},
		{
			name: 'a booking outcome review',
			task: followUp({ category: 'booking-review' }),
			panel: { note: '', actions: ['Check booking outcome=check-booking'] },
			phone: { note: 'Booking outcome unconfirmed. Check before taking another action.', actions: ['Check booking outcome=check-booking'] }
		},
		{
			name: 'a callback not placed yet',
			task: followUp(),
			panel: { note: '', actions: ['Call customer=call-customer', 'Mark completed=complete', 'Cancel=cancel'] },
			phone: { note: '', actions: ['Call customer=call-customer', 'Mark completed=complete', 'Cancel task=cancel'] }
		},
		{
			name: 'a placed callback',
			task: followUp({ callbackCallId: 'call-9', callbackStatus: 'completed' }),
			panel: { note: '', actions: ['Mark completed=complete', 'Cancel=cancel'] },
			phone: { note: 'Callback completed. Check call history for its outcome.', actions: ['Mark completed=complete', 'Cancel task=cancel'] }
		},
		{
			name: 'a placed callback with no state yet',
			task: followUp({ callbackCallId: 'call-9' }),
			panel: { note: '', actions: ['Mark completed=complete', 'Cancel=cancel'] },
			phone: { note: 'Callback requested. Check call history for its outcome.', actions: ['Mark completed=complete', 'Cancel task=cancel'] }
		},
		{
			name: 'a complaint (a call id does not matter)',
			task: followUp({ category: 'complaint', callbackCallId: 'call-9' }),
			panel: { note: '', actions: ['Mark completed=complete', 'Cancel=cancel'] },
			phone: { note: '', actions: ['Mark completed=complete', 'Cancel task=cancel'] }
		},
		{ name: 'a closed follow-up', task: followUp({ status: 'completed' }), panel: null, phone: null },
		{ name: 'a closed booking request', task: followUp({ status: 'approved', category: 'booking-approval' }), panel: null, phone: null }
	])('$name', ({ task, panel, phone }) => {
		expect(labels(task, 'panel')).toEqual(panel);
		expect(labels(task, 'phone')).toEqual(phone);
	});

	it('names the number alone when there is no contact, and the wanted time in the follow-up’s own zone', () => {
		expect(contactLine(followUp({ contactName: 'Maria Lopez' }))).toBe('Maria Lopez · +12025550100');
		expect(contactLine(followUp())).toBe('+12025550100 · +12025550100');
		const when = desiredTime(followUp({ desiredAt: '2026-03-02T23:30:00Z', timezone: 'Asia/Tokyo' }), 'en-US');
		expect(when).toBe('Mar 3, 2026, 8:30 AM (Asia/Tokyo)');
		expect(desiredTime(followUp())).toBe('');
	});
});

describe('reading a task answer', () => {
	it('takes absent lists as empty and drops entries without an id', () => {
		expect(readTasksAnswer({})).toEqual({ tasks: [], taskGroups: [] });
		expect(readTasksAnswer(null)).toBeNull();
		expect(readTasksAnswer([])).toBeNull();
		const answer = readTasksAnswer({
			tasks: [{ id: 't', version: 3, status: 'open' }, { version: 1 }, 'junk'],
			taskGroups: [{ id: 'g', items: [{ id: 'i', position: 2, status: 'calling', alertRequested: 'yes' }, null] }, { id: 'g' }]
		})!;
		expect(answer.tasks.map((task) => task.id)).toEqual(['t']);
		expect(answer.tasks[0]).toMatchObject({ version: 3, urgentFlagged: false, externalNumber: '' });
		expect(answer.taskGroups).toHaveLength(1);
		expect(answer.taskGroups[0].items).toEqual([expect.objectContaining({ id: 'i', position: 2, alertRequested: false, holdSeconds: 0 })]);
	});
});
