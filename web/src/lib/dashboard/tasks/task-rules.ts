// The rules of the tasks panel and the customer follow-ups that need no component: a group's
// progress, active target, status pill, live-call banner and controls, and each follow-up's
// controls and note in either list.
import { formatCallTime } from '../calls/call-rules';
import {
	groupCategoryLabels,
	groupStatusLabels,
	labelOf,
	type FollowUpAction,
	type FollowUpTask,
	type GroupAction,
	type TaskGroup,
	type TaskGroupItem
} from './types';

export const TASKS_POLL_MS = 5000;
export const GROUP_ACTION_FAILED = 'The task could not be updated.';
export const FOLLOW_UP_ACTION_FAILED = 'The follow-up could not be updated.';
export const DELETE_FAILED = 'Task could not be deleted.';

const processedStatuses: ReadonlySet<string> = new Set(['completed', 'voicemail-left', 'missed', 'failed']);
const retryableStatuses: ReadonlySet<string> = new Set(['missed', 'failed', 'voicemail-left']);
const activeGroupStatuses: ReadonlySet<string> = new Set(['queued', 'running', 'paused']);

export function isActiveGroup(group: TaskGroup): boolean {
	return activeGroupStatuses.has(group.status);
}

/** Targets whose call is done, whatever its outcome. */
export function processedCount(group: TaskGroup): number {
	return group.items.filter((item) => processedStatuses.has(item.status)).length;
}

/** Percent done: 0 without targets to count, 100 once completed, else processed of all (at most 100). */
export function groupProgress(group: TaskGroup): number {
	if (!group.totalSteps || group.totalSteps <= 0) return 0;
	if (group.status === 'completed') return 100;
	return Math.min(100, Math.round((processedCount(group) / group.totalSteps) * 100));
}

/** The target being called: the first one calling or waiting on hold. */
export function activeItem(group: TaskGroup): TaskGroupItem | undefined {
	return group.items.find((item) => item.status === 'calling' || item.status === 'waiting-hold');
}

export function statusPill(group: TaskGroup): string {
	const active = activeItem(group);
	if (active?.alertRequested) return 'Needs you';
	if (group.status === 'completed' && !group.items.some((item) => item.status === 'completed')) return 'Needs attention';
	if (group.status === 'running' && active) return `Call ${active.position + 1} of ${group.totalSteps}`;
	return labelOf(groupStatusLabels, group.status);
}

export interface LiveBanner {
	item: TaskGroupItem;
	onHold: boolean;
	heading: string;
	line: string;
}

/** The banner of a running or paused group whose active target is on a live call. */
export function liveBanner(group: TaskGroup): LiveBanner | null {
	const item = activeItem(group);
	if (!item?.sessionId || (group.status !== 'running' && group.status !== 'paused')) return null;
	const onHold = item.status === 'waiting-hold';
	return {
		item,
		onHold,
		heading: onHold ? `Waiting on hold · ${item.contactName}` : `Calling ${item.contactName}`,
		line: onHold
			? 'AI speech is paused while on hold. Phone charges still apply.'
			: `Step ${item.position + 1} of ${group.totalSteps}: ${item.purpose}`
	};
}

export interface Control<A extends string> {
	label: string;
	action: A;
	digits?: string;
	danger?: boolean;
}

export function liveCallControls(banner: LiveBanner): Control<GroupAction>[] {
	return [
		{ label: 'Join call', action: 'step-in-join' },
		{ label: 'Take over', action: 'step-in-take-over' },
		banner.onHold ? { label: 'Resume AI', action: 'step-in-resume' } : { label: 'Wait on hold', action: 'step-in-hold' },
		{ label: 'Press 1', action: 'step-in-dtmf', digits: '1' },
		{ label: 'Hang up', action: 'step-in-hang-up', danger: true }
	];
}

