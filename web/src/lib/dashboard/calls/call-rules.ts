// The rules of the call history that need no component: which calls take step-in controls and
// live listening, the texts of a call's row, the list query, reading a page and folding pages
// into the list, and the player's times.
import type { CallAction, CallControlAction, CallPage, CallRecord } from './types';

const liveStatuses = new Set(['connecting', 'in-progress']);

/** A running call: not ended, connecting or in progress. */
export function canControl(call: CallRecord): boolean {
	return !call.endedAt && liveStatuses.has(call.status);
}

/** Live listening needs a connected call that is still in progress. */
export function canListen(call: CallRecord): boolean {
	return !!call.connectedAt && !call.endedAt && call.status === 'in-progress';
}

/** "On hold" while a running call waits on hold; otherwise the status with spaces for "-". */
export function statusText(call: CallRecord): string {
	if (call.holdState === 'on-hold' && !call.endedAt) return 'On hold';
	return call.status.replaceAll('-', ' ');
}

export interface StepInControl {
	label: string;
	action: CallControlAction;
	digits?: string;
}

export function stepInControls(call: CallRecord): StepInControl[] {
	return [
		{ label: 'Join via human handoff number', action: 'join' },
		{ label: 'Take over', action: 'take-over' },
		call.holdState === 'on-hold' ? { label: 'Resume AI', action: 'resume' } : { label: 'Wait on hold', action: 'hold' },
		{ label: 'Press 1', action: 'send-dtmf', digits: '1' },
		{ label: 'Hang up', action: 'hang-up' }
	];
}

/** Connected time as minutes with one decimal: "3.1 min". */
export function formatMinutes(seconds: number): string {
	return `${(Math.max(0, Number.isFinite(seconds) ? seconds : 0) / 60).toFixed(1)} min`;
}

/** Date and time in the user's locale (medium date, short time) in the call's zone. */
export function formatCallTime(iso: string, timeZone: string, locale?: string): string {
	const date = new Date(iso);
	if (Number.isNaN(date.getTime())) return iso;
	const style = { dateStyle: 'medium', timeStyle: 'short' } as const;
	try {
		return new Intl.DateTimeFormat(locale, { ...style, timeZone: timeZone || undefined }).format(date);
	} catch {
		// An unknown zone: the user's own.
		return new Intl.DateTimeFormat(locale, style).format(date);
	}
}

/** Player time: whole minutes (not capped at 59), a colon and two-digit seconds; "–:––" when unknown. */
export function formatPlayerTime(seconds: number): string {
	if (!Number.isFinite(seconds) || seconds < 0) return '–:––';
	const whole = Math.floor(seconds);
	return `${Math.floor(whole / 60)}:${String(whole % 60).padStart(2, '0')}`;
}

/** A duration is known once it is a finite number above 0 (a growing stream reports Infinity). */
export function durationKnown(seconds: number): boolean {
	return Number.isFinite(seconds) && seconds > 0;
}

export interface CallsQuery {
	agentId: string;
	q: string;
	call?: string;
	before?: string;
}

/** The list query, keys in the order agentId, q, call, before; the last two only when set. */
export function callsQuery({ agentId, q, call, before }: CallsQuery): string {
	const pairs: [string, string][] = [
		['agentId', agentId],
		['q', q]
	];
	if (call) pairs.push(['call', call]);
	if (before) pairs.push(['before', before]);
	return pairs.map(([key, value]) => `${key}=${encodeURIComponent(value)}`).join('&');
}

/** Where "View task" leads: the agent's follow-ups with that task focused. */
export function viewTaskPath(agentId: string, reference: string): string {
	return `/app/assistants?phone=setup&agent=${encodeURIComponent(agentId)}&task=${encodeURIComponent(reference)}`;
}

export function hasTaskLink(action: CallAction): boolean {
	return !!action.reference && (action.kind === 'follow-up' || action.kind === 'approval');
}

function isObject(value: unknown): value is Record<string, unknown> {
	return typeof value === 'object' && value !== null && !Array.isArray(value);
}

const textOf = (value: unknown) => (typeof value === 'string' ? value : '');
const optionalText = (value: unknown) => (typeof value === 'string' && value !== '' ? value : undefined);

/** Unique by id, the first one kept. */
function uniqueById<T extends { id: string }>(items: T[]): T[] {
	const seen = new Set<string>();
	return items.filter((item) => !seen.has(item.id) && (seen.add(item.id), true));
}

function readAction(value: unknown): CallAction | null {
	if (!isObject(value) || typeof value.id !== 'string') return null;
	return {
		id: value.id,
		kind: textOf(value.kind),
		status: textOf(value.status),
		scheduledAt: optionalText(value.scheduledAt),
		reference: optionalText(value.reference)
	};
}

/** A call of the list answer with the types the row relies on; null without a string id. */
export function readCall(value: unknown): CallRecord | null {
	if (!isObject(value) || typeof value.id !== 'string' || value.id === '') return null;
	const seconds = Number(value.connectedSeconds);
	return {
		id: value.id,
		agentId: textOf(value.agentId),
		agentName: textOf(value.agentName),
		taskTitle: optionalText(value.taskTitle),
		contactName: optionalText(value.contactName),
		externalNumber: textOf(value.externalNumber),
		direction: textOf(value.direction),
		startedAt: textOf(value.startedAt),
		timezone: textOf(value.timezone),
		connectedSeconds: Number.isFinite(seconds) ? seconds : 0,
		status: textOf(value.status),
		holdState: optionalText(value.holdState),
		connectedAt: textOf(value.connectedAt),
		endedAt: textOf(value.endedAt),
		urgentFlagged: value.urgentFlagged === true,
		dtmfHistory: Array.isArray(value.dtmfHistory) ? value.dtmfHistory.filter((key): key is string => typeof key === 'string') : [],
		handoffNumber: optionalText(value.handoffNumber),
		alertReason: optionalText(value.alertReason),
		actions: Array.isArray(value.actions)
			? uniqueById(value.actions.map(readAction).filter((action): action is CallAction => action !== null))
			: [],
		hasRecording: value.hasRecording === true,
		hasTranscript: value.hasTranscript === true,
		hasSummary: value.hasSummary === true
	};
}

/** A list answer, or null when it has no `calls` array (a failed load). */
export function readCallPage(body: unknown): CallPage | null {
	if (!isObject(body) || !Array.isArray(body.calls)) return null;
	const calls = uniqueById(body.calls.map(readCall).filter((call): call is CallRecord => call !== null));
	return { calls, next: typeof body.next === 'string' && body.next !== '' ? body.next : null };
}

/** Older calls after the loaded ones; a call already listed keeps its place. */
export function appendPage(loaded: readonly CallRecord[], page: readonly CallRecord[]): CallRecord[] {
	const known = new Set(loaded.map((call) => call.id));
	return [...loaded, ...page.filter((call) => !known.has(call.id))];
}

/** A fresh first page folded in: known calls updated where they stand, new ones on top. */
export function mergeFirstPage(loaded: readonly CallRecord[], page: readonly CallRecord[]): CallRecord[] {
	const fresh = new Map(page.map((call) => [call.id, call]));
	const known = new Set(loaded.map((call) => call.id));
	return [...page.filter((call) => !known.has(call.id)), ...loaded.map((call) => fresh.get(call.id) ?? call)];
}
