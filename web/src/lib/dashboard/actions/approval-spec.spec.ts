import { describe, expect, it } from 'vitest';
import { demoContacts, demoWorkspace } from '../../../../../local-backend/src/seed.ts';
import type { ResponseSpec } from '../render/catalog';
import { buildApprovalSpec, settingValueText, UNREVIEWABLE_TEXT } from './approval-spec';
import type { AgentJob } from './types';

const now = Date.parse('2026-05-01T12:00:00Z');
const agent = demoWorkspace.agents[0] as unknown as import('$lib/data/workspace').Agent;

function job(payload: Record<string, unknown>, status = 'awaiting_approval', extra: Partial<AgentJob> = {}): AgentJob {
	return { id: 'job-1', executionId: 'exchange-1', status, payload: payload as AgentJob['payload'], ...extra };
}

/** The card as readable lines: title, then each child's kind and text, buttons with their action. */
function read(spec: ResponseSpec): { title?: string; rows: Record<string, string>; buttons: string[]; status?: string } {
	const card = spec.elements[spec.root];
	const rows: Record<string, string> = {};
	const buttons: string[] = [];
	let status: string | undefined;
	for (const key of card.children ?? []) {
		const element = spec.elements[key];
		if (element.props.kind === 'actions') {
			for (const button of element.children ?? []) {
				const { props, on } = spec.elements[button];
				buttons.push(`${props.text} -> ${on?.press?.action}${props.disabled ? ' (disabled)' : ''}`);
			}
		} else if (element.props.kind === 'status') status = element.props.text;
		else rows[key] = element.props.text ?? '';
	}
	return { title: card.props.title, rows, buttons, status };
}

const callTask = {
	type: 'call-task',
	title: 'Compare quotes',
	goal: 'Get a quote',
	businessNumber: '+12025550143',
	retryPolicy: 'retry-once',
	targets: [
		{ name: 'Capitol Plumbing', phone: '+12025550121', sourceUrl: 'https://www.capitol.example.com/contact', purpose: 'Get a quote' },
		{ name: 'Rapid Rooter', phone: '+12025550122', sourceUrl: 'not a url', purpose: 'Ask about Saturday' }
	]
};

describe('call task card', () => {
	it('offers "Schedule calls" for a later time and "Start task" for a past one, always naming the time', () => {
		const later = read(buildApprovalSpec(job({ ...callTask, scheduledAt: '2026-05-02T09:00:00Z' }), false, false, now));
		const past = read(buildApprovalSpec(job({ ...callTask, scheduledAt: '2026-04-30T09:00:00Z' }), false, false, now));
		expect(later.buttons).toEqual(['Schedule calls -> approve', 'Cancel -> reject']);
		expect(past.buttons[0]).toBe('Start task -> approve');
		expect(past.rows.details).toContain('\nScheduled for: ');
	});

	it('lists targets with their host, leaving out a purpose equal to the goal and a host that is no URL', () => {
		const { rows } = read(buildApprovalSpec(job(callTask), false, false, now));
		expect(rows.targets).toBe('1. Capitol Plumbing · +12025550121 · www.capitol.example.com\n2. Rapid Rooter · +12025550122 — Ask about Saturday');
		expect(rows.details).toBe('Get a quote\nFrom: +12025550143 · 2 grouped calls');
		expect(rows.billing).toBe('Calls run one at a time. Unanswered calls may be retried once. Phone charges apply while waiting on hold.');
	});

	it('says "call" for a single target', () => {
		const { rows } = read(buildApprovalSpec(job({ ...callTask, targets: [callTask.targets[0]] }), false, false, now));
		expect(rows.details.endsWith('1 grouped call')).toBe(true);
	});

	it.each([
		{ status: 'completed', scheduledAt: '2026-05-02T09:00:00Z', text: 'Calls scheduled. Follow progress in Tasks.' },
		{ status: 'completed', scheduledAt: undefined, text: 'Task started. Follow live progress and comparison in Tasks.' },
		{ status: 'cancelled', scheduledAt: undefined, text: 'Task cancelled' },
		{ status: 'failed', scheduledAt: undefined, text: 'Task could not start' },
		{ status: 'running', scheduledAt: undefined, text: 'Starting task…' }
	])('shows "$text" when $status', ({ status, scheduledAt, text }) => {
		const card = read(buildApprovalSpec(job({ ...callTask, scheduledAt }, status), false, false, now));
		expect(card.status).toBe(text);
		expect(card.buttons).toEqual([]);
	});
});

