import { describe, expect, it } from 'vitest';
import { defaultContactRule } from '$lib/data/records';
import { createDashboardRepository } from '$lib/data/repository';
import { FakeBackend } from '../testing/fake-backend';
import { CONTACT_TEXT } from './contact-list';
import { ContactsState } from './contacts-state.svelte';

const rule = defaultContactRule('Front Desk', 'America/New_York');
const stored = [
	{ id: 'maria', name: 'Maria Lopez', phone: '+1 (202) 555-0187', rule: { ...rule, transfer: 'Me' } },
	{ id: 'tom', name: 'Tom Becker', phone: '+1 202 555 0112', rule: { ...rule, transfer: 'maria' } }
];

function setup(contacts: unknown = stored, agentNames = ['Front Desk', 'Scheduler']) {
	const backend = new FakeBackend({ contacts });
	const repository = createDashboardRepository(backend.snapshot(), backend.request);
	let ids = 0;
	const state = new ContactsState({ repository, agentNames: () => agentNames, timezone: () => 'Europe/Berlin', newId: () => `new-${++ids}` });
	state.load();
	return { backend, state };
}

describe('the contacts page', () => {
	it('takes no edits for the life of the page when the stored list is unreadable', async () => {
		const { backend, state } = setup([{ id: 'x', name: '', phone: 'nope' }]);
		expect([state.loaded, state.notice]).toEqual([false, CONTACT_TEXT.unreadable]);
		expect(state.open()).toBe(false);
		expect(await state.save()).toBe(false);
		expect(backend.puts()).toHaveLength(0);
	});

	it('writes the whole list, then clears the search and the notice and closes the dialog', async () => {
		const { backend, state } = setup();
		state.search = 'maria';
		state.showNotice('Device contact sync will be available in an upcoming update.');
		state.open();
		state.name = 'Night nurse';
		state.phone = '+1 202 555 0190';
		state.setAllDay(false);
		state.rule.start = '22:00';
		state.rule.end = '06:00';
		expect(await state.save()).toBe(true);
		const sent = backend.puts('contacts')[0].body as { value: { id: string; rule: { timezone: string; start: string } }[]; version: number };
		expect(sent.version).toBe(1);
		expect(sent.value.map((entry) => entry.id)).toEqual(['maria', 'tom', 'new-1']);
		expect(sent.value[2].rule).toMatchObject({ timezone: 'Europe/Berlin', start: '22:00', allDay: false });
		expect([state.search, state.notice, state.dialogOpen]).toEqual(['', '', false]);
		expect(state.shown.map((entry) => entry.name)).toEqual(['Maria Lopez', 'Night nurse', 'Tom Becker']);
	});

	it('keeps the list and the dialog when the write fails, and ignores openings while it runs', async () => {
		const { backend, state } = setup();
		backend.putFailures.push({ status: 409, body: { message: 'Version conflict.' } });
		state.open(state.contacts[0]);
		state.name = 'Maria L.';
		const saving = state.save();
		expect(state.busy).toBe(true);
		expect(state.open(state.contacts[1])).toBe(false);
		expect(state.editedId).toBe('maria');
		expect(await saving).toBe(false);
		expect([state.error, state.dialogOpen, state.busy]).toEqual([CONTACT_TEXT.writeFailed, true, false]);
		expect(state.contacts[0].name).toBe('Maria Lopez');
	});

	it('deletes the edited contact and turns the transfers to it off', async () => {
		const { backend, state } = setup();
		state.open(state.contacts[0]);
		expect(await state.remove()).toBe(true);
		const sent = backend.puts('contacts')[0].body as { value: { id: string; rule: { transfer: string } }[] };
		expect(sent.value).toEqual([expect.objectContaining({ id: 'tom', rule: expect.objectContaining({ transfer: 'Off' }) })]);
		expect(state.dialogOpen).toBe(false);
	});

	it('cannot save without an agent to answer', async () => {
		const { backend, state } = setup([], []);
		expect(state.canSave).toBe(false);
		state.open();
		state.name = 'Maria';
		state.phone = '+1 202 555 0187';
		expect(await state.save()).toBe(false);
		expect(state.error).toBe(CONTACT_TEXT.refused);
		expect(backend.puts()).toHaveLength(0);
	});
});
