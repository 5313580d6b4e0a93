import { describe, expect, it } from 'vitest';
import { defaultPhoneSettings } from './phone.ts';
import { agentColors, removeAgentFromWorkspace, validateWorkspace, type WorkspaceDocument } from './workspace.ts';

function agent(id: string, overrides: Record<string, unknown> = {}) {
	return {
		id,
		name: `Agent ${id}`,
		language: 'Auto-detect',
		voice: 'Female British',
		speed: '1',
		color: 'var(--color-chart-1)',
		shape: 'square',
		emotion: 0,
		notifications: true,
		...overrides
	};
}

function workspace(overrides: Record<string, unknown> = {}): Record<string, unknown> {
	return {
		agents: [
			agent('a1', { instructions: 'Answer politely.', proactivity: 'High', phone: structuredClone(defaultPhoneSettings) }),
			agent('a2', { members: ['a1', 'a1'] })
		],
		messages: {
			a1: [
				{ id: 'm1', role: 'user', text: 'Hello', agentId: 'a1', attachments: ['file-1'] },
				{ id: 'm2', role: 'assistant', text: 'Hi', agentId: '', voice: { key: 'voice/m2', duration: 2.5 } }
			]
		},
		customVoices: [{ id: 'custom:v1', name: 'My voice' }],
		active: 'a1',
		editor: null,
		model: 'Auto',
		permission: 'Ask before actions',
		...overrides
	};
}

/** A workspace whose first agent carries the given fields. */
function withFirstAgent(overrides: Record<string, unknown>) {
	const document = workspace();
	const agents = document.agents as Record<string, unknown>[];
	agents[0] = { ...agents[0], ...overrides };
	return document;
}

describe('validateWorkspace', () => {
	it('round-trips a valid document and leaves its argument alone', () => {
		const document = workspace({ extra: { kept: true } });
		const before = structuredClone(document);
		expect(validateWorkspace(document)).toEqual(before);
		expect(document).toEqual(before);
	});

	it.each([
		['speed "1.25"', { speed: '1.25' }, { speed: '1.1' }],
		['speed "Slow"', { speed: 'Slow' }, { speed: '0.9' }],
		['voice "Male Filipino"', { voice: 'Male Filipino' }, { voice: 'Male Indian' }],
		['voice "Female Canadian"', { voice: 'Female Canadian' }, { voice: 'Female American' }],
		['an unmapped voice of 300 characters', { voice: 'v'.repeat(300) }, { voice: 'v'.repeat(300) }],
		['a custom voice id', { voice: 'custom:v1' }, { voice: 'custom:v1' }]
	])('upgrades %s', (_name, stored, expected) => {
		const agents = validateWorkspace(withFirstAgent(stored))!.agents;
		expect(agents[0]).toMatchObject(expected);
	});

	it('drops the retired label, description and phone holdMusic', () => {
		const phone = { ...structuredClone(defaultPhoneSettings), holdMusic: 'Default' };
		const agents = validateWorkspace(withFirstAgent({ label: 'Front desk', description: 'Old', phone }))!.agents;
		expect(agents[0]).not.toHaveProperty('label');
		expect(agents[0]).not.toHaveProperty('description');
		expect(agents[0].phone).toEqual(defaultPhoneSettings);
	});

	it.each([
		['emotion 15', { emotion: 15 }, true],
		['emotion 16', { emotion: 16 }, false],
		['emotion 1.5', { emotion: 1.5 }, false],
		['emotion -1', { emotion: -1 }, false],
		['speed "2"', { speed: '2' }, false],
		['speed as a number', { speed: 1 }, false],
		['a plain hex colour', { color: '#ff0000' }, false],
		['every palette colour', { color: agentColors[5].value }, true],
		['an unknown shape', { shape: 'circle' }, false],
		['instructions of 15002 characters', { instructions: 'i'.repeat(15002) }, true],
		['instructions of 15003 characters', { instructions: 'i'.repeat(15003) }, false],
		['a name of 60 characters', { name: 'n'.repeat(60) }, true],
		['a name of 61 characters', { name: 'n'.repeat(61) }, false],
		['an empty id', { id: '' }, false],
		['a language of 101 characters', { language: 'l'.repeat(101) }, false],
		['a voice of 301 characters', { voice: 'v'.repeat(301) }, false],
		['notifications as text', { notifications: 'yes' }, false],
		['proactivity "Chill"', { proactivity: 'Chill' }, true],
		['proactivity "Max"', { proactivity: 'Max' }, false],
		['phone holdMusic "Jazz"', { phone: { ...defaultPhoneSettings, holdMusic: 'Jazz' } }, false],
		['phone with an unnormalised number', { phone: { ...defaultPhoneSettings, businessNumber: '+1 202 555 0123' } }, false],
		['members naming itself', { members: ['a1'] }, false],
		['members naming no agent', { members: ['a9'] }, false],
		['members as text', { members: 'a2' }, false]
	])('an agent with %s -> %s', (_name, overrides, valid) => {
		expect(validateWorkspace(withFirstAgent(overrides)) !== null).toBe(valid);
	});

	it.each([
		['no agents and an empty active', { agents: [], messages: {}, active: '' }, true],
		['no agents and another active', { agents: [], messages: {}, active: 'a1' }, false],
		['agents and an empty active', { active: '' }, false],
		['an active agent that does not exist', { active: 'a9' }, false],
		['editor on an agent', { editor: 'a2' }, true],
		['editor on no agent', { editor: 'a9' }, false],
		['editor missing', { editor: undefined }, false],
		['two agents with one id', { agents: [agent('a1'), agent('a1')] }, false],
		['200 agents', { agents: Array.from({ length: 200 }, (_, i) => agent(i ? `x${i}` : 'a1')) }, true],
		['201 agents', { agents: Array.from({ length: 201 }, (_, i) => agent(i ? `x${i}` : 'a1')) }, false],
		['a missing agent entry', { agents: [agent('a1'), null] }, false],
		['a hole in the agent list', { agents: Object.assign([agent('a1')], { length: 2 }) }, false],
		['messages keyed by no agent', { messages: { a9: [] } }, false],
		['messages as a list', { messages: [] }, false],
		['messages missing', { messages: undefined }, false],
		['a message with an unknown role', { messages: { a1: [{ id: 'm', role: 'system', text: '' }] } }, false],
		['a message naming no agent', { messages: { a1: [{ id: 'm', role: 'user', text: '', agentId: 'a9' }] } }, false],
		['two messages with one id', { messages: { a1: [{ id: 'm', role: 'user', text: '' }, { id: 'm', role: 'assistant', text: '' }] } }, false],
		['one id in two lists', { messages: { a1: [{ id: 'm', role: 'user', text: '' }], a2: [{ id: 'm', role: 'user', text: '' }] } }, true],
		['2000 messages', { messages: { a1: Array.from({ length: 2000 }, (_, i) => ({ id: `m${i}`, role: 'user', text: '' })) } }, true],
		['2001 messages', { messages: { a1: Array.from({ length: 2001 }, (_, i) => ({ id: `m${i}`, role: 'user', text: '' })) } }, false],
		['a text of 100001 characters', { messages: { a1: [{ id: 'm', role: 'user', text: 't'.repeat(100001) }] } }, false],
		['a voice with a negative duration', { messages: { a1: [{ id: 'm', role: 'user', text: '', voice: { key: 'k', duration: -1 } }] } }, false],
		['a voice with an infinite duration', { messages: { a1: [{ id: 'm', role: 'user', text: '', voice: { key: 'k', duration: Infinity } }] } }, false],
		['101 attachments', { messages: { a1: [{ id: 'm', role: 'user', text: '', attachments: Array(101).fill('f') }] } }, false],
		['an attachment that is not text', { messages: { a1: [{ id: 'm', role: 'user', text: '', attachments: [7] }] } }, false],
		['no custom voices', { customVoices: undefined }, true],
		['custom voices as null', { customVoices: null }, false],
		['a custom voice id without the prefix', { customVoices: [{ id: 'v1', name: 'Mine' }] }, false],
		['a blank custom voice name', { customVoices: [{ id: 'custom:v1', name: ' ' }] }, false],
		['two custom voices with one id', { customVoices: [{ id: 'custom:v', name: 'A' }, { id: 'custom:v', name: 'B' }] }, false],
		['51 custom voices', { customVoices: Array.from({ length: 51 }, (_, i) => ({ id: `custom:${i}`, name: 'V' })) }, false],
		['a blank model', { model: '   ' }, false],
		['a model of 101 characters', { model: 'm'.repeat(101) }, false],
		['an unknown permission', { permission: 'Ask sometimes' }, false]
	])('%s -> %s', (_name, overrides, valid) => {
		expect(validateWorkspace(workspace(overrides)) !== null).toBe(valid);
	});

	it.each([null, undefined, 'workspace', 7, [], [workspace()], { agents: 'none' }])('answers null for %j without throwing', (value) => {
		expect(validateWorkspace(value)).toBeNull();
	});

	it('answers null for agents whose fields are of the wrong kinds', () => {
		for (const value of [1, 'x', [], {}, { id: {} }, { ...agent('a1'), emotion: '3' }]) {
			expect(validateWorkspace(workspace({ agents: [value], messages: {}, active: 'a1' }))).toBeNull();
		}
	});
});