describe('cards by payload type', () => {
	const contact = demoContacts[1];
	it.each([
		{
			name: 'phone call',
			payload: { type: 'phone-call', to: '+1202', businessNumber: '+1303', purpose: 'Confirm' },
			title: 'Place this business call?',
			rows: { details: 'To: +1202\nFrom: +1303\nConfirm\nCall usage is billed to your account.' },
			buttons: ['Place call -> approve', 'Cancel -> reject']
		},
		{
			name: 'calendar update',
			payload: {
				type: 'calendar', title: 'Move it', operation: 'updateEvent', email: '', role: '', accountEmail: 'me@example.com',
				event: { summary: 'Team', start: '10:00', end: '11:00', timeZone: 'UTC', location: 'Office', description: 'Bring notes', attendees: ['a@x.com', 'b@x.com'] }
			},
			title: 'Move it',
			rows: { details: 'Team · 10:00 – 11:00 (UTC) · Office\nBring notes\nInvitations/updates will be emailed to: a@x.com, b@x.com\nGoogle account: me@example.com\nGoogle will notify existing attendees of changes.' },
			buttons: ['Approve Calendar change -> approve', 'Cancel -> reject']
		},
		{
			name: 'calendar share',
			payload: { type: 'calendar', title: 'Share', operation: 'shareCalendar', email: 'a@x.com', role: 'reader', accountEmail: 'me@example.com' },
			title: 'Share',
			rows: { details: 'Share with a@x.com as reader. Google will notify the recipient.\nGoogle account: me@example.com' },
			buttons: ['Approve Calendar change -> approve', 'Cancel -> reject']
		},
		{
			name: 'calendar event deletion',
			payload: { type: 'calendar', title: 'Drop', operation: 'deleteEvent', email: '', role: '', accountEmail: 'me@example.com' },
			title: 'Drop',
			rows: { details: 'Delete this event. Google will notify its attendees.\nGoogle account: me@example.com' },
			buttons: ['Approve Calendar change -> approve', 'Cancel -> reject']
		},
		{
			name: 'contact edit without the current contact',
			payload: { type: 'contact', operation: 'edit', contact },
			title: 'Update this contact?',
			rows: { contact: 'Tom Becker · +1 202 555 0112', rule: 'Answer calls · Scheduler · Monday, Tuesday, Wednesday, Thursday, Friday · 09:00–17:00 (America/New_York) · Don’t record' },
			buttons: ['Update contact -> approve', 'Cancel -> reject']
		},
		{
			name: 'contact edit',
			payload: { type: 'contact', operation: 'edit', contact: { ...contact, name: 'Tom B.' }, expectedContact: contact },
			title: 'Update this contact?',
			rows: { before: 'Current contact: Tom Becker · +1 202 555 0112', contact: 'Tom B. · +1 202 555 0112', rule: 'Answer calls · Scheduler · Monday, Tuesday, Wednesday, Thursday, Friday · 09:00–17:00 (America/New_York) · Don’t record' },
			buttons: ['Update contact -> approve', 'Cancel -> reject']
		},
		{
			name: 'contact deletion of a blocked caller',
			payload: { type: 'contact', operation: 'delete', contact: demoContacts[2] },
			title: 'Delete this contact?',
			rows: {
				contact: 'Unknown telemarketer · +1 202 555 0166',
				rule: 'Block calls · Sunday, Monday, Tuesday, Wednesday, Thursday, Friday, Saturday · All day (America/New_York) · Don’t record',
				warning: 'Transfers from other contacts to this contact will also be turned off.'
			},
			buttons: ['Delete contact -> approve', 'Cancel -> reject']
		},
		{
			name: 'instructions',
			payload: { type: 'instructions', title: 'New instructions', instructions: 'Be brief.' },
			title: 'New instructions',
			rows: { instructions: 'Be brief.' },
			buttons: ['Approve instructions -> approve', 'Reject -> reject']
		},
		{
			name: 'new recurring task',
			payload: { type: 'recurring-task', title: 'Check', instructions: 'Call suppliers.', schedule: 'Monthly' },
			title: 'Check',
			rows: { instructions: 'Call suppliers.', schedule: 'Monthly' },
			buttons: ['Approve task -> approve', 'Reject -> reject']
		},
		{
			name: 'changed recurring task',
			payload: { type: 'recurring-task', title: 'Check', instructions: 'Call suppliers.', schedule: 'Weekly', expectedTask: { id: 't' } },
			title: 'Check',
			rows: { instructions: 'Call suppliers.', schedule: 'Weekly' },
			buttons: ['Approve task changes -> approve', 'Reject -> reject']
		},
		{
			name: 'recurring task deletion',
			payload: { type: 'recurring-task', operation: 'delete', title: 'Check', instructions: 'Call suppliers.', schedule: 'Weekly', expectedTask: { id: 't' } },
			title: 'Check',
			rows: { instructions: 'Delete this recurring task and stop its schedule?\nCall suppliers.', schedule: 'Weekly' },
			buttons: ['Delete task -> approve', 'Reject -> reject']
		}
	])('$name', ({ payload, title, rows, buttons }) => {
		expect(read(buildApprovalSpec(job(payload), false, false, now))).toEqual({ title, rows, buttons, status: undefined });
	});

	it('shows an unknown type as an action that cannot be approved here', () => {
		const card = read(buildApprovalSpec(job({ type: 'browser-session', title: 'Open portal', url: 'javascript:alert(1)' }), false, false, now));
		expect(card).toEqual({ title: 'Open portal', rows: { details: UNREVIEWABLE_TEXT }, buttons: ['Reject -> reject'], status: undefined });
		const untitled = read(buildApprovalSpec(job({ type: 'browser-session' }), false, false, now));
		expect(untitled.title).toBe('Proposed action');
	});

	it('greys every button when disabled and shows a failed job’s own error', () => {
		const spec = buildApprovalSpec(job({ type: 'instructions', title: 'T', instructions: 'I' }), true, false, now);
		expect(read(spec).buttons).toEqual(['Approve instructions -> approve (disabled)', 'Reject -> reject (disabled)']);
		const failed = buildApprovalSpec(job({ type: 'instructions', title: 'T', instructions: 'I' }, 'failed', { error: 'Agent was removed.' }), false, false, now);
		expect(read(failed).status).toBe('Agent was removed.');
		expect(read(buildApprovalSpec(job({ type: 'instructions', title: 'T', instructions: 'I' }, 'failed'), false, false, now)).status).toBe('Action failed');
	});
});

