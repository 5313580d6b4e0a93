import { describe, expect, it } from 'vitest';
import { defaultContactRule, validateContacts, type Contact, type ContactRule } from '$lib/data/records';
import {
	CONTACT_TEXT,
	contactCount,
	contactInitials,
	endsNextDay,
	groupContacts,
	listWithoutContact,
	savedContactList,
	toggleDay,
	visibleContacts,
	withAllDay,
	workingRule,
	type ContactForm
} from './contact-list';

const zone = 'America/New_York';
const agents = ['Front Desk', 'Scheduler'];
const compare = new Intl.Collator('en-US').compare;

function contact(id: string, name: string, phone: string, rule: Partial<ContactRule> = {}): Contact {
	return { id, name, phone, rule: { ...defaultContactRule('Front Desk', zone), ...rule } };
}

const maria = contact('maria', 'Maria Lopez', '+1 (415) 555-0142');

function form(fields: Partial<Omit<ContactForm, 'rule'>> & { rule?: Partial<ContactRule> } = {}): ContactForm {
	return {
		name: fields.name ?? 'Tom Becker',
		phone: fields.phone ?? '+1 202 555 0112',
		rule: { ...workingRule(null, agents, zone), ...fields.rule }
	};
}

let ids = 0;
const newId = () => `new-${++ids}`;

describe('saving a contact', () => {
	it.each([
		{ case: 'a blank name, before a bad phone', form: form({ name: '   ', phone: '12' }), error: CONTACT_TEXT.nameMissing },
		{ case: '6 digits', form: form({ phone: '555 012' }), error: CONTACT_TEXT.phoneInvalid },
		{ case: '16 digits', form: form({ phone: '+1 234 567 890 123 456' }), error: CONTACT_TEXT.phoneInvalid },
		{ case: 'a letter in the phone', form: form({ phone: '+1 202 555 01A2' }), error: CONTACT_TEXT.phoneInvalid },
		{ case: 'a plus sign inside the number', form: form({ phone: '1 202 +555 0112' }), error: CONTACT_TEXT.phoneInvalid },
		{ case: 'no day, before equal times', form: form({ rule: { days: [], allDay: false, start: '09:00', end: '09:00' } }), error: CONTACT_TEXT.noDay },
		{ case: '09:00 until 09:00', form: form({ rule: { allDay: false, start: '09:00', end: '09:00' } }), error: CONTACT_TEXT.sameTimes },
		{ case: 'a cleared start time', form: form({ rule: { allDay: false, start: '' } }), error: CONTACT_TEXT.sameTimes },
		{ case: 'the same digits written plainly', form: form({ phone: '14155550142' }), error: CONTACT_TEXT.duplicatePhone },
		{ case: 'no agent to answer', form: form({ rule: { assistant: '' } }), error: CONTACT_TEXT.refused },
		{ case: 'no agent, even when calls are blocked', form: form({ rule: { assistant: '', action: 'Block calls' } }), error: CONTACT_TEXT.refused },
		{ case: 'a time zone the web view does not know', form: form({ rule: { timezone: 'Mars/Olympus' } }), error: CONTACT_TEXT.refused }
	])('refuses $case and writes nothing', ({ form, error }) => {
		expect(savedContactList([maria], null, form, newId)).toEqual({ error });
	});

	it('accepts 09:00 until 09:00 when the rule holds all day', () => {
		const saved = savedContactList([maria], null, form({ rule: { allDay: true, start: '09:00', end: '09:00' } }), newId);
		expect('list' in saved && saved.list).toHaveLength(2);
	});

	it('keeps an edited contact’s own number, trims it, and replaces the contact in place', () => {
		const tom = contact('tom', 'Tom Becker', '+1 202 555 0112');
		const saved = savedContactList([maria, tom], 'maria', form({ name: '  Maria L.  ', phone: ' 14155550142 ' }), newId);
		if (!('list' in saved)) throw new Error(saved.error);
		expect(saved.list.map((entry) => [entry.id, entry.name, entry.phone])).toEqual([
			['maria', 'Maria L.', '14155550142'],
			['tom', 'Tom Becker', '+1 202 555 0112']
		]);
	});

	it('saves a rule from 22:00 until 06:00, which ends the following day', () => {
		const rule = { ...workingRule(null, agents, zone), allDay: false, start: '22:00', end: '06:00' };
		expect(endsNextDay(rule)).toBe(true);
		expect(endsNextDay({ ...rule, start: '06:00', end: '22:00' })).toBe(false);
		const saved = savedContactList([maria], null, { name: 'Night nurse', phone: '+1 202 555 0190', rule }, newId);
		if (!('list' in saved)) throw new Error(saved.error);
		expect(saved.list[1]).toMatchObject({ name: 'Night nurse', rule: { start: '22:00', end: '06:00', allDay: false } });
	});

	it('refuses the 1001st contact with its own message', () => {
		const full = Array.from({ length: 1000 }, (_, index) => contact(`c${index}`, `Contact ${index}`, `+1 202 ${String(1000000 + index)}`));
		expect(savedContactList(full, null, form({ phone: '+44 20 7946 0000' }), newId)).toEqual({ error: CONTACT_TEXT.tooMany });
		expect('list' in savedContactList(full, 'c5', form({ phone: '+44 20 7946 0000' }), newId)).toBe(true);
	});

	it('puts back the times a cleared field lost when All day is ticked, so the list validates', () => {
		const cleared = { ...workingRule(null, agents, zone), allDay: false, start: '', end: '18:30' };
		const ticked = withAllDay(cleared, true);
		expect([ticked.start, ticked.end]).toEqual(['09:00', '18:30']);
		expect(withAllDay({ ...cleared, end: '25:00' }, true).end).toBe('17:00');
		expect(withAllDay(cleared, false).start).toBe('');
		const saved = savedContactList([maria], null, form({ rule: ticked }), newId);
		if (!('list' in saved)) throw new Error(saved.error);
		expect(validateContacts(saved.list)).not.toBeNull();
	});

	it('stores a copy of the working rule, not the rule being edited', () => {
		const rule = workingRule(null, agents, zone);
		const saved = savedContactList([], null, form({ rule }), newId);
		rule.days.pop();
		expect('list' in saved && saved.list[0].rule.days).toHaveLength(7);
	});
});

