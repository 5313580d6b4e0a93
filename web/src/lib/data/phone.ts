// An agent's phone record (`Agent.phone`): defaults, labels, the E.164
// normalisation, the validity check and the merge of a partial change.

import { allEntries, isBoolean, isClockTime, isFilledText, isKnownTimeZone, isObject, isOneOf, isPresent, isRecordId, isText, type JsonObject } from './guards.ts';

export const phoneCountries = ['US', 'GB', 'ID'] as const;
export type PhoneCountry = (typeof phoneCountries)[number];

export const phoneNumberTypes = ['local', 'national', 'toll-free', 'mobile'] as const;
export const phoneMethods = ['forwarding', 'porting'] as const;
export const makingCallsOptions = ['Always', 'Ask each time', 'Never'] as const;
export const incomingOptions = ['Answer missed calls', 'Answer all calls', 'Never answer'] as const;
export const fallbackOptions = ['handoff', 'reject'] as const;
export const transferOptions = ['Ask before connecting', 'Connect directly', 'Take a message'] as const;
export const backgroundAudioOptions = ['Default', 'None', 'office', 'Office'] as const;

export interface PhoneSettings {
	version: 1;
	businessNumber: string;
	handoffNumber: string;
	country: PhoneCountry;
	numberType: (typeof phoneNumberTypes)[number];
	carrier: string;
	method: (typeof phoneMethods)[number];
	makingCalls: (typeof makingCallsOptions)[number];
	incoming: (typeof incomingOptions)[number];
	fallback: (typeof fallbackOptions)[number];
	transfer: (typeof transferOptions)[number];
	urgentOnly: boolean;
	blockSpam: boolean;
	quietHours: boolean;
	quietStart: string;
	quietEnd: string;
	timezone: string;
	recordCalls?: boolean;
	introduceTolvaris: boolean;
	leaveVoicemail: boolean;
	callbacks: boolean;
	typingSounds: boolean;
	backgroundAudio: (typeof backgroundAudioOptions)[number];
	calendarAccess: boolean;
	calendarBooking?: boolean;
	calendarId?: string;
	appointmentMinutes?: number;
	knowledgeIds?: string[];
	/** Tolerated: the revision of the knowledge selection the backend last saw. */
	knowledgeSelectionRevision?: string;
}

/** The keys a partial change may carry (every field but `version`). */
export type PhoneSettingKey = Exclude<keyof PhoneSettings, 'version' | 'knowledgeSelectionRevision'>;

/** Frozen: take a copy (`structuredClone`) before editing. */
export const defaultPhoneSettings: Readonly<PhoneSettings> = deepFreeze({
	version: 1,
	businessNumber: '',
	handoffNumber: '',
	country: 'US',
	numberType: 'local',
	carrier: '',
	method: 'forwarding',
	makingCalls: 'Always',
	incoming: 'Answer missed calls',
	fallback: 'reject',
	transfer: 'Ask before connecting',
	urgentOnly: true,
	blockSpam: true,
	quietHours: false,
	quietStart: '22:00',
	quietEnd: '07:00',
	timezone: 'UTC',
	recordCalls: true,
	introduceTolvaris: false,
	leaveVoicemail: true,
	callbacks: true,
	typingSounds: false,
	backgroundAudio: 'None',
	calendarAccess: false,
	calendarBooking: false,
	calendarId: 'primary',
	appointmentMinutes: 30,
	knowledgeIds: []
});

export const phoneSettingLabels: Readonly<Record<PhoneSettingKey, string>> = Object.freeze({
	businessNumber: 'Business number',
	handoffNumber: 'Human handoff number',
	country: 'Country',
	numberType: 'Number type',
	carrier: 'Current carrier',
	method: 'Connection method',
	makingCalls: 'Making calls',
	incoming: 'Incoming calls',
	fallback: 'When unavailable',
	transfer: 'Transfers',
	urgentOnly: 'Urgent transfers only',
	blockSpam: 'Spam screening',
	quietHours: 'Quiet hours',
	quietStart: 'Quiet hours start',
	quietEnd: 'Quiet hours end',
	timezone: 'Timezone',
	recordCalls: 'Record calls',
	introduceTolvaris: 'Introduce Tolvaris',
	leaveVoicemail: 'Leave voicemail',
	callbacks: 'Callbacks',
	typingSounds: 'Typing sounds',
	backgroundAudio: 'Background audio',
	calendarAccess: 'Calendar availability',
	calendarBooking: 'Customer bookings',
	calendarId: 'Calendar',
	appointmentMinutes: 'Appointment length',
	knowledgeIds: 'Call knowledge'
});

export interface PortingForm {
	holderName: string;
	businessName: string;
	authorizedRole: string;
	address: string;
	city: string;
	region: string;
	postcode: string;
	carrier: string;
	accountNumber: string;
	billingNumber: string;
	lineType: 'single' | 'multi';
	associatedNumbers: string[];
	rangeStart: string;
	rangeEnd: string;
	partialPort: boolean;
	dependenciesReviewed: boolean;
}

/** Frozen: take a copy (`structuredClone`) before editing. */
export const defaultPortingForm: Readonly<PortingForm> = deepFreeze({
	holderName: '',
	businessName: '',
	authorizedRole: '',
	address: '',
	city: '',
	region: '',
	postcode: '',
	carrier: '',
	accountNumber: '',
	billingNumber: '',
	lineType: 'single',
	associatedNumbers: [],
	rangeStart: '',
	rangeEnd: '',
	partialPort: false,
	dependenciesReviewed: false
});

