// The `product` document: connector states and permissions, call-handling
// defaults, the notification and memory switches and the user's preferences.

import { allEntries, hasUniqueKeys, isBoolean, isClockTime, isKnownTimeZone, isObject, isOneOf, isPresent, isText, type JsonObject } from './guards.ts';

export const connectionStates = ['Connected', 'Disconnected'] as const;
export type ConnectionState = (typeof connectionStates)[number];
export const connectorNames = ['Phone', 'Browser', 'iMessage', 'WhatsApp', 'Gmail', 'Calendar'] as const;
export const productPermissions = ['Always', 'Ask each time', 'Never'] as const;
export type ProductPermission = (typeof productPermissions)[number];
export const productIncomingOptions = ['Answer missed calls', 'Answer all calls', 'Never answer'] as const;
export const preferenceTransferOptions = ['Ask before connecting', 'Connect directly', 'Take a message'] as const;
export const preferenceBackgroundAudioOptions = ['Default', 'None', 'office', 'Office'] as const;
export const productCallStatuses = [
	'Waiting for approval',
	'Scheduled',
	'Calling',
	'Completed',
	'Declined',
	'Failed',
	'Missed',
	'Interrupted'
] as const;

export interface ProductCallEntry {
	id: string;
	name: string;
	phone: string;
	goal: string;
	status: (typeof productCallStatuses)[number];
	durationSeconds?: number;
	agentId?: string;
	assistant?: string;
	timing?: string;
	direction?: string;
	summary?: string;
	createdAt?: string;
	type?: string;
	voice?: string;
	endedBy?: string;
}

export interface ProductTaskEntry {
	id: string;
	text: string;
	done: boolean;
	due?: string;
	dueTime?: string;
	createdAt?: string;
	completedAt?: string;
	assistant?: string;
	callId?: string;
}

export interface AccountDetails {
	name: string;
	email: string;
	phone: string;
	alternatePhone: string;
	forwardingPhone: string;
	carrier: string;
}

export interface Preferences {
	account: AccountDetails;
	transfer: (typeof preferenceTransferOptions)[number];
	urgentOnly: boolean;
	blockSpam: boolean;
	quietHours: boolean;
	quietStart: string;
	quietEnd: string;
	timezone: string;
	instructions: string;
	introduceTolvaris: boolean;
	recordCalls: boolean;
	leaveVoicemail: boolean;
	callbacks: boolean;
	typingSounds: boolean;
	backgroundAudio: (typeof preferenceBackgroundAudioOptions)[number];
}

export interface ProductDocument {
	version: number;
	calls: ProductCallEntry[];
	tasks: ProductTaskEntry[];
	connections: Record<string, ConnectionState>;
	permission: ProductPermission;
	connectorPermissions?: Record<string, ProductPermission>;
	incoming?: (typeof productIncomingOptions)[number];
	/** False turns live-call alerts off; absent counts as on. */
	notifications?: boolean;
	/** The memory switch of the settings; absent counts as on. */
	memories?: boolean;
	preferences?: Preferences;
}

/** The largest workspace backup file, and import request, the data controls accept. */
export const maxBackupBytes = 5 * 1024 * 1024;

export const maxPreferenceInstructionsLength = 5000;
export const maxAccountFieldLength = 320;

const accountFields = ['name', 'email', 'phone', 'alternatePhone', 'forwardingPhone', 'carrier'] as const;

/** Frozen: take a copy (`structuredClone`) before editing. */
export const defaultPreferences: Readonly<Preferences> = Object.freeze({
	account: Object.freeze({ name: '', email: '', phone: '', alternatePhone: '', forwardingPhone: '', carrier: '' }),
	transfer: 'Ask before connecting',
	urgentOnly: true,
	blockSpam: true,
	quietHours: false,
	quietStart: '22:00',
	quietEnd: '07:00',
	timezone: 'UTC',
	instructions: '',
	introduceTolvaris: false,
	recordCalls: false,
	leaveVoicemail: true,
	callbacks: true,
	typingSounds: true,
	backgroundAudio: 'Default'
});

const optionalPreferenceSwitches = ['introduceTolvaris', 'recordCalls', 'leaveVoicemail', 'callbacks', 'typingSounds'] as const;

/**
 * Complete preferences, or null. Fields the value lacks take their defaults,
 * the account is filled in field by field, the retired `holdMusic` is dropped
 * and unknown fields are carried over.
 */
