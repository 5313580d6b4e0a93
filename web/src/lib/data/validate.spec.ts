// Properties every validator must keep, checked over damaged copies of valid
// documents: never throw, and answer a document that validates to itself.
import { describe, expect, it } from 'vitest';
import { defaultPhoneSettings } from './phone.ts';
import { defaultContactRule } from './records.ts';
import {
	isValidPhoneSettings,
	mergePhoneSettings,
	validateContacts,
	validateMemories,
	validatePreferences,
	validateProductDocument,
	validateRecurringTasks,
	validateWorkspace
} from './validate.ts';

const phone = { ...structuredClone(defaultPhoneSettings), businessNumber: '+12025550123', holdMusic: 'None' };

const fixtures: [string, (value: unknown) => unknown, unknown][] = [
	[
		'workspace',
		validateWorkspace,
		{
			agents: [
				{ id: 'a1', name: 'A', language: 'Auto-detect', voice: 'Male Filipino', speed: '1.25', color: 'var(--color-chart-2)', shape: 'egg', emotion: 3, notifications: false, label: 'old', phone },
				{ id: 'a2', name: 'B', language: 'English', voice: 'custom:v', speed: '1', color: 'var(--color-chart-7)', shape: 'star', emotion: 0, notifications: true, members: ['a1'] }
			],
			messages: { a1: [{ id: 'm1', role: 'user', text: 'hi', agentId: 'a2', voice: { key: 'k', duration: 1 }, attachments: ['f'] }] },
			customVoices: [{ id: 'custom:v', name: 'Mine' }],
			active: 'a2',
			editor: 'a1',
			model: 'Auto',
			permission: 'Bypass all'
		}
	],
	[
		'product',
		validateProductDocument,
		{
			version: 2,
			calls: [{ id: 'c1', name: 'N', phone: 'P', goal: 'G', status: 'Calling', durationSeconds: 5 }],
			tasks: [{ id: 't1', text: 'T', done: true }],
			connections: { Phone: 'Connected' },
			permission: 'Never',
			preferences: { transfer: 'Connect directly', urgentOnly: true, blockSpam: false, quietHours: false, quietStart: '22:00', quietEnd: '07:00', instructions: '', timezone: 'UTC', holdMusic: 'Default' }
		}
	],
	[
		'contacts',
		validateContacts,
		[
			{ id: 'c1', name: 'Ana', phone: '+1 202 555 0123', rule: { ...defaultContactRule('Front desk', 'UTC'), recording: 'Record', transfer: 'c2' } },
			{ id: 'c2', name: 'Bo', phone: '020 7946 0123', rule: defaultContactRule('Front desk', 'Europe/London') }
		]
	],
	[
		'memories',
		validateMemories,
		[
			{ id: 'k1', agentId: 'a1', kind: 'Text', title: 'T', content: 'C' },
			{ id: 'k2', agentId: 'a1', kind: 'File', title: 'F', content: '', fileId: 'f1', shareWithCalls: false }
		]
	],
	['recurring', validateRecurringTasks, [{ id: 'r1', agentId: 'a1', title: 'T', instructions: 'I', schedule: 'S' }]],
	['phone change', (value) => mergePhoneSettings(phone, value), { businessNumber: '+44 20 7946 0123', calendarAccess: false }]
];

/** A small seeded generator, so a failure can be replayed. */
function random(seed: number) {
	return () => {
		seed = (seed * 1103515245 + 12345) % 2147483648;
		return seed / 2147483648;
	};
}

const garbage: unknown[] = [null, undefined, 0, -1, 1.5, NaN, Infinity, '', ' ', 'x'.repeat(1001), true, [], {}, [null], Object.assign([], { length: 3 }), { id: {} }, '__proto__'];

/** A copy of the value with one entry, chosen at random, replaced or removed. */
function damage(value: unknown, next: () => number): unknown {
	const copy = structuredClone(value);
	let target: unknown = copy;
	let parent: Record<string, unknown> | null = null;
	let key = '';
	while (typeof target === 'object' && target !== null && Object.keys(target).length > 0) {
		const keys = Object.keys(target);
		parent = target as Record<string, unknown>;
		key = keys[Math.floor(next() * keys.length)];
		target = parent[key];
		if (next() < 0.35) break;
	}
	if (!parent) return garbage[Math.floor(next() * garbage.length)];
	if (next() < 0.2) delete parent[key];
	else parent[key] = garbage[Math.floor(next() * garbage.length)];
	return copy;
}

describe.each(fixtures)('%s', (_name, validate, fixture) => {
	it('accepts its fixture, and its answer validates to itself', () => {
		const answer = validate(fixture);
		expect(answer).not.toBeNull();
		if (_name !== 'phone change') expect(validate(answer)).toEqual(answer);
	});

	it('never throws for damaged copies, and whatever it accepts validates to itself', () => {
		const next = random(7);
		for (let round = 0; round < 400; round++) {
			const damaged = damage(fixture, next);
			const before = structuredClone(damaged);
			const answer = validate(damaged);
			expect(damaged).toEqual(before);
			if (answer !== null && _name !== 'phone change') expect(validate(answer)).toEqual(answer);
			if (answer !== null && _name === 'phone change') expect(isValidPhoneSettings(answer)).toBe(true);
		}
	});
});

it('validatePreferences never throws for garbage', () => {
	for (const value of garbage) expect(() => validatePreferences(value)).not.toThrow();
});
