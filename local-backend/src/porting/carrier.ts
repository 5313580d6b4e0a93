// The receiving carrier as the stand-in plays it: which numbers it takes, the provider record
// it keeps for an order (draft, requirements, carrier actions, submission), and what each
// request of the owner does to that record. Everything here is pure; the routes store it.
import { randomBytes, randomUUID } from 'node:crypto';
import { HttpError } from '../http.ts';
import { countryOfNumber } from '../phone-connection/store.ts';

export interface PortabilityResult {
	eligible: boolean;
	country: string;
	lineType: string;
	reason?: string;
}

export type ProviderSync = 'busy' | 'creating' | 'uncertain' | 'ready';

export interface StoredRequirement {
	id: string;
	name: string;
	description: string;
	acceptableValues: string[];
	fieldType: 'document' | 'textual';
	status: string;
	hasValue: boolean;
	/** A bill from the current carrier: what "Recent bill" answers. */
	bill?: boolean;
	/** The value sent, sealed; never shown. */
	value?: string;
	documentId?: string;
}

export interface CarrierAction {
	id: string;
	type: string;
	status: string;
	url?: string;
}

export interface ProviderRecord {
	sync: ProviderSync;
	notice?: string;
	status?: string;
	scheduledAt?: string;
	supportReference?: string;
	prepared: boolean;
	country: string;
	lineType: string;
	requirements: StoredRequirement[];
	actions: CarrierAction[];
	/** Documents handed to the carrier, by the purpose they were sent for. */
	sent: { documentId: string; purpose: string }[];
	authorizationSent: boolean;
}

const usTollFreeAreas = new Set(['800', '833', '844', '855', '866', '877', '888']);

/** What the carrier says of porting a number (E.164) to it. */
export function judgeNumber(number: string): PortabilityResult {
	const country = countryOfNumber(number);
	if (country === 'US') return { eligible: true, country, lineType: usTollFreeAreas.has(number.slice(2, 5)) ? 'toll-free' : 'local' };
	if (country === 'GB') {
		const rest = number.slice(3);
		const lineType = rest.startsWith('7') ? 'mobile' : rest.startsWith('80') ? 'toll-free' : /^[123]/.test(rest) ? 'geographic' : 'non-geographic';
		return { eligible: true, country, lineType };
	}
	return {
		eligible: false,
		country: country ?? '',
		lineType: 'unknown',
		reason: 'Only US and UK numbers can be ported to Tolvaris at the moment.',
	};
}

/** The record the carrier opens once it has found the order's number portable. */
export function newProvider(result: PortabilityResult): ProviderRecord {
	return { sync: 'ready', prepared: false, country: result.country, lineType: result.lineType, requirements: [], actions: [], sent: [], authorizationSent: false };
}

/** What the browser may see of the record: no values, nothing the carrier keeps to itself. */
export function providerView(provider: ProviderRecord) {
	return {
		sync: provider.sync,
		...(provider.notice && { notice: provider.notice }),
		...(provider.status && { status: provider.status }),
		...(provider.scheduledAt && { scheduledAt: provider.scheduledAt }),
		...(provider.supportReference && { supportReference: provider.supportReference }),
		prepared: provider.prepared,
		requirements: provider.requirements.map(({ id, name, description, acceptableValues, fieldType, status, hasValue }) => ({
			id,
			name,
			description,
			acceptableValues,
			fieldType,
			status,
			hasValue,
		})),
		actions: provider.actions.map((action) => ({ ...action })),
	};
}

function requirementId(): string {
	return `req_${randomBytes(8).toString('hex')}`;
}

function requirement(fields: Pick<StoredRequirement, 'name' | 'description' | 'fieldType'> & Partial<StoredRequirement>): StoredRequirement {
	return { id: requirementId(), acceptableValues: [], status: '', hasValue: false, ...fields };
}

