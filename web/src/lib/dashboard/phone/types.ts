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