export function groupControls(group: TaskGroup): Control<GroupAction>[] {
	if (group.status === 'running' || group.status === 'queued') {
		return [
			{ label: 'Pause task', action: 'pause' },
			{ label: 'Cancel task', action: 'cancel', danger: true }
		];
	}
	if (group.status === 'paused') {
		return [
			{ label: 'Resume task', action: 'resume' },
			{ label: 'Cancel task', action: 'cancel', danger: true }
		];
	}
	return [{ label: 'Remove task', action: 'delete', danger: true }];
}

/** The category, the location when set, and how many targets are processed. */
export function scheduleLine(group: TaskGroup): string {
	const place = group.location ? ` · ${group.location}` : '';
	return `${labelOf(groupCategoryLabels, group.category)}${place} · ${processedCount(group)}/${group.totalSteps} targets processed `;
}

export function canRetry(group: TaskGroup, item: TaskGroupItem): boolean {
	return retryableStatuses.has(item.status) && group.status !== 'cancelled';
}

/** "Quote: …", "Availability: …", each part when set, joined by "·". */
export function quoteLine(item: TaskGroupItem): string {
	return [item.priceQuote && `Quote: ${item.priceQuote}`, item.availability && `Availability: ${item.availability}`]
		.filter(Boolean)
		.join(' · ');
}

/** "Menu: pressed …", "Hold: …s (AI cost-saving)", each part when set (hold above 0 s only). */
export function metaLine(item: TaskGroupItem): string {
	return [item.dtmfDigits && `Menu: pressed ${item.dtmfDigits}`, item.holdSeconds > 0 && `Hold: ${item.holdSeconds}s (AI cost-saving)`]
		.filter(Boolean)
		.join(' · ');
}

/** A start time in the user's locale and zone: medium date, short time. */
export function formatLocalTime(iso: string, locale?: string): string {
	const date = new Date(iso);
	if (Number.isNaN(date.getTime())) return iso;
	return new Intl.DateTimeFormat(locale, { dateStyle: 'medium', timeStyle: 'short' }).format(date);
}

/** When the customer wants it done, in the follow-up's zone, with the zone in parentheses. */
export function desiredTime(task: FollowUpTask, locale?: string): string {
	if (!task.desiredAt) return '';
	const time = formatCallTime(task.desiredAt, task.timezone, locale);
	return task.timezone ? `${time} (${task.timezone})` : time;
}

/** Who the follow-up is about: the name, " · " and the number (the number alone without a name). */
export function contactLine(task: FollowUpTask): string {
	return `${task.contactName || task.externalNumber} · ${task.externalNumber}`;
}

/** Where a follow-up's controls are drawn: the tasks panel or the agent editor's list. */
export type FollowUpList = 'panel' | 'phone';

export interface FollowUpControls {
	/** A note drawn before the buttons (customer follow-ups only). */
	note: string;
	actions: Control<FollowUpAction>[];
}

/** The follow-up's controls while it is open, else null. */
export function followUpControls(task: FollowUpTask, list: FollowUpList): FollowUpControls | null {
	if (task.status !== 'open') return null;
	if (task.category === 'booking-approval') {
		return {
			note: '',
			actions: [
				{ label: 'Approve booking', action: 'approve-booking' },
				{ label: 'Decline request', action: 'cancel', danger: true }
			]
		};
	}
	if (task.category === 'booking-review') {
		return {
			note: list === 'phone' ? 'Booking outcome unconfirmed. Check before taking another action.' : '',
			actions: [{ label: 'Check booking outcome', action: 'check-booking' }]
		};
	}
	const placed = task.category === 'callback' && !!task.callbackCallId;
	return {
		note: placed && list === 'phone' ? `Callback ${task.callbackStatus ?? 'requested'}. Check call history for its outcome.` : '',
		actions: [
			...(task.category === 'callback' && !placed ? [{ label: 'Call customer', action: 'call-customer' as const }] : []),
			{ label: 'Mark completed', action: 'complete' },
			{ label: list === 'phone' ? 'Cancel task' : 'Cancel', action: 'cancel', danger: true }
		]
	};
}
