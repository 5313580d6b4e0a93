import { describe, expect, it } from 'vitest';
import { timezoneLabel, timezoneOptions } from './timezones';

const winter = new Date('2026-01-15T12:00:00Z');
const summer = new Date('2026-07-15T12:00:00Z');

describe('timezoneLabel', () => {
	it.each([
		{ zone: 'Europe/Paris', moment: winter, label: '(GMT+1) Europe/Paris' },
		{ zone: 'Europe/Paris', moment: summer, label: '(GMT+2) Europe/Paris' },
		{ zone: 'UTC', moment: winter, label: '(GMT+0) UTC' },
		{ zone: 'Europe/London', moment: winter, label: '(GMT+0) Europe/London' },
		{ zone: 'America/New_York', moment: summer, label: '(GMT-4) America/New_York' },
		{ zone: 'Asia/Kolkata', moment: winter, label: '(GMT+5:30) Asia/Kolkata' }
	])('$zone at $moment is $label', ({ zone, moment, label }) => {
		expect(timezoneLabel(zone, moment)).toBe(label);
	});

	it('names a zone the runtime rejects without an offset rather than failing', () => {
		expect(timezoneLabel('Mars/Olympus', winter)).toBe('Mars/Olympus');
	});
});

describe('timezoneOptions', () => {
	it('offers UTC and every zone of the runtime once, sorted by zone, labelled at the moment', () => {
		const options = timezoneOptions('Europe/Paris', summer);
		const zones = options.map((option) => option.value);
		expect(new Set(zones).size).toBe(zones.length);
		expect(zones).toContain('UTC');
		expect(zones.length).toBeGreaterThanOrEqual(Intl.supportedValuesOf('timeZone').length);
		expect([...zones].sort(new Intl.Collator().compare)).toEqual(zones);
		expect(options.find((option) => option.value === 'Europe/Paris')?.label).toBe('(GMT+2) Europe/Paris');
		expect(options.find((option) => option.value === 'UTC')?.label).toBe('(GMT+0) UTC');
	});

	it('still offers a stored zone the runtime does not list, once', () => {
		const listed = new Set(Intl.supportedValuesOf('timeZone'));
		const unlisted = ['US/Eastern', 'Etc/GMT+3', 'GB'].find((zone) => !listed.has(zone))!;
		const options = timezoneOptions(unlisted, winter);
		expect(options.filter((option) => option.value === unlisted)).toHaveLength(1);
		expect(timezoneOptions(unlisted, winter)).toEqual(options);
	});

	it('defaults to UTC as the current value', () => {
		expect(timezoneOptions(undefined, winter).filter((option) => option.value === 'UTC')).toHaveLength(1);
	});
});