/** The carrier's requirements for a number of this country and line type. */
export function requirementsFor(country: string, lineType: string): StoredRequirement[] {
	if (country === 'GB') {
		return [
			requirement({ name: 'Account number', description: 'The account number printed on the current carrier’s bill.', fieldType: 'textual' }),
			requirement({
				name: 'Line arrangement',
				description: 'Whether the number is a single line or part of a multi-line installation.',
				acceptableValues: ['single-line', 'multi-line'],
				fieldType: 'textual',
			}),
			...(lineType === 'mobile'
				? [requirement({ name: 'Porting authorisation code', description: 'The PAC from the current mobile provider; it is valid for 30 days.', fieldType: 'textual' })]
				: []),
			requirement({ name: 'Copy of bill', description: 'A bill from the current carrier dated within the last 3 months.', fieldType: 'document', bill: true }),
		];
	}
	return [
		requirement({ name: 'Account PIN', description: 'The transfer PIN or passcode of the account with the current carrier.', fieldType: 'textual' }),
		requirement({
			name: 'Service type',
			description: 'How the current carrier bills this number.',
			acceptableValues: ['business', 'residential'],
			fieldType: 'textual',
		}),
		requirement({ name: 'Copy of bill', description: 'A bill from the current carrier dated within the last 30 days.', fieldType: 'document', bill: true }),
	];
}

export const pendingSyncs: readonly ProviderSync[] = ['busy', 'creating', 'uncertain'];

/** Order statuses after which the carrier takes no more requests for the order. */
export const closedStatuses = new Set(['ported', 'cancelled']);
const submittedStatuses = new Set(['submitted', 'port-scheduled', 'cancel-requested']);

export interface ActionContext {
	status: string;
	provider: ProviderRecord;
	/** The order's documents: id → media type. */
	documents: Map<string, string>;
	/** The saved passcodes, when they are needed. */
	passcodes: () => { pin: string; pac: string };
	seal: (plain: string) => string;
}

export interface ActionOutcome {
	status: string;
	provider: ProviderRecord;
}

function refuse(status: number, message: string, code: string): never {
	throw new HttpError(status, message, code);
}

function text(value: unknown, name: string): string {
	if (typeof value !== 'string' || value === '') refuse(400, `${name} is required.`, 'INVALID_BODY');
	return value;
}

/**
 * One request of the owner to the carrier, given the checked body. Answers the order's new
 * status and record, or refuses with nothing changed.
 */
