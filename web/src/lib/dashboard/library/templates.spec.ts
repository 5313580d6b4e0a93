import { describe, expect, it } from 'vitest';
import { defaultAgentColor, maxInstructionsLength, validateWorkspace } from '$lib/data/workspace';
import { workspace } from '../testing/fixtures';
import {
	assistantTemplates,
	draftAgentFromTemplate,
	instructionsWithMessage,
	matchingTemplates,
	newAgentRecord
} from './templates';

const byId = (id: string) => assistantTemplates.find((template) => template.id === id)!;

describe('template search', () => {
	it.each([
		{ search: 'care', names: ['Receptionist', 'Follow-up assistant'] },
		{ search: 'APPOINT', names: ['Appointment scheduler'] },
		{ search: '   ', names: ['Receptionist', 'Appointment scheduler', 'Lead qualifier', 'Follow-up assistant'] },
		{ search: '  sales ', names: ['Lead qualifier'] },
		// The summary counts too, and the words meet across the blank between the fields.
		{ search: 'next appointment', names: ['Appointment scheduler'] },
		{ search: 'qualifier sales', names: ['Lead qualifier'] },
		{ search: 'plumbing', names: [] }
	])('"$search"', ({ search, names }) => {
		expect(matchingTemplates(search).map((template) => template.name)).toEqual(names);
	});
});

describe('a message added to the instructions', () => {
	it('follows an empty line, trimmed', () => {
		expect(instructionsWithMessage('Greet callers.', '  Mention the parking.  ')).toBe('Greet callers.\n\nMention the parking.');
	});

	it('may bring the instructions to exactly the limit, not one character over', () => {
		const instructions = 'a'.repeat(14990);
		expect(instructionsWithMessage(instructions, 'x'.repeat(10))).toHaveLength(maxInstructionsLength);
		expect(instructionsWithMessage(instructions, 'x'.repeat(11))).toBeNull();
		// Blanks around the message do not count.
		expect(instructionsWithMessage(instructions, ` ${'x'.repeat(10)} `)).toHaveLength(maxInstructionsLength);
	});
});

describe('agents from templates', () => {
	it('prepares an agent with the template’s id, name, instructions and voice, keys in order', () => {
		const draft = draftAgentFromTemplate(byId('lead-qualifier'));
		expect(Object.keys(draft)).toEqual([
			'id',
			'name',
			'instructions',
			'color',
			'shape',
			'emotion',
			'language',
			'voice',
			'speed',
			'notifications',
			'proactivity'
		]);
		expect(draft).toMatchObject({ id: 'lead-qualifier', name: 'Lead qualifier', voice: 'Male British', color: defaultAgentColor });
		expect(draft.instructions).toBe(byId('lead-qualifier').instructions);
	});

	it('creates a record with a fresh UUID, the trimmed name and the template’s choices', () => {
		const record = newAgentRecord('  Sales line  ', draftAgentFromTemplate(byId('lead-qualifier')))!;
		expect(Object.keys(record)).toEqual([
			'id',
			'name',
			'instructions',
			'language',
			'voice',
			'color',
			'shape',
			'emotion',
			'speed',
			'notifications',
			'proactivity'
		]);
		expect(record.id).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
		expect(record.id).not.toBe('lead-qualifier');
		expect(record).toMatchObject({
			name: 'Sales line',
			language: 'Auto-detect',
			voice: 'Male British',
			shape: 'square',
			speed: '1',
			emotion: 0,
			notifications: true,
			proactivity: 'Standard'
		});
		// The new agent is one the workspace document accepts.
		expect(validateWorkspace(workspace([record]))?.agents[0]).toEqual(record);
	});

	it('creates a record with the defaults without a template', () => {
		expect(newAgentRecord('Night Shift', null, 'id-1')).toEqual({
			id: 'id-1',
			name: 'Night Shift',
			instructions: '',
			language: 'Auto-detect',
			voice: 'Female American',
			color: defaultAgentColor,
			shape: 'square',
			emotion: 0,
			speed: '1',
			notifications: true,
			proactivity: 'Standard'
		});
	});

	it.each([
		{ label: 'empty', name: '', ok: false },
		{ label: 'blanks', name: '   ', ok: false },
		{ label: '60 characters between blanks', name: ` ${'n'.repeat(60)} `, ok: true },
		{ label: '61 characters', name: 'n'.repeat(61), ok: false }
	])('a name of $label is accepted: $ok', ({ name, ok }) => {
		expect(newAgentRecord(name, null) !== null).toBe(ok);
	});
});

describe('the built-in templates', () => {
	it('never ask the agent to hide that it is an AI, and let it say so when asked', () => {
		const hiding = /without (mentioning|disclosing)|like a (natural )?human|pretend|conceal|hide|never (say|admit|reveal)/i;
		for (const template of assistantTemplates) {
			expect(template.instructions, template.id).not.toMatch(hiding);
		}
		for (const id of ['receptionist', 'lead-qualifier', 'follow-up']) {
			expect(byId(id).instructions).toContain('If asked, say that you are an AI assistant.');
		}
	});

	it('are agents the workspace accepts', () => {
		const agents = assistantTemplates.map((template) => newAgentRecord(template.name, draftAgentFromTemplate(template))!);
		expect(validateWorkspace(workspace(agents))?.agents).toEqual(agents);
	});
});
