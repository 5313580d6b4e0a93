// The approval card of a proposed action, as a response spec for the card catalog.
import { mergePhoneSettings, phoneSettingLabels, type PhoneSettingKey } from '$lib/data/phone';
import { normalizeSpeed, speedOptions } from '$lib/data/workspace';
import type { ResponseElement, ResponseSpec } from '../render/catalog';
import {
	recurringTaskTypes,
	type AgentChangeProposal,
	type AgentJob,
	type CalendarProposal,
	type CallTaskProposal,
	type ContactProposal,
	type InstructionsProposal,
	type KnowledgeProposal,
	type PhoneCallProposal,
	type RecurringTaskProposal
} from './types';

export const knownPayloadTypes: readonly string[] = [
	'call-task',
	'phone-call',
	'calendar',
	'contact',
	'memory',
	'agent',
	'instructions',
	...recurringTaskTypes
];

export const UNREVIEWABLE_TEXT = 'This action cannot be reviewed here. Reject it, or review it where it was proposed.';

/** What a card says: its title and rows, the two buttons and the four status texts. */
interface CardText {
	title: string;
	rows: [key: string, element: ResponseElement][];
	approve: string | null;
	reject: string;
	completed: string;
	cancelled: string;
	failed: string;
	inProgress: string;
}

function text(value: string, kind: 'text' | 'hint' = 'text'): ResponseElement {
	return { type: 'Element', props: { kind, text: value } };
}

function str(value: unknown): string {
	return typeof value === 'string' ? value : value === undefined || value === null ? '' : String(value);
}

function list<T>(value: unknown): T[] {
	return Array.isArray(value) ? (value as T[]) : [];
}

/** The host name of an absolute URL, else null. */
function hostOf(url: string | undefined): string | null {
	if (!url) return null;
	try {
		return new URL(url).hostname || null;
	} catch {
		return null;
	}
}

export function isCallTaskLater(payload: CallTaskProposal, now: number): boolean {
	if (!payload.scheduledAt) return false;
	const at = Date.parse(payload.scheduledAt);
	return Number.isFinite(at) && at > now;
}

function callTaskCard(payload: CallTaskProposal, now: number): CardText {
	const later = isCallTaskLater(payload, now);
	const targets = list<CallTaskProposal['targets'][number]>(payload.targets);
	let details = str(payload.goal);
	if (payload.location) details += `\nLocation: ${payload.location}`;
	if (payload.scheduledAt) {
		const at = new Date(payload.scheduledAt);
		details += `\nScheduled for: ${Number.isNaN(at.getTime()) ? payload.scheduledAt : at.toLocaleString()}`;
	}
	details += `\nFrom: ${str(payload.businessNumber)} · ${targets.length} grouped ${targets.length === 1 ? 'call' : 'calls'}`;
	const lines = targets.map((target, index) => {
		let line = `${index + 1}. ${str(target.name)} · ${str(target.phone)}`;
		const host = hostOf(target.sourceUrl);
		if (host) line += ` · ${host}`;
		if (target.purpose && target.purpose !== payload.goal) line += ` — ${target.purpose}`;
		return line;
	});
	const retry =
		payload.retryPolicy === 'retry-once'
			? ' Unanswered calls may be retried once.'
			: payload.retryPolicy === 'voicemail'
				? ' Tolvaris may leave a callback number if voicemail is enabled.'
				: '';
	return {
		title: str(payload.title),
		rows: [
			['details', text(details)],
			['targets', text(lines.join('\n'))],
			['billing', text(`Calls run one at a time.${retry} Phone charges apply while waiting on hold.`, 'hint')]
		],
		approve: later ? 'Schedule calls' : 'Start task',
		reject: 'Cancel',
		completed: later ? 'Calls scheduled. Follow progress in Tasks.' : 'Task started. Follow live progress and comparison in Tasks.',
		cancelled: 'Task cancelled',
		failed: 'Task could not start',
		inProgress: 'Starting task…'
	};
}

function phoneCallCard(payload: PhoneCallProposal): CardText {
	return {
		title: 'Place this business call?',
		rows: [
			[
				'details',
				text(`To: ${str(payload.to)}\nFrom: ${str(payload.businessNumber)}\n${str(payload.purpose)}\nCall usage is billed to your account.`)
			]
		],
		approve: 'Place call',
		reject: 'Cancel',
		completed: 'Call requested.',
		cancelled: 'Call cancelled',
		failed: 'Call could not start',
		inProgress: 'Requesting call…'
	};
}

