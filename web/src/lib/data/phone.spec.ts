import { describe, expect, it } from 'vitest';
import { defaultPhoneSettings, isValidPhoneSettings, mergePhoneSettings, phoneSettingLabels, toE164, type PhoneSettings } from './phone.ts';

function settings(overrides: Record<string, unknown> = {}): Record<string, unknown> {
	return { ...structuredClone(defaultPhoneSettings), businessNumber: '+12025550123', ...overrides };
}

function without(record: Record<string, unknown>, ...keys: string[]) {
	const copy = { ...record };
	for (const key of keys) delete copy[key];
	return copy;
}

describe('toE164', () => {
	it.each([
		['+1 (202) 555-0123', '+12025550123'],
		['+1.202.555.0123', '+12025550123'],
		['  +44 20 7946 0123 ', '+442079460123'],
		['0044 20 7946 0123', null],
		['+0123456789', null],
		['+123456', null],
		['+1234567', '+1234567'],
		['+123456789012345', '+123456789012345'],
		['+1234567890123456', null],
		['+1 202 555 0123 ext 4', null],
		['', null]
	])('%j -> %j', (text, expected) => expect(toE164(text)).toBe(expected));

	it.each([null, undefined, 12025550123, {}])('answers null for %j', (value) => expect(toE164(value)).toBeNull());
});

describe('isValidPhoneSettings', () => {
	it('accepts the defaults and settings without the optional keys', () => {
		expect(isValidPhoneSettings(structuredClone(defaultPhoneSettings))).toBe(true);
		expect(
			isValidPhoneSettings(without(settings(), 'recordCalls', 'calendarBooking', 'calendarId', 'appointmentMinutes', 'knowledgeIds'))
		).toBe(true);
	});

	it.each([
		['business and handoff both empty', { businessNumber: '', handoffNumber: '' }, true],
		['business number with spaces', { businessNumber: '+1 202 555 0123' }, false],
		['same business and handoff number', { handoffNumber: '+12025550123' }, false],
		['distinct handoff number', { handoffNumber: '+442079460123' }, true],
		['handoff number not E.164', { handoffNumber: '2025550123' }, false],
		['retired holdMusic "Default"', { holdMusic: 'Default' }, true],
		['retired holdMusic "None"', { holdMusic: 'None' }, true],
		['other holdMusic', { holdMusic: 'Jazz' }, false],
		['knowledgeSelectionRevision of the id form', { knowledgeSelectionRevision: 'rev_2' }, true],
		['knowledgeSelectionRevision not of the id form', { knowledgeSelectionRevision: 'rev 2' }, false],
		['unknown key', { greeting: 'Hi' }, false],
		['version 2', { version: 2 }, false],
		['country outside the list', { country: 'DE' }, false],
		['numberType in another case', { numberType: 'Local' }, false],
		['backgroundAudio "office"', { backgroundAudio: 'office' }, true],
		['boolean as text', { urgentOnly: 'true' }, false],
		['recordCalls null', { recordCalls: null }, false],
		['calendarId blank', { calendarId: '   ' }, false],
		['calendarId of 1000 characters', { calendarId: 'c'.repeat(1000) }, true],
		['calendarId of 1001 characters', { calendarId: 'c'.repeat(1001) }, false],
		['appointmentMinutes 4', { appointmentMinutes: 4 }, false],
		['appointmentMinutes 5', { appointmentMinutes: 5 }, true],
		['appointmentMinutes 240', { appointmentMinutes: 240 }, true],
		['appointmentMinutes 241', { appointmentMinutes: 241 }, false],
		['appointmentMinutes 30.5', { appointmentMinutes: 30.5 }, false],
		['100 knowledge ids', { knowledgeIds: Array.from({ length: 100 }, (_, i) => `k${i}`) }, true],
		['101 knowledge ids', { knowledgeIds: Array.from({ length: 101 }, (_, i) => `k${i}`) }, false],
		['repeated knowledge id', { knowledgeIds: ['a', 'a'] }, false],
		['knowledge id with a slash', { knowledgeIds: ['a/b'] }, false],
		['booking without calendar access', { calendarBooking: true, calendarAccess: false }, false],
		['booking with calendar access', { calendarBooking: true, calendarAccess: true }, true],
		['carrier of 200 characters', { carrier: 'c'.repeat(200) }, true],
		['carrier of 201 characters', { carrier: 'c'.repeat(201) }, false],
		['quiet start 24:00', { quietStart: '24:00' }, false],
		['quiet end 7:00', { quietEnd: '7:00' }, false],
		['quiet end 23:59', { quietEnd: '23:59' }, true],
		['timezone Europe/London', { timezone: 'Europe/London' }, true],
		['timezone that is no zone', { timezone: 'Mars/Olympus_Mons' }, false],
		['timezone as a number', { timezone: 0 }, false]
	])('%s -> %s', (_name, overrides, valid) => expect(isValidPhoneSettings(settings(overrides))).toBe(valid));

	it('rejects settings without a required key', () => {
		expect(isValidPhoneSettings(without(settings(), 'timezone'))).toBe(false);
		expect(isValidPhoneSettings(without(settings(), 'version'))).toBe(false);
	});

	it.each([null, undefined, 'settings', 42, [], [settings()]])('rejects %j without throwing', (value) => {
		expect(isValidPhoneSettings(value)).toBe(false);
	});
});

