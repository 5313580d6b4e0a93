// The list documents `contacts`, `memories` and `recurring`: their records,
// validators and the small text helpers the contacts page uses.

import { allEntries, hasUniqueKeys, isBoolean, isClockTime, isFilledText, isKnownTimeZone, isObject, isOneOf, isPresent, isRecordId, isText, type JsonObject } from './guards.ts';

export const maxRecords = 1000;

export const weekdays = ['Sunday', 'Monday', 'Tuesday', 'Wednesday', 'Thursday', 'Friday', 'Saturday'] as const;
export type Weekday = (typeof weekdays)[number];

export const contactActions = ['Answer calls', 'Block calls'] as const;
export const contactMessageOptions = ['Default', 'Never', 'Ask each time', 'Always'] as const;
/** Accepted on input; validation always stores "Don’t record". */
export const contactRecordingOptions = ['Default', 'Record', 'Don’t record'] as const;
export const contactTypingOptions = ['Default', 'On', 'Off'] as const;
export const contactMusicOptions = ['Default', 'Calm instrumental', 'Off'] as const;
export const contactBackgroundOptions = ['Default', 'Office ambience', 'Off'] as const;
export const contactVoicemailOptions = ['Default', 'On', 'Off'] as const;
export const contactCallbackOptions = ['Default', 'On', 'Off'] as const;

export interface ContactRule {
	days: Weekday[];
	allDay: boolean;
	start: string;
	end: string;
	timezone: string;
	action: (typeof contactActions)[number];
	assistant: string;
	/** "Off", "Me" or the id of another contact. */
	transfer: string;
	messages: (typeof contactMessageOptions)[number];
	recording: (typeof contactRecordingOptions)[number];
	typing: (typeof contactTypingOptions)[number];
	music: (typeof contactMusicOptions)[number];
	background: (typeof contactBackgroundOptions)[number];
	voicemail: (typeof contactVoicemailOptions)[number];
	callbacks: (typeof contactCallbackOptions)[number];
}

export interface Contact {
	id: string;
	name: string;
	phone: string;
	rule: ContactRule;
}

export interface KnowledgeItem {
	id: string;
	agentId: string;
	kind: 'Text' | 'File';
	title: string;
	content: string;
	/** The uploaded file of a "File" item; never set on a "Text" item. */
	fileId?: string;
	shareWithCalls?: boolean;
}

export interface RecurringTask {
	id: string;
	agentId: string;
	title: string;
	instructions: string;
	/** Free text written by the agent, such as "every Monday at nine". */
	schedule: string;
}

/** The text folded for searching: accents removed, lower case. */
export function searchKey(text: string): string {
	return text.normalize('NFD').replace(/[\u0300-\u036f]/g, '').toLowerCase();
}

export function digitsOnly(text: string): string {
	return text.replace(/\D/g, '');
}

/** An optional "+", then digits and the usual separators, with 7 to 15 digits. */
export function isPhoneLike(text: string): boolean {
	const trimmed = text.trim();
	if (!/^\+?[\d\s().-]*$/.test(trimmed)) return false;
	const digits = digitsOnly(trimmed).length;
	return digits >= 7 && digits <= 15;
}

export function isValidTimezone(text: unknown): text is string {
	return isFilledText(text, 100) && isKnownTimeZone(text);
}

/** A new contact's rule: every day, all day, 09:00 to 17:00, answered by `assistant`. */
export function defaultContactRule(assistant: string, timezone: string): ContactRule {
	return {
		days: [...weekdays],
		allDay: true,
		start: '09:00',
		end: '17:00',
		timezone,
		action: 'Answer calls',
		assistant,
		transfer: 'Off',
		messages: 'Default',
		recording: 'Don’t record',
		typing: 'Default',
		music: 'Default',
		background: 'Default',
		voicemail: 'Default',
		callbacks: 'Default'
	};
}

/** A list of at most 1000 records, each an object with a unique id of the id form. */
export function isRecordList(value: unknown): value is JsonObject[] {
	return (
		Array.isArray(value) &&
		value.length <= maxRecords &&
		allEntries(value, (record) => isObject(record) && isRecordId(record.id)) &&
		hasUniqueKeys(value as JsonObject[], (record) => record.id)
	);
}