function calendarCard(payload: CalendarProposal): CardText {
	let line: string;
	const event = payload.event;
	if (event) {
		line = `${str(event.summary)} · ${str(event.start)} – ${str(event.end)}`;
		if (event.timeZone) line += ` (${event.timeZone})`;
		if (event.location) line += ` · ${event.location}`;
		if (event.description) line += `\n${event.description}`;
		const attendees = list<string>(event.attendees);
		if (attendees.length > 0) line += `\nInvitations/updates will be emailed to: ${attendees.join(', ')}`;
	} else if (payload.operation === 'shareCalendar') {
		line = `Share with ${str(payload.email)} as ${str(payload.role)}. Google will notify the recipient.`;
	} else if (payload.operation === 'deleteCalendar') {
		line = 'Permanently delete this secondary calendar and its events.';
	} else {
		line = 'Delete this event. Google will notify its attendees.';
	}
	let details = `${line}\nGoogle account: ${str(payload.accountEmail)}`;
	if (payload.operation === 'updateEvent') details += '\nGoogle will notify existing attendees of changes.';
	return {
		title: str(payload.title),
		rows: [['details', text(details)]],
		approve: 'Approve Calendar change',
		reject: 'Cancel',
		completed: 'Calendar updated',
		cancelled: 'Calendar unchanged',
		failed: 'Calendar change failed',
		inProgress: 'Applying…'
	};
}

function contactLine(contact: ContactProposal['contact'] | undefined): string {
	return `${str(contact?.name)} · ${str(contact?.phone)}`;
}

function ruleLine(rule: ContactProposal['contact']['rule'] | undefined): string {
	if (!rule) return '';
	let line = str(rule.action);
	if (rule.action === 'Answer calls') line += ` · ${str(rule.assistant)}`;
	const hours = rule.allDay ? 'All day' : `${str(rule.start)}–${str(rule.end)}`;
	line += ` · ${list<string>(rule.days).join(', ')} · ${hours} (${str(rule.timezone)}) · ${str(rule.recording)}`;
	return line;
}

function contactCard(payload: ContactProposal): CardText {
	const verb = payload.operation === 'add' ? 'Add' : payload.operation === 'edit' ? 'Update' : 'Delete';
	const rows: CardText['rows'] = [];
	if (payload.operation === 'edit' && payload.expectedContact) {
		rows.push(['before', text(`Current contact: ${contactLine(payload.expectedContact)}`)]);
	}
	rows.push(['contact', text(contactLine(payload.contact))], ['rule', text(ruleLine(payload.contact?.rule))]);
	if (payload.operation === 'delete') {
		rows.push(['warning', text('Transfers from other contacts to this contact will also be turned off.')]);
	}
	const done = payload.operation === 'add' ? 'added' : payload.operation === 'edit' ? 'updated' : 'deleted';
	return {
		title: `${verb} this contact?`,
		rows,
		approve: `${verb} contact`,
		reject: 'Cancel',
		completed: `Contact ${done}`,
		cancelled: 'Contacts unchanged',
		failed: 'Contact change failed',
		inProgress: 'Applying…'
	};
}

/** A learned suggestion the user is asked to keep unchanged. */
export function isKnowledgeConfirmation(payload: KnowledgeProposal): boolean {
	return (
		payload.operation === 'edit' &&
		payload.source === 'learned' &&
		payload.expectedMemory?.state === 'suggested' &&
		payload.expectedMemory.content === payload.content
	);
}

