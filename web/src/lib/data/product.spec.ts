import { describe, expect, it } from 'vitest';
import { defaultPreferences, validatePreferences, validateProductDocument } from './product.ts';

const requiredPreferences = {
	transfer: 'Take a message',
	urgentOnly: false,
	blockSpam: true,
	quietHours: true,
	quietStart: '21:30',
	quietEnd: '06:00',
	instructions: '',
	timezone: 'Asia/Jakarta'
};

const account = { name: 'Ana', email: 'ana@example.test', phone: '', alternatePhone: '', forwardingPhone: '', carrier: 'Acme' };

function product(overrides: Record<string, unknown> = {}): Record<string, unknown> {
	return {
		version: 2,
		calls: [
			{ id: 'c1', name: 'Dentist', phone: '+12025550123', goal: 'Book', status: 'Completed', durationSeconds: 0, agentId: 'a1' },
			{ id: 'c2', name: 'Shop', phone: '+12025550124', goal: 'Ask', status: 'Calling' }
		],
		tasks: [{ id: 't1', text: 'Call back', done: false, due: '2025-03-04' }],
		connections: { Phone: 'Connected', Calendar: 'Disconnected' },
		permission: 'Ask each time',
		connectorPermissions: { Gmail: 'Never' },
		incoming: 'Answer all calls',
		notifications: false,
		memories: true,
		preferences: { ...requiredPreferences, ...structuredClone(defaultPreferences), account },
		...overrides
	};
}

describe('validatePreferences', () => {
	it('fills every default in for the required fields alone', () => {
		expect(validatePreferences(requiredPreferences)).toEqual({ ...defaultPreferences, ...requiredPreferences });
		expect(Object.keys(validatePreferences(requiredPreferences)!)).toEqual(Object.keys(defaultPreferences));
	});

	it('keeps unknown fields, fills the account and drops holdMusic', () => {
		expect(validatePreferences({ ...requiredPreferences, holdMusic: 'None', theme: 'dark' })).toEqual({
			...defaultPreferences,
			...requiredPreferences,
			theme: 'dark'
		});
	});

	it.each([
		['an account without carrier', { account: { ...account, carrier: undefined } }, false],
		['an account field of 320 characters', { account: { ...account, name: 'n'.repeat(320) } }, true],
		['an account field of 321 characters', { account: { ...account, email: 'e'.repeat(321) } }, false],
		['an account that is a list', { account: [] }, false],
		['instructions of 5000 characters', { instructions: 'i'.repeat(5000) }, true],
		['instructions of 5001 characters', { instructions: 'i'.repeat(5001) }, false],
		['a quiet start of 24:00', { quietStart: '24:00' }, false],
		['a quiet start of 7:00', { quietStart: '7:00' }, false],
		['a missing quiet end', { quietEnd: undefined }, false],
		['an unknown transfer', { transfer: 'Hang up' }, false],
		['urgentOnly missing', { urgentOnly: undefined }, false],
		['recordCalls as text', { recordCalls: 'no' }, false],
		['holdMusic "Jazz"', { holdMusic: 'Jazz' }, false],
		['backgroundAudio "office"', { backgroundAudio: 'office' }, true],
		['backgroundAudio "Cafe"', { backgroundAudio: 'Cafe' }, false],
		['an unknown time zone', { timezone: 'Moon/Base' }, false]
	])('%s -> %s', (_name, overrides, valid) => {
		expect(validatePreferences({ ...requiredPreferences, ...overrides }) !== null).toBe(valid);
	});

	it('does not share the default account', () => {
		const preferences = validatePreferences(requiredPreferences)!;
		preferences.account.name = 'Changed';
		expect(defaultPreferences.account.name).toBe('');
	});
});

describe('validateProductDocument', () => {
	it('round-trips a document and reads a stored "Calling" as "Interrupted"', () => {
		const document = product();
		const before = structuredClone(document);
		const validated = validateProductDocument(document)!;
		const [completed, calling] = before.calls as object[];
		expect(validated).toEqual({ ...before, calls: [completed, { ...calling, status: 'Interrupted' }] });
		expect(document).toEqual(before);
	});

	it('keeps "Calling" with the interrupt switch off', () => {
		expect(validateProductDocument(product(), false)!.calls[1].status).toBe('Calling');
	});

	it('answers a document without preferences without them', () => {
		expect(validateProductDocument(product({ preferences: undefined }))).not.toHaveProperty('preferences');
	});

	it('completes stored preferences', () => {
		expect(validateProductDocument(product({ preferences: requiredPreferences }))!.preferences).toEqual({
			...defaultPreferences,
			...requiredPreferences
		});
	});

	it.each([
		['a duration of -1', { calls: [{ id: 'c', name: '', phone: '', goal: '', status: 'Missed', durationSeconds: -1 }] }, false],
		['an infinite duration', { calls: [{ id: 'c', name: '', phone: '', goal: '', status: 'Missed', durationSeconds: Infinity }] }, false],
		['no duration', { calls: [{ id: 'c', name: '', phone: '', goal: '', status: 'Missed' }] }, true],
		['an unknown call status', { calls: [{ id: 'c', name: '', phone: '', goal: '', status: 'Ringing' }] }, false],
		['a call without a goal', { calls: [{ id: 'c', name: '', phone: '', status: 'Missed' }] }, false],
		['a call summary that is not text', { calls: [{ id: 'c', name: '', phone: '', goal: '', status: 'Missed', summary: 1 }] }, false],
		['two calls with one id', { calls: [{ id: 'c', name: '', phone: '', goal: '', status: 'Missed' }, { id: 'c', name: '', phone: '', goal: '', status: 'Failed' }] }, false],
		['a missing call entry', { calls: [null] }, false],
		['a task with done as text', { tasks: [{ id: 't', text: '', done: 'no' }] }, false],
		['two tasks with one id', { tasks: [{ id: 't', text: '', done: true }, { id: 't', text: '', done: false }] }, false],
		['calls missing', { calls: undefined }, false],
		['a connection "Pending"', { connections: { Phone: 'Pending' } }, false],
		['empty connections', { connections: {} }, true],
		['connections missing', { connections: undefined }, false],
		['an unknown permission', { permission: 'Sometimes' }, false],
		['a connector permission "Maybe"', { connectorPermissions: { Gmail: 'Maybe' } }, false],
		['invalid preferences', { preferences: { ...requiredPreferences, quietStart: '25:00' } }, false],
		['an unknown incoming choice', { incoming: 'Answer some calls' }, false],
		['notifications as text', { notifications: 'off' }, false],
		['memories as a number', { memories: 0 }, false],
		['a version that is not a number', { version: 'two' }, true]
	])('%s -> %s', (_name, overrides, valid) => {
		expect(validateProductDocument(product(overrides)) !== null).toBe(valid);
	});

	it.each([null, undefined, 'product', 3, [], [product()]])('answers null for %j without throwing', (value) => {
		expect(validateProductDocument(value)).toBeNull();
		expect(validatePreferences(value)).toBeNull();
	});
});
