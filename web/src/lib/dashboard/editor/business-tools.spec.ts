import { describe, expect, it } from 'vitest';
import {
	appointmentOptions,
	calendarOptions,
	NOT_LOADED,
	readTelephonyResources,
	selectedKnowledgeIds,
	toggledKnowledge,
	type KnowledgeSource
} from './business-tools';

const sources: KnowledgeSource[] = [
	{ id: 'hours', title: 'Opening hours', status: 'ready', shared: true },
	{ id: 'prices', title: 'Prices', status: 'completed', shared: false },
	{ id: 'menu', title: 'Menu', status: 'processing', shared: true }
];

describe('the selected knowledge', () => {
	it('follows the server right after a load, the working copy after a toggle', () => {
		// The working copy's own list differs from the server's flags.
		let value: { knowledgeIds?: string[]; knowledgeSelectionRevision?: string } = { knowledgeIds: ['prices'] };
		expect(selectedKnowledgeIds(value, NOT_LOADED, [])).toEqual(['prices']);
		// A load made for the working copy's revision (none yet): the server's flags count.
		const loaded = value.knowledgeSelectionRevision;
		expect(selectedKnowledgeIds(value, loaded, sources)).toEqual(['hours', 'menu']);
		// One toggle starts from what is shown and leaves a new revision.
		value = { knowledgeIds: toggledKnowledge(selectedKnowledgeIds(value, loaded, sources), 'prices', true), knowledgeSelectionRevision: 'r1' };
		expect(selectedKnowledgeIds(value, loaded, sources)).toEqual(['hours', 'menu', 'prices']);
		value = { knowledgeIds: toggledKnowledge(selectedKnowledgeIds(value, loaded, sources), 'hours', false), knowledgeSelectionRevision: 'r2' };
		expect(selectedKnowledgeIds(value, loaded, sources)).toEqual(['menu', 'prices']);
		// A later load for revision r2 shows the server's flags again.
		expect(selectedKnowledgeIds(value, 'r2', sources)).toEqual(['hours', 'menu']);
	});

	it('adds an id once and removes it wherever it stands', () => {
		expect(toggledKnowledge(['a', 'b'], 'a', true)).toEqual(['a', 'b']);
		expect(toggledKnowledge(['a', 'b'], 'c', true)).toEqual(['a', 'b', 'c']);
		expect(toggledKnowledge(['a', 'b'], 'a', false)).toEqual(['b']);
		expect(toggledKnowledge([], 'a', false)).toEqual([]);
	});
});

describe('the calendar choices', () => {
	it('lists the primary calendar once, first, and the others in the answer’s order', () => {
		expect(calendarOptions([{ id: 'team', name: 'Team' }, { id: 'primary', name: 'Main' }, { id: 'home', name: 'Home' }])).toEqual([
			{ value: 'primary', label: 'Primary calendar' },
			{ value: 'team', label: 'Team' },
			{ value: 'home', label: 'Home' }
		]);
	});

	it('offers the stored appointment length among the fixed ones, in order', () => {
		expect(appointmentOptions(25).map((option) => option.label)).toEqual([
			'5 min', '10 min', '15 min', '20 min', '25 min', '30 min', '45 min', '60 min', '90 min', '120 min', '180 min', '240 min'
		]);
		expect(appointmentOptions(30)).toHaveLength(11);
		expect(appointmentOptions(30)[4]).toEqual({ value: '30', label: '30 min' });
	});
});

describe('readTelephonyResources', () => {
	it('takes a whole answer and drops fields it does not know', () => {
		expect(
			readTelephonyResources({
				knowledge: [{ ...sources[0], fileId: 'x' }],
				calendars: [{ id: 'primary', name: 'Main', color: 'red' }],
				calendarConnected: true,
				calendarError: 'Token expired'
			})
		).toEqual({
			knowledge: [sources[0]],
			calendars: [{ id: 'primary', name: 'Main' }],
			calendarConnected: true,
			calendarError: 'Token expired'
		});
	});

	it.each([
		null,
		[],
		{ knowledge: [], calendars: [] },
		{ knowledge: [{ id: 'a', title: 'A', status: 'ready' }], calendars: [], calendarConnected: false },
		{ knowledge: [], calendars: 'none', calendarConnected: false },
		{ knowledge: [], calendars: [], calendarConnected: true, calendarError: 42 }
	])('refuses %j', (answer) => {
		expect(readTelephonyResources(answer)).toBeNull();
	});
});