function memoryCard(payload: KnowledgeProposal, awaiting: boolean, disabled: boolean, shareChecked: boolean): CardText {
	const confirmation = isKnowledgeConfirmation(payload);
	const operation = payload.operation;
	const title = confirmation
		? 'Remember this?'
		: operation === 'add'
			? 'Save this knowledge?'
			: operation === 'edit'
				? 'Update this knowledge?'
				: 'Delete this knowledge?';
	const rows: CardText['rows'] = [
		['title', text(payload.source === 'learned' ? 'Learned knowledge' : str(payload.title))],
		['reason', text(str(payload.reason))]
	];
	if (operation === 'edit' && payload.expectedMemory && !confirmation) {
		rows.push(['before', text(`Current knowledge: ${str(payload.expectedMemory.content)}`)]);
	}
	rows.push(['content', text(str(payload.content))]);
	if (awaiting && operation !== 'delete') {
		rows.push([
			'sharing',
			{
				type: 'Element',
				props: { kind: 'checkbox', text: 'Allow the assistant to use this knowledge on calls', checked: shareChecked, disabled },
				on: {
					enabled: { action: 'shareOnCalls', params: { checked: true } },
					disabled: { action: 'shareOnCalls', params: { checked: false } }
				}
			}
		]);
	}
	return {
		title,
		rows,
		approve: confirmation || operation === 'add' ? 'Save knowledge' : operation === 'edit' ? 'Update knowledge' : 'Delete knowledge',
		reject: confirmation ? 'Dismiss' : operation === 'add' ? 'Not now' : 'Keep current knowledge',
		completed:
			operation === 'delete'
				? 'Knowledge deleted'
				: confirmation
					? 'Knowledge saved'
					: operation === 'edit'
						? 'Knowledge updated'
						: 'Knowledge saved',
		cancelled: 'Knowledge unchanged',
		failed: 'Knowledge change failed',
		inProgress: 'Applying…'
	};
}

const agentFieldLabels = {
	name: 'Name',
	instructions: 'Instructions',
	voice: 'Voice',
	speed: 'Speaking speed',
	notifications: 'Notifications',
	proactivity: 'Proactivity'
} as const;

/** How an agent or phone setting reads on the card. */
export function settingValueText(field: string, value: unknown): string {
	if (field === 'speed' && typeof value === 'string' && value !== '') {
		const option = speedOptions.find((entry) => entry.value === normalizeSpeed(value));
		return option ? option.label : value;
	}
	if (typeof value === 'boolean') return value ? 'On' : 'Off';
	if (value === undefined || value === null || value === '' || value === 0) return field === 'proactivity' ? 'Standard' : 'None';
	return String(value);
}

function phoneValueText(key: string, value: unknown, names: Record<string, string>): string {
	if (Array.isArray(value)) {
		return value.length === 0 ? 'None' : value.map((id) => names[`knowledge:${id}`] ?? String(id)).join(', ');
	}
	if (key === 'calendarId' && typeof value === 'string' && value !== '') return names[`calendar:${value}`] ?? value;
	return settingValueText(key, value);
}

function agentCard(payload: AgentChangeProposal): CardText {
	const rows: CardText['rows'] = [];
	const changes = (payload.changes ?? {}) as Record<string, unknown>;
	const expected = (payload.expectedAgent ?? {}) as unknown as Record<string, unknown>;
	const names = payload.phoneResourceNames ?? {};
	for (const [field, value] of Object.entries(changes)) {
		if (field === 'phone') {
			const patch = value && typeof value === 'object' ? (value as Record<string, unknown>) : null;
			const proposed = patch ? mergePhoneSettings(expected.phone, patch) : null;
			if (!patch || !proposed) continue;
			// When the stored settings are unreadable themselves, their values read as "None".
			const current = (mergePhoneSettings(expected.phone, {}) ?? {}) as Record<string, unknown>;
			for (const key of Object.keys(patch)) {
				const label = phoneSettingLabels[key as PhoneSettingKey] ?? key;
				const before = phoneValueText(key, current[key], names);
				const after = phoneValueText(key, (proposed as unknown as Record<string, unknown>)[key], names);
				rows.push([`phone-${key}`, text(`${label}: ${before} → ${after}`)]);
			}
		} else if (field in agentFieldLabels) {
			const label = agentFieldLabels[field as keyof typeof agentFieldLabels];
			rows.push([field, text(`${label}: ${settingValueText(field, expected[field])} → ${settingValueText(field, value)}`)]);
		}
	}
	return {
		title: 'Edit agent',
		rows,
		approve: 'Approve changes',
		reject: 'Keep current settings',
		completed: 'Agent updated',
		cancelled: 'Settings unchanged',
		failed: 'Update failed',
		inProgress: 'Applying…'
	};
}

