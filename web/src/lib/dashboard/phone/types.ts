// The phone connection as the telephony service reports it, and the rule of which phone
// sub-forms show: always from the saved record, never from unsaved edits.
import type { PhoneSettings } from '$lib/data/phone';

export interface PhoneConnection {
	status: string;
	/** The internal routing number (E.164), absent until one is assigned. */
	routingNumber?: string;
}

export interface TelephonyMigration {
	status: string;
}

export interface TelephonyStatus {
	connection?: PhoneConnection | null;
	numberLocked?: boolean;
	migration?: TelephonyMigration;
}

export type CallerIdStatus = 'unverified' | 'pending' | 'uncertain' | 'verified';

export const connectionStatusLabels: Readonly<Record<string, string>> = Object.freeze({
	draft: 'Not connected',
	provisioning: 'Preparing connection',
	'awaiting-forwarding': 'Set up forwarding',
	testing: 'Test in progress',
	ready: 'Ready',
	paused: 'Paused',
	'repair-needed': 'Needs attention',
	closing: 'Closing connection'
});

function isRecord(value: unknown): value is Record<string, unknown> {
	return typeof value === 'object' && value !== null && !Array.isArray(value);
}

/** The parts of a status answer the panel takes; null when the answer is no status. */
export function readTelephonyStatus(
	value: unknown
): { connection: PhoneConnection | null; numberLocked: boolean; migration: TelephonyMigration | null } | null {
	if (!isRecord(value)) return null;
	const { connection, numberLocked, migration } = value;
	const known =
		isRecord(connection) && typeof connection.status === 'string'
			? {
					status: connection.status,
					...(typeof connection.routingNumber === 'string' && { routingNumber: connection.routingNumber })
				}
			: null;
	return {
		connection: known,
		numberLocked: typeof numberLocked === 'boolean' ? numberLocked : known !== null,
		migration: isRecord(migration) && typeof migration.status === 'string' ? { status: migration.status } : null
	};
}

export interface PhoneSubForms {
	portingDetails: boolean;
	businessCallerId: boolean;
	incomingCallSetup: boolean;
	outboundCallForm: boolean;
	followUps: boolean;
	/** The value beside "Phone connection". */
	summary: string;
}

/** Which sub-forms the saved record, the connection and the verified caller ID call for. */
export function phoneSubForms(
	saved: PhoneSettings | null,
	connection: PhoneConnection | null,
	verifiedNumber: string
): PhoneSubForms {
	const number = saved?.businessNumber ?? '';
	const verified = number !== '' && verifiedNumber === number;
	const forwarding = saved?.method === 'forwarding';
	let summary = 'Not connected';
	if (connection) summary = Object.hasOwn(connectionStatusLabels, connection.status) ? connectionStatusLabels[connection.status] : '';
	else if (verified) summary = 'Caller ID verified';
	return {
		portingDetails: saved?.method === 'porting' && number !== '',
		businessCallerId: forwarding && number !== '',
		incomingCallSetup: forwarding,
		outboundCallForm: number !== '' && (forwarding ? verified : connection?.status === 'ready'),
		followUps: saved !== null,
		summary
	};
}

/** One routing number a quote offers; the charges are shown as the service sends them. */
export interface RoutingOffer {
	id?: string;
	currency?: unknown;
	upfront?: unknown;
	monthly?: unknown;
}

/** The offers of a quote answer, in the service's order (an answer without offers has none). */
export function readOffers(value: unknown): RoutingOffer[] {
	const offers = isRecord(value) ? value.offers : undefined;
	return Array.isArray(offers) ? offers.filter(isRecord) : [];
}

/** A call that reached the agent during a connection test. */
export interface ConnectionTestCall {
	id: string;
	externalNumber: string;
	/** ISO 8601. */
	startedAt: string;
}

/** The calls of a connection-test answer; null when the answer carries no list. */
export function readTestCalls(value: unknown): ConnectionTestCall[] | null {
	const calls = isRecord(value) ? value.calls : undefined;
	if (!Array.isArray(calls)) return null;
	return calls
		.filter((call): call is Record<string, unknown> => isRecord(call) && typeof call.id === 'string')
		.map((call) => ({
			id: call.id as string,
			externalNumber: typeof call.externalNumber === 'string' ? call.externalNumber : '',
			startedAt: typeof call.startedAt === 'string' ? call.startedAt : ''
		}));
}

const callerIdStatuses: readonly string[] = ['unverified', 'pending', 'uncertain', 'verified'];

/** The caller-ID status of an identity answer; null when it carries none of the known ones. */
export function readCallerIdStatus(value: unknown): CallerIdStatus | null {
	const status = isRecord(value) ? value.status : undefined;
	return typeof status === 'string' && callerIdStatuses.includes(status) ? (status as CallerIdStatus) : null;
}