describe('knowledge card', () => {
	const base = { type: 'memory', source: 'chat', title: 'Hours', reason: 'You said so.', content: 'Open 9 to 5.' };

	it('asks to remember a learned suggestion kept unchanged', () => {
		const payload = { ...base, operation: 'edit', source: 'learned', memoryId: 'm', expectedMemory: { state: 'suggested', content: 'Open 9 to 5.' } };
		const card = read(buildApprovalSpec(job(payload), false, true, now));
		expect(card.title).toBe('Remember this?');
		expect(card.rows).toEqual({ title: 'Learned knowledge', reason: 'You said so.', content: 'Open 9 to 5.', sharing: 'Allow the assistant to use this knowledge on calls' });
		expect(card.buttons).toEqual(['Save knowledge -> approve', 'Dismiss -> reject']);
	});

	it('shows the current text of an edit before the new one', () => {
		const payload = { ...base, operation: 'edit', memoryId: 'm', expectedMemory: { state: 'saved', content: 'Open 8 to 4.' } };
		const spec = buildApprovalSpec(job(payload), false, false, now);
		expect(spec.elements.card.children).toEqual(['title', 'reason', 'before', 'content', 'sharing', 'actions']);
		expect(read(spec).rows.before).toBe('Current knowledge: Open 8 to 4.');
		expect(read(spec).buttons).toEqual(['Update knowledge -> approve', 'Keep current knowledge -> reject']);
	});

	it('binds the share box to the choice and drops it for a deletion or a decided job', () => {
		const spec = buildApprovalSpec(job({ ...base, operation: 'add' }), true, true, now);
		expect(spec.elements.sharing.props).toMatchObject({ kind: 'checkbox', checked: true, disabled: true });
		expect(spec.elements.sharing.on).toEqual({
			enabled: { action: 'shareOnCalls', params: { checked: true } },
			disabled: { action: 'shareOnCalls', params: { checked: false } }
		});
		expect(read(spec).buttons).toEqual(['Save knowledge -> approve (disabled)', 'Not now -> reject (disabled)']);
		const removal = buildApprovalSpec(job({ ...base, operation: 'delete', memoryId: 'm' }), false, false, now);
		expect(removal.elements.sharing).toBeUndefined();
		expect(read(removal).buttons).toEqual(['Delete knowledge -> approve', 'Keep current knowledge -> reject']);
		expect(buildApprovalSpec(job({ ...base, operation: 'add' }, 'queued'), false, false, now).elements.sharing).toBeUndefined();
	});
});

