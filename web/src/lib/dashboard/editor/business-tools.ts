// The rules of the Business tools card that need no component: reading the resources answer,
// which knowledge shows as selected, and the calendar and appointment-length choices.
import type { PhoneSettings } from '$lib/data/phone';

export interface KnowledgeSource {
	id: string;
	title: string;
	/** "ready" and "completed" are usable; any other status is shown. */
	status: string;
	/** Whether the server shares the source on calls. */
	shared: boolean;
}

export interface CalendarChoice {
	id: string;
	name: string;
}

export interface TelephonyResources {
	knowledge: KnowledgeSource[];
	calendars: CalendarChoice[];
	calendarConnected: boolean;
	calendarError?: string;
}

export const RESOURCES_LOAD_FAILED = 'Business tools could not be loaded.';

function isRecord(value: unknown): value is Record<string, unknown> {
	return typeof value === 'object' && value !== null && !Array.isArray(value);
}

function isSource(value: unknown): value is KnowledgeSource {
	return (
		isRecord(value) &&
		typeof value.id === 'string' &&
		typeof value.title === 'string' &&
		typeof value.status === 'string' &&
		typeof value.shared === 'boolean'
	);
}

function isCalendar(value: unknown): value is CalendarChoice {
	return isRecord(value) && typeof value.id === 'string' && typeof value.name === 'string';
}

/** The answer as the card uses it, or null when it is not a resources answer. */
export function readTelephonyResources(value: unknown): TelephonyResources | null {
	if (!isRecord(value) || typeof value.calendarConnected !== 'boolean') return null;
	if (!Array.isArray(value.knowledge) || !value.knowledge.every(isSource)) return null;
	if (!Array.isArray(value.calendars) || !value.calendars.every(isCalendar)) return null;
	if (value.calendarError !== undefined && typeof value.calendarError !== 'string') return null;
	return {
		knowledge: value.knowledge.map(({ id, title, status, shared }) => ({ id, title, status, shared })),
		calendars: value.calendars.map(({ id, name }) => ({ id, name })),
		calendarConnected: value.calendarConnected,
		...(value.calendarError && { calendarError: value.calendarError })
	};
}

/** Marks that no load has succeeded yet: it equals no revision, present or absent. */
export const NOT_LOADED = null;
export type LoadedRevision = string | undefined | typeof NOT_LOADED;

/**
 * The knowledge shown as selected: the server's flags while the working copy is at the revision
 * the last successful load was made for, else the owner's own list since changed.
 */
export function selectedKnowledgeIds(
	value: Pick<PhoneSettings, 'knowledgeIds' | 'knowledgeSelectionRevision'>,
	loadedRevision: LoadedRevision,
	sources: readonly KnowledgeSource[]
): string[] {
	if (loadedRevision !== NOT_LOADED && value.knowledgeSelectionRevision === loadedRevision) {
		return sources.filter((source) => source.shared).map((source) => source.id);
	}
	return [...(value.knowledgeIds ?? [])];
}

/** The selection after one switch: the id added (once) or removed. */
export function toggledKnowledge(selected: readonly string[], id: string, on: boolean): string[] {
	if (on) return selected.includes(id) ? [...selected] : [...selected, id];
	return selected.filter((entry) => entry !== id);
}

export function isUsableStatus(status: string): boolean {
	return status === 'ready' || status === 'completed';
}

export const appointmentLengths = [5, 10, 15, 20, 30, 45, 60, 90, 120, 180, 240] as const;

/** The fixed lengths and the stored one, once each, ascending, as "{n} min". */
export function appointmentOptions(current: number): { value: string; label: string }[] {
	return [...new Set<number>([...appointmentLengths, current])]
		.sort((a, b) => a - b)
		.map((minutes) => ({ value: String(minutes), label: `${minutes} min` }));
}

/** "Primary calendar" first, then the account's other calendars in their order. */
export function calendarOptions(calendars: readonly CalendarChoice[]): { value: string; label: string }[] {
	return [
		{ value: 'primary', label: 'Primary calendar' },
		...calendars.filter((calendar) => calendar.id !== 'primary').map((calendar) => ({ value: calendar.id, label: calendar.name }))
	];
}