const e164Pattern = /^\+[1-9]\d{6,14}$/;

/**
 * The number in E.164 form, or null. Only white space and the separators
 * "(", ")", "." and "-" are removed; a leading "00" is not read as "+".
 */
export function toE164(text: unknown): string | null {
	if (typeof text !== 'string') return null;
	const compact = text.trim().replace(/[\s().-]/g, '');
	return e164Pattern.test(compact) ? compact : null;
}

const optionalKeys = new Set(['recordCalls', 'calendarBooking', 'calendarId', 'appointmentMinutes', 'knowledgeIds']);
const toleratedKeys = new Set(['holdMusic', 'knowledgeSelectionRevision']);
const retiredHoldMusic = ['Default', 'None'] as const;

const choiceFields: ReadonlyArray<readonly [keyof PhoneSettings, readonly string[]]> = [
	['country', phoneCountries],
	['numberType', phoneNumberTypes],
	['method', phoneMethods],
	['makingCalls', makingCallsOptions],
	['incoming', incomingOptions],
	['fallback', fallbackOptions],
	['transfer', transferOptions],
	['backgroundAudio', backgroundAudioOptions]
];

const booleanFields: readonly (keyof PhoneSettings)[] = [
	'urgentOnly',
	'blockSpam',
	'quietHours',
	'recordCalls',
	'introduceTolvaris',
	'leaveVoicemail',
	'callbacks',
	'typingSounds',
	'calendarAccess',
	'calendarBooking'
];

function isStoredNumber(value: unknown): boolean {
	return value === '' || (typeof value === 'string' && toE164(value) === value);
}

/** Whether the value is a complete, valid phone record as it is stored. */
export function isValidPhoneSettings(value: unknown): value is PhoneSettings {
	if (!isObject(value)) return false;
	if (isPresent(value, 'holdMusic') && !isOneOf(value.holdMusic, retiredHoldMusic)) return false;
	for (const key of Object.keys(value)) {
		if (value[key] !== undefined && !toleratedKeys.has(key) && !Object.hasOwn(defaultPhoneSettings, key)) return false;
	}
	for (const key of Object.keys(defaultPhoneSettings)) {
		if (!optionalKeys.has(key) && !isPresent(value, key)) return false;
	}
	if (value.version !== 1) return false;
	if (!isStoredNumber(value.businessNumber) || !isStoredNumber(value.handoffNumber)) return false;
	if (value.businessNumber !== '' && value.businessNumber === value.handoffNumber) return false;
	for (const [key, choices] of choiceFields) {
		if (!isOneOf(value[key], choices)) return false;
	}
	for (const key of booleanFields) {
		if (optionalKeys.has(key) && !isPresent(value, key)) continue;
		if (!isBoolean(value[key])) return false;
	}
	if (isPresent(value, 'calendarId') && !isFilledText(value.calendarId, 1000)) return false;
	if (isPresent(value, 'appointmentMinutes')) {
		const minutes = value.appointmentMinutes;
		if (!Number.isInteger(minutes) || (minutes as number) < 5 || (minutes as number) > 240) return false;
	}
	if (isPresent(value, 'knowledgeIds')) {
		const ids = value.knowledgeIds;
		if (!Array.isArray(ids) || ids.length > 100 || !allEntries(ids, isRecordId) || new Set(ids).size !== ids.length) return false;
	}
	if (isPresent(value, 'knowledgeSelectionRevision') && !isRecordId(value.knowledgeSelectionRevision)) return false;
	if (value.calendarBooking === true && value.calendarAccess !== true) return false;
	if (!isText(value.carrier, 200)) return false;
	if (typeof value.timezone !== 'string') return false;
	if (!isClockTime(value.quietStart) || !isClockTime(value.quietEnd)) return false;
	return isKnownTimeZone(value.timezone);
}

/**
 * Lays a partial change over the current settings (or the defaults) and
 * answers complete, valid settings, or null when the change is not allowed or
 * the result would be invalid. `version`, `holdMusic` and unknown keys can
 * never be changed this way.
 */
export function mergePhoneSettings(current: unknown, change: unknown): PhoneSettings | null {
	if (!isObject(change)) return null;
	for (const key of Object.keys(change)) {
		if (!Object.hasOwn(phoneSettingLabels, key)) return null;
	}
	const merged: JsonObject = { ...defaultPhoneSettings, ...(isObject(current) ? current : {}), ...change };
	delete merged.holdMusic;
	for (const key of ['businessNumber', 'handoffNumber'] as const) {
		const number = merged[key];
		if (typeof number !== 'string') return null;
		if (number !== '') merged[key] = toE164(number) ?? number;
	}
	if (isPresent(change, 'calendarAccess') && !change.calendarAccess && !isPresent(change, 'calendarBooking')) {
		merged.calendarBooking = false;
	}
	if (Array.isArray(merged.knowledgeIds)) merged.knowledgeIds = [...merged.knowledgeIds];
	return isValidPhoneSettings(merged) ? (merged as unknown as PhoneSettings) : null;
}

function deepFreeze<T>(value: T): T {
	if (typeof value === 'object' && value !== null) {
		for (const inner of Object.values(value)) deepFreeze(inner);
		Object.freeze(value);
	}
	return value;
}