describe('agent change card', () => {
	it('shows each change as old → new in the order of the changes', () => {
		const payload = {
			type: 'agent',
			changes: { speed: '0.9', notifications: false, proactivity: '', phone: { quietHours: false, knowledgeIds: ['memory-hours', 'other'], calendarId: 'work' } },
			expectedAgent: agent,
			phoneResourceNames: { 'knowledge:memory-hours': 'Opening hours', 'calendar:work': 'Work calendar', 'calendar:primary': 'Main' }
		};
		const spec = buildApprovalSpec(job(payload), false, false, now);
		expect(spec.elements.card.children).toEqual(['speed', 'notifications', 'proactivity', 'phone-quietHours', 'phone-knowledgeIds', 'phone-calendarId', 'actions']);
		expect(read(spec).rows).toEqual({
			speed: 'Speaking speed: Normal → Slow',
			notifications: 'Notifications: On → Off',
			proactivity: 'Proactivity: Standard → Standard',
			'phone-quietHours': 'Quiet hours: On → Off',
			'phone-knowledgeIds': 'Call knowledge: Opening hours, memory-prices → Opening hours, other',
			'phone-calendarId': 'Calendar: Main → Work calendar'
		});
		expect(read(spec).buttons).toEqual(['Approve changes -> approve', 'Keep current settings -> reject']);
	});

	it('shows no rows for a phone change that would be invalid', () => {
		const spec = buildApprovalSpec(job({ type: 'agent', changes: { phone: { version: 7 } }, expectedAgent: agent }), false, false, now);
		expect(spec.elements.card.children).toEqual(['actions']);
	});

	it.each([
		{ field: 'speed', value: '1.25', text: 'Fast' },
		{ field: 'speed', value: '3', text: '3' },
		{ field: 'proactivity', value: undefined, text: 'Standard' },
		{ field: 'name', value: '', text: 'None' },
		{ field: 'voice', value: 'Male British', text: 'Male British' }
	])('reads $field $value as "$text"', ({ field, value, text }) => {
		expect(settingValueText(field, value)).toBe(text);
	});
});
