// The call tasks and customer follow-ups of the telephony task endpoint, their label tables,
// and the reader that turns an answer into them.

/** One target call of a call task. */
export interface TaskGroupItem {
	id: string;
	/** Place in the calling order, from 0. */
	position: number;
	contactName: string;
	externalNumber: string;
	purpose: string;
	status: string;
	/** The live call while one runs. */
	sessionId?: string;
	/** The agent asked the owner for help on this call. */
	alertRequested: boolean;
	priceQuote?: string;
	availability?: string;
	dtmfDigits?: string;
	/** Seconds the agent waited on hold with its speech paused. */
	holdSeconds: number;
	outcomeNotes?: string;
}

/** A one-time or call task: targets called one after the other. */
export interface TaskGroup {
	id: string;
	title: string;
	status: string;
	category: string;
	goal: string;
	location?: string;
	scheduledAt?: string;
	/** Number of targets; 0: no progress. */
	totalSteps: number;
	unfinishedWork?: string;
	items: TaskGroupItem[];
}

/** A customer request the agent took on a call. */
export interface FollowUpTask {
	id: string;
	version: number;
	category: string;
	/** "open" while work is due; any other value closes it. */
	status: string;
	actionStatus: string;
	urgentFlagged: boolean;
	taskGroupTitle?: string;
	desiredAt?: string;
	timezone: string;
	contactName?: string;
	externalNumber: string;
	callbackStatus?: string;
	callbackCallId?: string;
}

export type GroupAction =
	| 'step-in-join'
	| 'step-in-take-over'
	| 'step-in-resume'
	| 'step-in-hold'
	| 'step-in-dtmf'
	| 'step-in-hang-up'
	| 'retry-item'
	| 'pause'
	| 'resume'
	| 'cancel'
	| 'delete';

export type FollowUpAction = 'approve-booking' | 'check-booking' | 'call-customer' | 'complete' | 'cancel';

export const groupCategoryLabels: Record<string, string> = {
	quotes: 'Quotes & comparison',
	appointment: 'Appointment',
	'customer-service': 'Customer service',
	invoice: 'Invoice follow-up',
	reminder: 'Reminder & callback',
	outreach: 'Outreach'
};

export const groupStatusLabels: Record<string, string> = {
	queued: 'Scheduled',
	running: 'In progress',
	paused: 'Paused',
	'awaiting-followup': 'Awaiting follow-up',
	completed: 'Completed',
	cancelled: 'Cancelled',
	failed: 'Needs attention'
};

export const itemStatusLabels: Record<string, string> = {
	queued: 'Queued',
	calling: 'Calling…',
	'waiting-hold': 'On hold · AI cost-saving',
	'retry-scheduled': 'Retry queued',
	'voicemail-left': 'Voicemail left',
	completed: 'Completed',
	missed: 'Missed',
	failed: 'Failed',
	cancelled: 'Cancelled'
};

export const followUpCategoryLabels: Record<string, string> = {
	callback: 'Callback request',
	complaint: 'Complaint follow-up',
	message: 'Customer message',
	'order-request': 'Order request',
	'booking-approval': 'Booking approval',
	'booking-review': 'Booking outcome review'
};

/** The label of a value, or the value itself when the table has none. */
export function labelOf(table: Record<string, string>, value: string): string {
	return Object.hasOwn(table, value) ? table[value] : value;
}

// ---- Reading an answer ----

function isObject(value: unknown): value is Record<string, unknown> {
	return typeof value === 'object' && value !== null && !Array.isArray(value);
}

const textOf = (value: unknown) => (typeof value === 'string' ? value : '');
const optionalText = (value: unknown) => (typeof value === 'string' && value !== '' ? value : undefined);
const numberOf = (value: unknown) => (typeof value === 'number' && Number.isFinite(value) ? value : 0);

/** Entries with a string id, the first of each id kept. */
function entries<T extends { id: string }>(value: unknown, read: (entry: Record<string, unknown> & { id: string }) => T): T[] {
	if (!Array.isArray(value)) return [];
	const seen = new Set<string>();
	const list: T[] = [];
	for (const entry of value) {
		if (!isObject(entry) || typeof entry.id !== 'string' || entry.id === '' || seen.has(entry.id)) continue;
		seen.add(entry.id);
		list.push(read(entry as Record<string, unknown> & { id: string }));
	}
	return list;
}

function readItem(value: Record<string, unknown> & { id: string }): TaskGroupItem {
	return {
		id: value.id,
		position: numberOf(value.position),
		contactName: textOf(value.contactName),
		externalNumber: textOf(value.externalNumber),
		purpose: textOf(value.purpose),
		status: textOf(value.status),
		sessionId: optionalText(value.sessionId),
		alertRequested: value.alertRequested === true,
		priceQuote: optionalText(value.priceQuote),
		availability: optionalText(value.availability),
		dtmfDigits: optionalText(value.dtmfDigits),
		holdSeconds: numberOf(value.holdSeconds),
		outcomeNotes: optionalText(value.outcomeNotes)
	};
}

function readGroup(value: Record<string, unknown> & { id: string }): TaskGroup {
	return {
		id: value.id,
		title: textOf(value.title),
		status: textOf(value.status),
		category: textOf(value.category),
		goal: textOf(value.goal),
		location: optionalText(value.location),
		scheduledAt: optionalText(value.scheduledAt),
		totalSteps: numberOf(value.totalSteps),
		unfinishedWork: optionalText(value.unfinishedWork),
		items: entries(value.items, readItem)
	};
}

function readFollowUp(value: Record<string, unknown> & { id: string }): FollowUpTask {
	return {
		id: value.id,
		version: numberOf(value.version),
		category: textOf(value.category),
		status: textOf(value.status),
		actionStatus: textOf(value.actionStatus),
		urgentFlagged: value.urgentFlagged === true,
		taskGroupTitle: optionalText(value.taskGroupTitle),
		desiredAt: optionalText(value.desiredAt),
		timezone: textOf(value.timezone),
		contactName: optionalText(value.contactName),
		externalNumber: textOf(value.externalNumber),
		callbackStatus: optionalText(value.callbackStatus),
		callbackCallId: optionalText(value.callbackCallId)
	};
}

/** The lists of a task answer (absent lists are empty); null when the answer is no object. */
export function readTasksAnswer(body: unknown): { tasks: FollowUpTask[]; taskGroups: TaskGroup[] } | null {
	if (!isObject(body)) return null;
	return { tasks: entries(body.tasks, readFollowUp), taskGroups: entries(body.taskGroups, readGroup) };
}