export function validatePreferences(value: unknown): Preferences | null {
	if (!isObject(value)) return null;
	if (!isOneOf(value.transfer, preferenceTransferOptions)) return null;
	if (!isBoolean(value.urgentOnly) || !isBoolean(value.blockSpam) || !isBoolean(value.quietHours)) return null;
	if (!isClockTime(value.quietStart) || !isClockTime(value.quietEnd)) return null;
	if (!isText(value.instructions, maxPreferenceInstructionsLength)) return null;
	if (!isKnownTimeZone(value.timezone)) return null;
	for (const key of optionalPreferenceSwitches) {
		if (isPresent(value, key) && !isBoolean(value[key])) return null;
	}
	if (isPresent(value, 'holdMusic') && value.holdMusic !== 'Default' && value.holdMusic !== 'None') return null;
	if (isPresent(value, 'backgroundAudio') && !isOneOf(value.backgroundAudio, preferenceBackgroundAudioOptions)) return null;
	let account: JsonObject = {};
	if (isPresent(value, 'account')) {
		if (!isObject(value.account)) return null;
		account = value.account;
		if (!accountFields.every((field) => isText(account[field], maxAccountFieldLength))) return null;
	}
	const copy: JsonObject = {
		...defaultPreferences,
		...withoutUndefined(value),
		account: { ...defaultPreferences.account, ...account }
	};
	delete copy.holdMusic;
	return copy as unknown as Preferences;
}

const optionalCallTexts = ['agentId', 'assistant', 'timing', 'direction', 'summary', 'createdAt', 'type', 'voice', 'endedBy'];
const optionalTaskTexts = ['due', 'dueTime', 'createdAt', 'completedAt', 'assistant', 'callId'];

function hasOptionalTexts(record: JsonObject, keys: readonly string[]): boolean {
	return keys.every((key) => !isPresent(record, key) || typeof record[key] === 'string');
}

function isValidCall(call: unknown): call is ProductCallEntry {
	if (!isObject(call)) return false;
	if (![call.id, call.name, call.phone, call.goal].every((field) => typeof field === 'string')) return false;
	if (!isOneOf(call.status, productCallStatuses)) return false;
	if (isPresent(call, 'durationSeconds')) {
		const duration = call.durationSeconds;
		if (typeof duration !== 'number' || !Number.isFinite(duration) || duration < 0) return false;
	}
	return hasOptionalTexts(call, optionalCallTexts);
}

function isValidTask(task: unknown): task is ProductTaskEntry {
	return (
		isObject(task) &&
		typeof task.id === 'string' &&
		typeof task.text === 'string' &&
		isBoolean(task.done) &&
		hasOptionalTexts(task, optionalTaskTexts)
	);
}

/**
 * The product document, or null. Its preferences come back completed by
 * `validatePreferences`; with `interruptCalls` on, a stored "Calling" call
 * reads as "Interrupted", since no call can still run when the document loads.
 */
export function validateProductDocument(value: unknown, interruptCalls = true): ProductDocument | null {
	if (!isObject(value)) return null;
	const { calls, tasks, connections } = value;
	if (!Array.isArray(calls) || !allEntries(calls, isValidCall)) return null;
	if (!Array.isArray(tasks) || !allEntries(tasks, isValidTask)) return null;
	if (!isObject(connections) || !Object.values(connections).every((state) => isOneOf(state, connectionStates))) return null;
	if (!isOneOf(value.permission, productPermissions)) return null;
	if (!hasUniqueKeys(calls, (call) => call.id) || !hasUniqueKeys(tasks, (task) => task.id)) return null;
	if (isPresent(value, 'connectorPermissions')) {
		const permissions = value.connectorPermissions;
		if (!isObject(permissions) || !Object.values(permissions).every((permission) => isOneOf(permission, productPermissions)))
			return null;
	}
	let preferences: Preferences | null = null;
	if (isPresent(value, 'preferences')) {
		preferences = validatePreferences(value.preferences);
		if (!preferences) return null;
	}
	if (isPresent(value, 'incoming') && !isOneOf(value.incoming, productIncomingOptions)) return null;
	if (isPresent(value, 'notifications') && !isBoolean(value.notifications)) return null;
	if (isPresent(value, 'memories') && !isBoolean(value.memories)) return null;

	const copy: JsonObject = {
		...value,
		calls: calls.map((call) => (interruptCalls && call.status === 'Calling' ? { ...call, status: 'Interrupted' } : { ...call })),
		tasks: tasks.map((task) => ({ ...task })),
		connections: { ...connections }
	};
	if (preferences) copy.preferences = preferences;
	else delete copy.preferences;
	return copy as unknown as ProductDocument;
}

function withoutUndefined(record: JsonObject): JsonObject {
	return Object.fromEntries(Object.entries(record).filter(([, value]) => value !== undefined));
}
