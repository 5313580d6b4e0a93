import { describe, expect, it } from 'vitest';
import {
	defaultContactRule,
	isPhoneLike,
	isRecordList,
	isValidTimezone,
	searchKey,
	validateContacts,
	validateMemories,
	validateRecurringTasks
} from './records.ts';

function contact(id: string, phone: string, rule: Record<string, unknown> = {}) {
	return { id, name: `Contact ${id}`, phone, rule: { ...defaultContactRule('Front desk', 'Europe/Paris'), ...rule } };
}

describe('validateContacts', () => {
	it('round-trips a valid list with unknown fields and forces "Don’t record"', () => {
		const list = [
			contact('c1', '+1 (202) 555-0123', { recording: 'Record', transfer: 'c2', note: 'kept' }),
			contact('c2', '020 7946 0123', { transfer: 'Me', allDay: false, days: ['Monday', 'Friday'] })
		];
		const before = structuredClone(list);
		const validated = validateContacts(list)!;
		expect(validated[0].rule).toEqual({ ...before[0].rule, recording: 'Don’t record' });
		expect(validated[1]).toEqual(before[1]);
		expect(list).toEqual(before);
	});

	it.each([
		['phones with the same digits', [contact('c1', '+1 (202) 555-0123'), contact('c2', '12025550123')], false],
		['a phone of 6 digits', [contact('c1', '555 012')], false],
		['a phone of 7 digits', [contact('c1', '555 0123')], true],
		['a phone of 15 digits', [contact('c1', '+123 456 789 012 345')], true],
		['a phone of 16 digits', [contact('c1', '+1234 5678 9012 3456')], false],
		['a phone with letters', [contact('c1', '+1 202 CALL NOW')], false],
		['a phone of 30 characters', [contact('c1', '+' + ' 1'.repeat(14) + '1')], true],
		['a phone of 31 characters', [contact('c1', '+' + ' 1'.repeat(15))], false],
		['a plus inside the phone', [contact('c1', '202+5550123')], false],
		['start equal to end, not all day', [contact('c1', '2025550123', { allDay: false, start: '10:00', end: '10:00' })], false],
		['start equal to end, all day', [contact('c1', '2025550123', { start: '10:00', end: '10:00' })], true],
		['no days', [contact('c1', '2025550123', { days: [] })], false],
		['a day that is no weekday', [contact('c1', '2025550123', { days: ['Funday'] })], false],
		['Monday twice', [contact('c1', '2025550123', { days: ['Monday', 'Monday'] })], false],
		['a transfer to itself', [contact('c1', '2025550123', { transfer: 'c1' })], false],
		['a transfer to no contact', [contact('c1', '2025550123', { transfer: 'c9' })], false],
		['a recording outside the three', [contact('c1', '2025550123', { recording: 'Always' })], false],
		['an unknown time zone', [contact('c1', '2025550123', { timezone: 'Atlantis/Capital' })], false],
		['a blank assistant', [contact('c1', '2025550123', { assistant: '  ' })], false],
		['an action in lower case', [contact('c1', '2025550123', { action: 'block calls' })], false],
		['a music choice from another field', [contact('c1', '2025550123', { music: 'Office ambience' })], false],
		['a start of 9:00', [contact('c1', '2025550123', { start: '9:00' })], false],
		['a blank name', [{ ...contact('c1', '2025550123'), name: ' ' }], false],
		['a name of 101 characters', [{ ...contact('c1', '2025550123'), name: 'n'.repeat(101) }], false],
		['no rule', [{ ...contact('c1', '2025550123'), rule: undefined }], false],
		['an empty list', [], true]
	])('%s -> %s', (_name, list, valid) => expect(validateContacts(list) !== null).toBe(valid));
});