function instructionsCard(payload: InstructionsProposal | RecurringTaskProposal): CardText {
	const isInstructions = payload.type === 'instructions';
	const recurring = payload as RecurringTaskProposal;
	const removal = !isInstructions && recurring.operation === 'delete';
	const change = !isInstructions && !removal && recurring.expectedTask !== undefined;
	const rows: CardText['rows'] = [
		['instructions', text(`${removal ? 'Delete this recurring task and stop its schedule?\n' : ''}${str(payload.instructions)}`)]
	];
	if (!isInstructions) rows.push(['schedule', text(str(recurring.schedule))]);
	const pick = (forInstructions: string, forDelete: string, forChange: string, forNew: string) =>
		isInstructions ? forInstructions : removal ? forDelete : change ? forChange : forNew;
	return {
		title: str(payload.title),
		rows,
		approve: pick('Approve instructions', 'Delete task', 'Approve task changes', 'Approve task'),
		reject: 'Reject',
		completed: pick('Instructions updated', 'Task deleted', 'Task updated', 'Task scheduled'),
		cancelled: 'Action rejected',
		failed: 'Action failed',
		inProgress: 'Applying…'
	};
}

/** An action of a type this client does not know: shown, never approvable here. */
function unknownCard(payload: { title?: unknown }): CardText {
	const title = typeof payload.title === 'string' && payload.title.trim() !== '' ? payload.title : 'Proposed action';
	return {
		title,
		rows: [['details', text(UNREVIEWABLE_TEXT)]],
		approve: null,
		reject: 'Reject',
		completed: 'Action completed',
		cancelled: 'Action rejected',
		failed: 'Action failed',
		inProgress: 'Applying…'
	};
}

export function isKnownPayload(job: AgentJob): boolean {
	const payload = job.payload as { type?: unknown } | null;
	return typeof payload === 'object' && payload !== null && knownPayloadTypes.includes(payload.type as string);
}

function cardText(job: AgentJob, disabled: boolean, shareChecked: boolean, now: number): CardText {
	if (!isKnownPayload(job)) return unknownCard((job.payload ?? {}) as { title?: unknown });
	const payload = job.payload;
	switch (payload.type) {
		case 'call-task':
			return callTaskCard(payload as CallTaskProposal, now);
		case 'phone-call':
			return phoneCallCard(payload as PhoneCallProposal);
		case 'calendar':
			return calendarCard(payload as CalendarProposal);
		case 'contact':
			return contactCard(payload as ContactProposal);
		case 'memory':
			return memoryCard(payload as KnowledgeProposal, job.status === 'awaiting_approval', disabled, shareChecked);
		case 'agent':
			return agentCard(payload as AgentChangeProposal);
		default:
			return instructionsCard(payload as InstructionsProposal | RecurringTaskProposal);
	}
}

/** The card of one proposed action: its rows, then the approval buttons or its status line. */
export function buildApprovalSpec(job: AgentJob, disabled: boolean, shareChecked: boolean, now = Date.now()): ResponseSpec {
	const card = cardText(job, disabled, shareChecked, now);
	const elements: Record<string, ResponseElement> = {};
	const children: string[] = [];
	for (const [key, element] of card.rows) {
		elements[key] = element;
		children.push(key);
	}
	if (job.status === 'awaiting_approval') {
		const buttons: string[] = [];
		if (card.approve !== null) {
			elements.approve = {
				type: 'Element',
				props: { kind: 'button', text: card.approve, disabled },
				on: { press: { action: 'approve', params: { id: job.id } } }
			};
			buttons.push('approve');
		}
		elements.reject = {
			type: 'Element',
			props: { kind: 'button', variant: 'secondary', text: card.reject, disabled },
			on: { press: { action: 'reject', params: { id: job.id } } }
		};
		buttons.push('reject');
		elements.actions = { type: 'Element', props: { kind: 'actions' }, children: buttons };
		children.push('actions');
	} else {
		const status =
			job.status === 'completed'
				? card.completed
				: job.status === 'cancelled'
					? card.cancelled
					: job.status === 'failed'
						? job.error || card.failed
						: card.inProgress;
		elements.status = { type: 'Element', props: { kind: 'status', text: status } };
		children.push('status');
	}
	elements.card = { type: 'Element', props: { kind: 'card', title: card.title }, children };
	return { root: 'card', elements };
}
