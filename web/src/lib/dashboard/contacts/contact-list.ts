// The contacts page's rules as plain functions: which contacts a search shows, how they
// group by initial, the working rule of the dialog and the checks a save passes before the
// whole list is written.
import {
	defaultContactRule,
	digitsOnly,
	isPhoneLike,
	maxRecords,
	searchKey,
	validateContacts,
	type Contact,
	type ContactRule,
	type Weekday
} from '$lib/data/records';

/** The order names sort in; the page passes the web view's locale comparison. */
export type Compare = (left: string, right: string) => number;

export interface ContactGroup {
	letter: string;
	contacts: Contact[];
}

export const CONTACT_TEXT = {
	nameMissing: 'Enter a contact name.',
	phoneInvalid: 'Enter a valid phone number with 7–15 digits.',
	noDay: 'Choose at least one day for the rule.',
	sameTimes: 'Choose different start and end times, or use All day.',
	duplicatePhone: 'A contact with this phone number already exists.',
	tooMany: `You can save up to ${maxRecords} contacts.`,
	refused: 'This contact cannot be saved as it is.',
	writeFailed: 'Could not save contacts. Please retry or reload if another tab changed the data.',
	unreadable: 'Saved contacts could not be loaded. Please reload before making changes.',
	noAgents: 'Create an agent first'
} as const;

const allDayStart = '09:00';
const allDayEnd = '17:00';
const clockTime = /^([01]\d|2[0-3]):[0-5]\d$/;

/**
 * Whether a contact is found by the search: by the folded name and phone, or, when the
 * search holds a digit, by the phone's digits alone.
 */
export function contactMatches(contact: Contact, key: string, digits: string): boolean {
	if (searchKey(`${contact.name} ${contact.phone}`).includes(key)) return true;
	return digits !== '' && digitsOnly(contact.phone).includes(digits);
}

/** The contacts a search shows, sorted by name. */
export function visibleContacts(contacts: readonly Contact[], search: string, compare: Compare): Contact[] {
	const key = searchKey(search.trim());
	const digits = digitsOnly(search);
	const shown = key === '' ? [...contacts] : contacts.filter((contact) => contactMatches(contact, key, digits));
	return shown.sort((left, right) => compare(left.name, right.name));
}

/** The letter a name is listed under: its first folded character when A to Z, else "#". */
export function contactLetter(name: string): string {
	const first = searchKey(name).charAt(0).toUpperCase();
	return first >= 'A' && first <= 'Z' ? first : '#';
}

/** Groups a sorted list by letter; groups keep the order their letter is first met in. */
export function groupContacts(sorted: readonly Contact[]): ContactGroup[] {
	const groups = new Map<string, ContactGroup>();
	for (const contact of sorted) {
		const letter = contactLetter(contact.name);
		let group = groups.get(letter);
		if (!group) {
			group = { letter, contacts: [] };
			groups.set(letter, group);
		}
		group.contacts.push(contact);
	}
	return [...groups.values()];
}

export function contactCount(count: number): string {
	return `${count} contact${count === 1 ? '' : 's'}`;
}

/** The first characters of the name's first two words, upper case. */
export function contactInitials(name: string): string {
	return name
		.split(/\s+/)
		.filter((word) => word !== '')
		.slice(0, 2)
		.map((word) => [...word][0])
		.join('')
		.toUpperCase();
}

export function copyRule(rule: ContactRule): ContactRule {
	return { ...rule, days: [...rule.days] };
}

/**
 * The rule the dialog edits: a copy of the contact's, or a new one answered by the first
 * agent. An answering agent that no longer exists gives way to the first one.
 */
export function workingRule(contact: Contact | null, agentNames: readonly string[], timezone: string): ContactRule {
	const rule = contact ? copyRule(contact.rule) : defaultContactRule(agentNames[0] ?? '', timezone);
	rule.recording = 'Don’t record';
	if (!agentNames.includes(rule.assistant)) rule.assistant = agentNames[0] ?? '';
	return rule;
}

/** Removes a chosen day, or appends it: the list keeps the order of choosing. */
export function toggleDay(days: readonly Weekday[], day: Weekday): Weekday[] {
	return days.includes(day) ? days.filter((chosen) => chosen !== day) : [...days, day];
}

/**
 * Ticks or clears All day. Ticking it puts back a time that was cleared or is not a time,
 * so the rule the page writes always holds two valid times.
 */
export function withAllDay(rule: ContactRule, allDay: boolean): ContactRule {
	const next = { ...rule, allDay };
	if (allDay) {
		if (!clockTime.test(next.start)) next.start = allDayStart;
		if (!clockTime.test(next.end)) next.end = allDayEnd;
	}
	return next;
}

/** Whether the rule's hours run past midnight. */
export function endsNextDay(rule: ContactRule): boolean {
	return rule.end < rule.start;
}

export interface ContactForm {
	name: string;
	phone: string;
	rule: ContactRule;
}

export type ListChange = { list: Contact[] } | { error: string };

/** A list checked by the document's own validator, or the reason it would be refused. */
function checkedList(list: Contact[]): ListChange {
	if (list.length > maxRecords) return { error: CONTACT_TEXT.tooMany };
	return validateContacts(list) === null ? { error: CONTACT_TEXT.refused } : { list };
}

/** The first check of the form that fails, in the order the dialog shows them. */
export function contactFormError(contacts: readonly Contact[], editedId: string | null, form: ContactForm): string | null {
	const { rule } = form;
	if (form.name.trim() === '') return CONTACT_TEXT.nameMissing;
	if (!isPhoneLike(form.phone)) return CONTACT_TEXT.phoneInvalid;
	if (rule.days.length === 0) return CONTACT_TEXT.noDay;
	if (!rule.allDay && (rule.start === '' || rule.end === '' || rule.start === rule.end)) return CONTACT_TEXT.sameTimes;
	const digits = digitsOnly(form.phone);
	if (contacts.some((contact) => contact.id !== editedId && digitsOnly(contact.phone) === digits)) {
		return CONTACT_TEXT.duplicatePhone;
	}
	return null;
}

/** The list with the saved contact in place of the edited one, or appended as a new one. */
export function savedContactList(
	contacts: readonly Contact[],
	editedId: string | null,
	form: ContactForm,
	newId: () => string
): ListChange {
	const error = contactFormError(contacts, editedId, form);
	if (error) return { error };
	const contact: Contact = { id: editedId ?? newId(), name: form.name.trim(), phone: form.phone.trim(), rule: copyRule(form.rule) };
	const index = editedId === null ? -1 : contacts.findIndex((entry) => entry.id === editedId);
	const list = index === -1 ? [...contacts, contact] : contacts.map((entry, at) => (at === index ? contact : entry));
	return checkedList(list);
}

/** The list without the contact; rules that transferred to it transfer to no one. */
export function listWithoutContact(contacts: readonly Contact[], id: string): ListChange {
	const list = contacts
		.filter((contact) => contact.id !== id)
		.map((contact) => (contact.rule.transfer === id ? { ...contact, rule: { ...copyRule(contact.rule), transfer: 'Off' } } : contact));
	return checkedList(list);
}