describe('record lists', () => {
	const task = (id: string) => ({ id, agentId: 'a1', title: 'Weekly check', instructions: 'Call the supplier.', schedule: 'Every Monday at nine' });

	it.each([
		['1000 records', Array.from({ length: 1000 }, (_, i) => task(`t${i}`)), true],
		['1001 records', Array.from({ length: 1001 }, (_, i) => task(`t${i}`)), false],
		['two records with one id', [task('t1'), task('t1')], false],
		['an id of 100 characters', [task('t'.repeat(100))], true],
		['an id of 101 characters', [task('t'.repeat(101))], false],
		['an id with a space', [task('t 1')], false],
		['a record that is a list', [[task('t1')]], false],
		['a hole in the list', Object.assign([task('t1')], { length: 2 }), false],
		['not a list', { t1: task('t1') }, false]
	])('%s -> %s', (_name, list, valid) => {
		expect(isRecordList(list)).toBe(valid);
		expect(validateRecurringTasks(list) !== null).toBe(valid);
	});

	it.each([
		['a title of 200 characters', { title: 't'.repeat(200) }, true],
		['a title of 201 characters', { title: 't'.repeat(201) }, false],
		['blank instructions', { instructions: '\n\t ' }, false],
		['instructions of 10001 characters', { instructions: 'i'.repeat(10001) }, false],
		['a schedule of 500 characters', { schedule: 's'.repeat(500) }, true],
		['a schedule of 501 characters', { schedule: 's'.repeat(501) }, false],
		['an agent id with a dot', { agentId: 'a.1' }, false]
	])('a recurring task with %s -> %s', (_name, overrides, valid) => {
		expect(validateRecurringTasks([{ ...task('t1'), ...overrides }]) !== null).toBe(valid);
	});

	const text = { id: 'k1', agentId: 'a1', kind: 'Text', title: 'Opening hours', content: 'Mon-Fri 9-5', shareWithCalls: true };
	const file = { id: 'k2', agentId: 'a1', kind: 'File', title: 'Price list.pdf', content: '', fileId: 'f1' };

	it('round-trips valid knowledge items', () => {
		expect(validateMemories([text, file])).toEqual([text, file]);
	});

	it.each([
		['a text item with a file id', { ...text, fileId: 'f1' }, false],
		['a text item of only spaces', { ...text, content: '   ' }, false],
		['a file item without a file id', { ...file, fileId: undefined }, false],
		['a file item with extracted content', { ...file, content: 'Prices…' }, true],
		['an unknown kind', { ...text, kind: 'Link' }, false],
		['a title of 255 characters', { ...text, title: 't'.repeat(255) }, true],
		['a title of 256 characters', { ...text, title: 't'.repeat(256) }, false],
		['content of 100001 characters', { ...text, content: 'c'.repeat(100001) }, false],
		['shareWithCalls as text', { ...text, shareWithCalls: 'true' }, false]
	])('%s -> %s', (_name, item, valid) => expect(validateMemories([item]) !== null).toBe(valid));

	it.each([null, undefined, 'list', 0, {}, [null], [1], ['x']])('every list validator answers null for %j', (value) => {
		expect(validateContacts(value)).toBeNull();
		expect(validateMemories(value)).toBeNull();
		expect(validateRecurringTasks(value)).toBeNull();
	});
});

describe('text helpers', () => {
	it('folds accents and case for searching', () => {
		expect(searchKey('Åsa Björk')).toBe('asa bjork');
	});

	it.each([
		['+1 (202) 555-0123', true],
		['  202.555.0123  ', true],
		['123456', false],
		['1234567890123456', false],
		['++12025550123', false],
		['202 555 0123 x1', false]
	])('isPhoneLike(%j) -> %s', (text, expected) => expect(isPhoneLike(text)).toBe(expected));

	it.each([
		['America/New_York', true],
		['UTC', true],
		['', false],
		['  ', false],
		['Nowhere/Land', false],
		[42, false]
	])('isValidTimezone(%j) -> %s', (zone, expected) => expect(isValidTimezone(zone)).toBe(expected));

	it('builds a new rule that validates and is not shared', () => {
		const rule = defaultContactRule('', 'UTC');
		rule.days.pop();
		expect(defaultContactRule('Front desk', 'UTC').days).toHaveLength(7);
		expect(validateContacts([{ id: 'c1', name: 'New', phone: '2025550123', rule: defaultContactRule('Front desk', 'UTC') }])).not.toBeNull();
	});
});
