// Small checks shared by the validators. Every function takes any value and
// never throws.

export type JsonObject = Record<string, unknown>;

/** A plain record: an object that is neither null nor a list. */
export function isObject(value: unknown): value is JsonObject {
	return typeof value === 'object' && value !== null && !Array.isArray(value);
}

/** Whether an optional field carries a value (absent and undefined do not). */
export function isPresent(record: JsonObject, key: string): boolean {
	return Object.hasOwn(record, key) && record[key] !== undefined;
}

/** A string of at most `max` characters (and at least `min`). */
export function isText(value: unknown, max: number, min = 0): value is string {
	return typeof value === 'string' && value.length >= min && value.length <= max;
}

/** A string of at most `max` characters with some non-blank character. */
export function isFilledText(value: unknown, max: number): value is string {
	return isText(value, max, 1) && value.trim().length > 0;
}

/** A string that is one of the given choices. */
export function isOneOf<T extends string>(value: unknown, choices: readonly T[]): value is T {
	return typeof value === 'string' && (choices as readonly string[]).includes(value);
}

export function isBoolean(value: unknown): value is boolean {
	return typeof value === 'boolean';
}

const clockPattern = /^([01]\d|2[0-3]):[0-5]\d$/;

/** Hours and minutes as HH:MM, from 00:00 to 23:59. */
export function isClockTime(value: unknown): value is string {
	return typeof value === 'string' && clockPattern.test(value);
}

const recordIdPattern = /^[a-zA-Z0-9_-]{1,100}$/;

/** The id form of records: 1 to 100 letters, digits, "_" or "-". */
export function isRecordId(value: unknown): value is string {
	return typeof value === 'string' && recordIdPattern.test(value);
}

const zoneAnswers = new Map<string, boolean>();

/** Whether the run time's date formatter accepts the text as a time zone. */
export function isKnownTimeZone(value: unknown): value is string {
	if (typeof value !== 'string') return false;
	const known = zoneAnswers.get(value);
	if (known !== undefined) return known;
	let accepted: boolean;
	try {
		new Intl.DateTimeFormat('en-US', { timeZone: value });
		accepted = true;
	} catch {
		accepted = false;
	}
	if (zoneAnswers.size < 1000) zoneAnswers.set(value, accepted);
	return accepted;
}

/** Whether no two entries give the same key. */
export function hasUniqueKeys<T>(entries: readonly T[], key: (entry: T) => unknown): boolean {
	const seen = new Set<unknown>();
	for (const entry of entries) {
		const value = key(entry);
		if (seen.has(value)) return false;
		seen.add(value);
	}
	return true;
}

/** Whether every entry passes; unlike `every`, a hole in the list fails. */
export function allEntries<T>(list: readonly T[], test: (entry: T) => boolean): boolean {
	for (let index = 0; index < list.length; index++) {
		if (!test(list[index])) return false;
	}
	return true;
}
