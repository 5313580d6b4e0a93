import { describe, expect, it } from 'vitest';
import { defaultPhoneSettings, type PhoneSettings } from '$lib/data/phone';
import { phoneSubForms, readCallerIdStatus, readOffers, readTelephonyStatus, readTestCalls, type PhoneConnection } from './types';

function saved(fields: Partial<PhoneSettings>): PhoneSettings {
	return { ...structuredClone(defaultPhoneSettings), ...fields } as PhoneSettings;
}

const number = '+12025550143';
const none = { portingDetails: false, businessCallerId: false, incomingCallSetup: false, outboundCallForm: false, followUps: false };

describe('the phone sub-forms and the connection summary', () => {
	it.each([
		{ name: 'no saved record', record: null, connection: null, verified: '', forms: none, summary: 'Not connected' },
		{
			name: 'forwarding without a number',
			record: saved({}),
			connection: null,
			verified: '',
			forms: { ...none, incomingCallSetup: true, followUps: true },
			summary: 'Not connected'
		},
		{
			name: 'forwarding with an unverified number',
			record: saved({ businessNumber: number }),
			connection: null,
			verified: '',
			forms: { ...none, businessCallerId: true, incomingCallSetup: true, followUps: true },
			summary: 'Not connected'
		},
		{
			name: 'forwarding with the number’s caller ID verified',
			record: saved({ businessNumber: number }),
			connection: null,
			verified: number,
			forms: { ...none, businessCallerId: true, incomingCallSetup: true, outboundCallForm: true, followUps: true },
			summary: 'Caller ID verified'
		},
		{
			name: 'a verified caller ID of another number',
			record: saved({ businessNumber: number }),
			connection: null,
			verified: '+12025550100',
			forms: { ...none, businessCallerId: true, incomingCallSetup: true, followUps: true },
			summary: 'Not connected'
		},
		{
			name: 'forwarding with a connection: its status wins over the caller ID',
			record: saved({ businessNumber: number }),
			connection: { status: 'awaiting-forwarding' },
			verified: number,
			forms: { ...none, businessCallerId: true, incomingCallSetup: true, outboundCallForm: true, followUps: true },
			summary: 'Set up forwarding'
		},
		{
			name: 'porting, not ready yet',
			record: saved({ businessNumber: number, method: 'porting' }),
			connection: { status: 'provisioning' },
			verified: number,
			forms: { ...none, portingDetails: true, followUps: true },
			summary: 'Preparing connection'
		},
		{
			name: 'porting, ready',
			record: saved({ businessNumber: number, method: 'porting' }),
			connection: { status: 'ready' },
			verified: '',
			forms: { ...none, portingDetails: true, outboundCallForm: true, followUps: true },
			summary: 'Ready'
		},
		{
			name: 'porting without a number',
			record: saved({ method: 'porting' }),
			connection: { status: 'ready' },
			verified: '',
			forms: { ...none, followUps: true },
			summary: 'Ready'
		},
		{
			name: 'a status the panel does not know',
			record: saved({}),
			connection: { status: 'migrating' },
			verified: '',
			forms: { ...none, incomingCallSetup: true, followUps: true },
			summary: ''
		}
	] as { name: string; record: PhoneSettings | null; connection: PhoneConnection | null; verified: string; forms: typeof none; summary: string }[])(
		'$name',
		({ record, connection, verified, forms, summary }) => {
			expect(phoneSubForms(record, connection, verified)).toEqual({ ...forms, summary });
		}
	);
});

describe('readTelephonyStatus', () => {
	it.each([
		{ answer: {}, status: { connection: null, numberLocked: false, migration: null } },
		{ answer: { connection: null, numberLocked: true }, status: { connection: null, numberLocked: true, migration: null } },
		// Without numberLocked the number is locked exactly when a connection exists.
		{ answer: { connection: { status: 'ready' } }, status: { connection: { status: 'ready' }, numberLocked: true, migration: null } },
		{
			answer: { connection: { status: 'testing', routingNumber: '+12025550100' }, numberLocked: false },
			status: { connection: { status: 'testing', routingNumber: '+12025550100' }, numberLocked: false, migration: null }
		},
		{
			answer: { connection: { status: 7 }, migration: { status: 'assignment-required', at: 'now' } },
			status: { connection: null, numberLocked: false, migration: { status: 'assignment-required' } }
		}
	])('$answer', ({ answer, status }) => {
		expect(readTelephonyStatus(answer)).toEqual(status);
	});

	it.each([null, [], 'ready'])('refuses %j', (answer) => expect(readTelephonyStatus(answer)).toBeNull());
});

describe('the readers of the forwarding answers', () => {
	it.each([
		[{ status: 'verified' }, 'verified'],
		[{ status: 'uncertain' }, 'uncertain'],
		[{ status: 'revoked' }, null],
		[{ status: 1 }, null],
		[null, null],
		['verified', null]
	])('reads the caller-ID status of %j as %j', (answer, expected) => {
		expect(readCallerIdStatus(answer)).toBe(expected);
	});

	it('takes the test calls that have an id, and no list from an answer without one', () => {
		expect(readTestCalls({ calls: [{ id: 'c1', externalNumber: '+12025550177', startedAt: '2026-03-02T10:01:00Z' }, { externalNumber: 'x' }, 'c2'] })).toEqual([
			{ id: 'c1', externalNumber: '+12025550177', startedAt: '2026-03-02T10:01:00Z' }
		]);
		expect(readTestCalls({ calls: [{ id: 'c3' }] })).toEqual([{ id: 'c3', externalNumber: '', startedAt: '' }]);
		expect(readTestCalls({})).toBeNull();
		expect(readOffers({ offers: 'none' })).toEqual([]);
	});
});