export function applyAction(action: string, body: Record<string, unknown>, context: ActionContext): ActionOutcome {
	const provider = structuredClone(context.provider);
	let status = context.status;
	if (action === 'refresh') {
		// The carrier's latest answer: a draft being made is ready, a lost answer is found again.
		if (provider.sync === 'creating') {
			if (!provider.prepared) {
				provider.requirements = requirementsFor(provider.country, provider.lineType);
				provider.actions = [
					{ id: `act_${randomBytes(6).toString('hex')}`, type: 'e-signature', status: 'action-required', url: `https://carrier.example/port-ins/${provider.supportReference}/sign` },
					{ id: `act_${randomBytes(6).toString('hex')}`, type: 'carrier-callback', status: 'pending' },
				];
			}
			provider.prepared = true;
			provider.status = 'carrier-review';
			status = 'carrier-review';
			provider.notice = 'The carrier draft is ready. Answer the requirements, then submit.';
		}
		if (pendingSyncs.includes(provider.sync)) provider.sync = 'ready';
		return { status, provider };
	}
	if (closedStatuses.has(status)) refuse(409, 'This port is closed; the carrier takes no more requests for it.', 'PORT_CLOSED');
	if (pendingSyncs.includes(provider.sync)) refuse(409, 'Waiting for carrier confirmation. Check progress before resending.', 'CARRIER_PENDING');

	switch (action) {
		case 'prepare':
			if (submittedStatuses.has(status)) refuse(409, 'The port request has been submitted already.', 'ALREADY_SUBMITTED');
			provider.sync = 'creating';
			provider.supportReference ??= `TLV-${randomUUID().slice(0, 8).toUpperCase()}`;
			delete provider.notice;
			return { status, provider };
		case 'cancel':
			if (status === 'cancel-requested') refuse(409, 'Cancellation has been requested already.', 'ALREADY_CANCELLING');
			provider.status = 'cancel-requested';
			provider.notice = 'Cancellation requested. It is final once the carrier confirms it.';
			return { status: 'cancel-requested', provider };
	}
	if (!provider.prepared) refuse(409, 'Prepare the carrier draft first.', 'NOT_PREPARED');
	if (submittedStatuses.has(status)) refuse(409, 'The port request has been submitted already.', 'ALREADY_SUBMITTED');

	if (action === 'fulfill') {
		const target = provider.requirements.find((entry) => entry.id === body.requirementId && entry.fieldType === 'textual');
		if (!target) refuse(404, 'There is no such requirement on this order.', 'UNKNOWN_REQUIREMENT');
		let value: string;
		if (body.source === 'text') {
			value = text(body.value, 'value').trim();
			if (value === '' || value.length > 2000) refuse(400, 'Enter a value of at most 2000 characters.', 'INVALID_VALUE');
			if (target.acceptableValues.length > 0 && !target.acceptableValues.includes(value)) {
				refuse(400, `Accepted values: ${target.acceptableValues.join(', ')}.`, 'INVALID_VALUE');
			}
		} else if (body.source === 'pin' || body.source === 'pac') {
			value = context.passcodes()[body.source];
			if (value === '') {
				refuse(409, body.source === 'pin' ? 'Save a transfer PIN with the draft first.' : 'Save a UK mobile PAC with the draft first.', 'NO_PASSCODE');
			}
		} else {
			return refuse(400, 'source must be "text", "pin" or "pac".', 'INVALID_BODY');
		}
		target.value = context.seal(value);
		target.hasValue = true;
		target.status = '';
		return { status, provider };
	}

	if (action === 'send-document') {
		const documentId = text(body.documentId, 'documentId');
		const type = context.documents.get(documentId);
		if (type === undefined) refuse(404, 'There is no such document on this order.', 'UNKNOWN_DOCUMENT');
		const purpose = text(body.purpose, 'purpose');
		if (purpose === 'loa') {
			if (type !== 'application/pdf') refuse(400, 'The signed authorization must be a PDF.', 'AUTHORIZATION_NOT_PDF');
			provider.authorizationSent = true;
		} else {
			const target =
				purpose === 'bill'
					? provider.requirements.find((entry) => entry.bill)
					: provider.requirements.find((entry) => entry.id === purpose && entry.fieldType === 'document');
			if (purpose !== 'bill' && !target) refuse(404, 'There is no such requirement on this order.', 'UNKNOWN_REQUIREMENT');
			if (target) {
				target.hasValue = true;
				target.status = '';
				target.documentId = documentId;
			}
		}
		provider.sent.push({ documentId, purpose });
		return { status, provider };
	}

	if (action === 'submit') {
		if (body.attested !== true) refuse(400, 'Confirm that you are authorized to transfer this number.', 'NOT_ATTESTED');
		const missing = provider.requirements.filter((entry) => !entry.hasValue);
		if (missing.length > 0) {
			refuse(409, `The carrier still needs: ${missing.map((entry) => entry.name).join(', ')}.`, 'REQUIREMENTS_MISSING');
		}
		if (!provider.authorizationSent) refuse(409, 'Send the signed authorization to the carrier first.', 'AUTHORIZATION_MISSING');
		provider.status = 'submitted';
		provider.notice = 'Port request submitted. The carrier confirms a date once it has reviewed it.';
		return { status: 'submitted', provider };
	}
	return refuse(400, 'action must be one of prepare, refresh, fulfill, send-document, submit, cancel.', 'INVALID_ACTION');
}

export const devEvents = ['lose-answer', 'schedule', 'complete', 'confirm-cancel', 'expire-links'] as const;
export type DevEvent = (typeof devEvents)[number];

/** What the carrier does of its own accord (the loopback control raises it). */
export function applyCarrierEvent(event: Exclude<DevEvent, 'expire-links'>, status: string, provider: ProviderRecord, scheduledAt: string): ActionOutcome {
	const next = structuredClone(provider);
	switch (event) {
		case 'lose-answer':
			next.sync = 'uncertain';
			return { status, provider: next };
		case 'schedule':
			if (status !== 'submitted' && status !== 'port-scheduled') refuse(409, 'Only a submitted port can be scheduled.', 'NOT_SUBMITTED');
			next.scheduledAt = scheduledAt;
			next.status = 'port-scheduled';
			next.notice = 'The carrier has scheduled the port.';
			return { status: 'port-scheduled', provider: next };
		case 'complete':
			if (status !== 'submitted' && status !== 'port-scheduled') refuse(409, 'Only a submitted port can complete.', 'NOT_SUBMITTED');
			next.status = 'ported';
			next.notice = 'The number has moved to Tolvaris.';
			return { status: 'ported', provider: next };
		case 'confirm-cancel':
			if (status !== 'cancel-requested') refuse(409, 'No cancellation has been requested.', 'NOT_CANCELLING');
			next.status = 'cancelled';
			next.notice = 'The carrier has confirmed the cancellation.';
			return { status: 'cancelled', provider: next };
	}
}