describe('the working rule', () => {
	it('opens a stored rule whose agent is gone with the first agent, on a copy, never recording', () => {
		const stored = contact('x', 'X', '+1 202 555 0100', { assistant: 'Night Shift', recording: 'Record', transfer: 'maria' });
		const rule = workingRule(stored, agents, zone);
		expect(rule).toMatchObject({ assistant: 'Front Desk', recording: 'Don’t record', transfer: 'maria' });
		rule.days.pop();
		expect(stored.rule.days).toHaveLength(7);
		expect(workingRule(stored, ['Scheduler', 'Night Shift'], zone).assistant).toBe('Night Shift');
	});

	it('starts a new rule every day, all day, 09:00 to 17:00, answered by the first agent or no one', () => {
		expect(workingRule(null, ['Scheduler'], 'Europe/Berlin')).toEqual({ ...defaultContactRule('Scheduler', 'Europe/Berlin') });
		expect(workingRule(null, [], zone).assistant).toBe('');
	});

	it('keeps days in the order they were chosen', () => {
		let days = toggleDay([], 'Monday');
		days = toggleDay(days, 'Sunday');
		days = toggleDay(days, 'Friday');
		expect(days).toEqual(['Monday', 'Sunday', 'Friday']);
		expect(toggleDay(days, 'Sunday')).toEqual(['Monday', 'Friday']);
	});
});

describe('searching and grouping', () => {
	const people = [
		contact('jose', 'José Álvarez', '+1 202 555 0101'),
		contact('alice', 'alice', '+44 20 7946 0958'),
		contact('bob', 'Bob', '+1 (202) 555-0199'),
		contact('line', '2nd line', '+1 202 867 5309'),
		contact('anna', 'Anna Berg', '+46 8 123 456 78')
	];
	const names = (search: string) => visibleContacts(people, search, compare).map((entry) => entry.name);

	it.each([
		{ search: '', found: ['2nd line', 'alice', 'Anna Berg', 'Bob', 'José Álvarez'] },
		{ search: '   ', found: ['2nd line', 'alice', 'Anna Berg', 'Bob', 'José Álvarez'] },
		{ search: 'jose', found: ['José Álvarez'] },
		{ search: ' ALVAREZ ', found: ['José Álvarez'] },
		{ search: '555', found: ['Bob', 'José Álvarez'] },
		{ search: '(202) 555', found: ['Bob', 'José Álvarez'] },
		{ search: '2025550199', found: ['Bob'] },
		{ search: 'LINE', found: ['2nd line'] },
		{ search: '0958', found: ['alice'] },
		{ search: 'a', found: ['alice', 'Anna Berg', 'José Álvarez'] },
		{ search: 'nobody', found: [] }
	])('"$search" finds $found', ({ search, found }) => {
		expect(names(search)).toEqual(found);
	});

	it('groups by initial in first-met order, with anything but A to Z under "#"', () => {
		const groups = groupContacts(visibleContacts(people, '', compare));
		expect(groups.map((group) => [group.letter, group.contacts.map((entry) => entry.name)])).toEqual([
			['#', ['2nd line']],
			['A', ['alice', 'Anna Berg']],
			['B', ['Bob']],
			['J', ['José Álvarez']]
		]);
	});

	it('follows the comparison it is given, and a letter met again joins its first group', () => {
		const byPhone = (left: string, right: string) => {
			const phone = (name: string) => people.find((entry) => entry.name === name)!.phone;
			return phone(left) < phone(right) ? -1 : 1;
		};
		const sorted = visibleContacts(people, '', byPhone);
		expect(sorted.map((entry) => entry.name)).toEqual(['Bob', 'José Álvarez', '2nd line', 'alice', 'Anna Berg']);
		expect(groupContacts([people[1], people[3], people[4]]).map((group) => [group.letter, group.contacts.length])).toEqual([
			['A', 2],
			['#', 1]
		]);
	});

	it.each([
		{ name: 'Maria Lopez', initials: 'ML' },
		{ name: '  élan  vital extra ', initials: 'ÉV' },
		{ name: 'bob', initials: 'B' }
	])('shows $initials for "$name"', ({ name, initials }) => expect(contactInitials(name)).toBe(initials));

	it.each([
		[0, '0 contacts'],
		[1, '1 contact'],
		[2, '2 contacts']
	])('counts %i as "%s"', (count, text) => expect(contactCount(count)).toBe(text));
});

describe('deleting a contact', () => {
	it('turns the transfers to it off and keeps every other rule', () => {
		const tom = contact('tom', 'Tom Becker', '+1 202 555 0112', { transfer: 'maria' });
		const spam = contact('spam', 'Spam', '+1 202 555 0166', { transfer: 'Me', action: 'Block calls' });
		const removed = listWithoutContact([maria, tom, spam], 'maria');
		if (!('list' in removed)) throw new Error(removed.error);
		expect(removed.list.map((entry) => [entry.id, entry.rule.transfer])).toEqual([
			['tom', 'Off'],
			['spam', 'Me']
		]);
		expect(tom.rule.transfer).toBe('maria');
		expect(validateContacts(removed.list)).not.toBeNull();
	});
});