describe('removeAgentFromWorkspace', () => {
	function group(): WorkspaceDocument {
		return validateWorkspace({
			agents: [agent('front'), agent('sales', { members: ['front', 'back'] }), agent('back', { members: ['front'] })],
			messages: {
				front: [{ id: 'm1', role: 'user', text: 'x' }],
				sales: [{ id: 'm2', role: 'assistant', text: 'handed over', agentId: 'front' }]
			},
			active: 'front',
			editor: 'front',
			model: 'Auto',
			permission: 'Read only'
		})!;
	}

	it('drops the deleted agent from every group, so the workspace stays readable', () => {
		const before = group();
		const after = removeAgentFromWorkspace(before, 'front');
		expect(validateWorkspace(after)).toEqual(after);
		expect(after.agents.map((a) => [a.id, a.members])).toEqual([
			['sales', ['back']],
			['back', []]
		]);
		expect(after.messages).toEqual({ sales: [{ id: 'm2', role: 'assistant', text: 'handed over' }] });
		expect(after).toMatchObject({ active: 'sales', editor: null, model: 'Auto', permission: 'Read only' });
		expect(before).toEqual(group());
	});

	it('leaves an empty workspace valid after the last agent goes', () => {
		const only = validateWorkspace(workspace({ agents: [agent('a1')], messages: {}, customVoices: [] }))!;
		const after = removeAgentFromWorkspace(only, 'a1');
		expect(after).toMatchObject({ agents: [], active: '', messages: {} });
		expect(validateWorkspace(after)).not.toBeNull();
	});

	it('keeps an editor open on another agent', () => {
		const document = { ...group(), editor: 'back' };
		expect(removeAgentFromWorkspace(document, 'front').editor).toBe('back');
	});
});