describe('mergePhoneSettings', () => {
	const current = settings({ calendarAccess: true, calendarBooking: true, holdMusic: 'None' });

	it('fills the defaults in and drops holdMusic for an empty change', () => {
		const merged = mergePhoneSettings(without(current, 'recordCalls', 'knowledgeIds'), {});
		expect(merged).toEqual({ ...without(current, 'holdMusic'), recordCalls: true, knowledgeIds: [] });
	});

	it('starts from the defaults when there are no current settings', () => {
		expect(mergePhoneSettings(undefined, { country: 'GB' })).toEqual({ ...defaultPhoneSettings, country: 'GB' });
		expect(mergePhoneSettings('garbage', {})).toEqual(defaultPhoneSettings);
	});

	it.each([
		['version', { version: 1 }],
		['holdMusic', { holdMusic: 'None' }],
		['an unknown key', { greeting: 'Hi' }],
		['knowledgeSelectionRevision', { knowledgeSelectionRevision: 'r1' }],
		['a list', []],
		['null', null],
		['a business number that is not text', { businessNumber: 12025550123 }],
		['a business number that cannot be E.164', { businessNumber: '020 7946 0123' }],
		['booking switched on while access goes off', { calendarAccess: false, calendarBooking: true }],
		['an invalid value', { appointmentMinutes: 500 }]
	])('answers null for a change carrying %s', (_name, change) => {
		expect(mergePhoneSettings(current, change)).toBeNull();
	});

	it('normalises typed numbers and keeps an empty one empty', () => {
		const merged = mergePhoneSettings(current, { businessNumber: '+44 20 7946 0123', handoffNumber: '' });
		expect(merged).toMatchObject({ businessNumber: '+442079460123', handoffNumber: '' });
	});

	it('switches bookings off with calendar access unless the change sets them', () => {
		expect(mergePhoneSettings(current, { calendarAccess: false })).toMatchObject({ calendarAccess: false, calendarBooking: false });
		expect(mergePhoneSettings(current, { calendarAccess: false, calendarBooking: false })).toMatchObject({ calendarBooking: false });
		expect(mergePhoneSettings(current, { urgentOnly: false })).toMatchObject({ calendarBooking: true });
	});

	it('never shares lists with its inputs or the defaults', () => {
		const change = { knowledgeIds: ['k1'] };
		const merged = mergePhoneSettings(current, change) as PhoneSettings;
		merged.knowledgeIds!.push('k2');
		expect(change.knowledgeIds).toEqual(['k1']);
		const fresh = mergePhoneSettings(undefined, {}) as PhoneSettings;
		fresh.knowledgeIds!.push('k3');
		expect(defaultPhoneSettings.knowledgeIds).toEqual([]);
	});

	it('accepts a change of every labelled key', () => {
		const change = Object.fromEntries(Object.keys(phoneSettingLabels).map((key) => [key, structuredClone(settings())[key]]));
		expect(mergePhoneSettings(undefined, change)).not.toBeNull();
	});
});