function isValidRule(rule: unknown): rule is JsonObject {
	if (!isObject(rule)) return false;
	const days = rule.days;
	if (!Array.isArray(days) || days.length < 1 || days.length > 7) return false;
	if (!allEntries(days, (day) => isOneOf(day, weekdays)) || new Set(days).size !== days.length) return false;
	if (!isBoolean(rule.allDay)) return false;
	if (!isClockTime(rule.start) || !isClockTime(rule.end)) return false;
	if (!rule.allDay && rule.start === rule.end) return false;
	if (!isValidTimezone(rule.timezone)) return false;
	if (!isOneOf(rule.action, contactActions)) return false;
	if (!isFilledText(rule.assistant, 100)) return false;
	if (!isText(rule.transfer, 100, 1)) return false;
	return (
		isOneOf(rule.messages, contactMessageOptions) &&
		isOneOf(rule.recording, contactRecordingOptions) &&
		isOneOf(rule.typing, contactTypingOptions) &&
		isOneOf(rule.music, contactMusicOptions) &&
		isOneOf(rule.background, contactBackgroundOptions) &&
		isOneOf(rule.voicemail, contactVoicemailOptions) &&
		isOneOf(rule.callbacks, contactCallbackOptions)
	);
}

function isValidContact(contact: JsonObject): boolean {
	return (
		isFilledText(contact.name, 100) &&
		isFilledText(contact.phone, 30) &&
		isPhoneLike(contact.phone) &&
		isValidRule(contact.rule)
	);
}

/**
 * The contacts list, or null. Phones must differ in their digits and a
 * transfer must name "Off", "Me" or another contact; every rule comes back
 * with `recording` "Don’t record" (the agent's phone settings decide recording).
 */
export function validateContacts(value: unknown): Contact[] | null {
	if (!isRecordList(value) || !value.every(isValidContact)) return null;
	if (!hasUniqueKeys(value, (contact) => digitsOnly(contact.phone as string))) return null;
	for (const contact of value) {
		const transfer = (contact.rule as JsonObject).transfer;
		if (transfer === 'Off' || transfer === 'Me') continue;
		if (transfer === contact.id || !value.some((other) => other.id === transfer)) return null;
	}
	return value.map((contact) => ({
		...contact,
		rule: { ...(contact.rule as JsonObject), days: [...((contact.rule as JsonObject).days as Weekday[])], recording: 'Don’t record' }
	})) as unknown as Contact[];
}

function isValidKnowledgeItem(item: JsonObject): boolean {
	if (!isRecordId(item.agentId)) return false;
	if (item.kind !== 'Text' && item.kind !== 'File') return false;
	if (!isFilledText(item.title, 255)) return false;
	if (!isText(item.content, 100000)) return false;
	if (item.kind === 'Text') {
		if (item.content.trim() === '' || isPresent(item, 'fileId')) return false;
	} else if (!isRecordId(item.fileId)) {
		return false;
	}
	return !isPresent(item, 'shareWithCalls') || isBoolean(item.shareWithCalls);
}

/** The knowledge items (`memories` document), or null. */
export function validateMemories(value: unknown): KnowledgeItem[] | null {
	if (!isRecordList(value) || !value.every(isValidKnowledgeItem)) return null;
	return value.map((item) => ({ ...item })) as unknown as KnowledgeItem[];
}

function isValidRecurringTask(task: JsonObject): boolean {
	return (
		isRecordId(task.agentId) &&
		isFilledText(task.title, 200) &&
		isFilledText(task.instructions, 10000) &&
		isFilledText(task.schedule, 500)
	);
}

/** The recurring tasks (`recurring` document), or null. */
export function validateRecurringTasks(value: unknown): RecurringTask[] | null {
	if (!isRecordList(value) || !value.every(isValidRecurringTask)) return null;
	return value.map((task) => ({ ...task })) as unknown as RecurringTask[];
}
