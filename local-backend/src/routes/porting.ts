// Number porting: the agent's porting order (form, write-only passcodes, documents), the
// portability check of its saved number, the requests to the receiving carrier, the carrier's
// letter of authorization and the private review package, and the loopback control that
// plays what the carrier does of its own accord.
import { randomUUID } from 'node:crypto';
import type { IncomingMessage, ServerResponse } from 'node:http';
import { requireUser, type AppContext } from '../context.ts';
import { HttpError, isPlainObject, KiB, MiB, readBody, readJson, sendJson } from '../http.ts';
import {
	applyAction,
	applyCarrierEvent,
	closedStatuses,
	devEvents,
	judgeNumber,
	newProvider,
	providerView,
	type DevEvent,
	type ProviderRecord,
} from '../porting/carrier.ts';
import { textPdf } from '../pdf.ts';
import { extensionOfType, sniffDocumentType, zipArchive } from '../porting/files.ts';
import {
	deleteDocument,
	documentBytes,
	documentsOf,
	insertDocument,
	insertOrder,
	isDocumentIdTaken,
	newLinkNonce,
	orderOfAgent,
	recordPortability,
	requireOrder,
	staleOrder,
	updateOrder,
	wasFoundPortable,
	type PortingForm,
	type PortingOrder,
} from '../porting/orders.ts';
import { seal, unseal } from '../porting/secrets.ts';
import { savedPhoneOf, writeConnection } from '../phone-connection/store.ts';
import { devRequest } from './dev.ts';
import { displayNameFrom, requireOwnAgent, uuidPattern } from './files.ts';

export const maxDocumentBytes = 10 * MiB;
const maxDocumentsPerOrder = 20;

type Json = Record<string, unknown>;

function refuse(status: number, message: string, code: string): never {
	throw new HttpError(status, message, code);
}

/** The saved business number of an agent whose saved method is porting; 409 otherwise. */
function requirePortingNumber(app: AppContext, userId: string, agentId: string): string {
	const { method, businessNumber } = savedPhoneOf(app, userId, agentId);
	if (method !== 'porting' || businessNumber === '') {
		refuse(409, 'Save the porting method and a business number in the phone settings first.', 'PORTING_NOT_SELECTED');
	}
	return businessNumber;
}

const textFields = ['holderName', 'businessName', 'authorizedRole', 'address', 'city', 'region', 'postcode', 'carrier', 'accountNumber'] as const;
const maxAssociatedNumbers = 500;

function limitedText(value: unknown, name: string, limit: number): string {
	if (typeof value !== 'string' || value.length > limit) refuse(400, `${name} must be a text of at most ${limit} characters.`, 'INVALID_FORM');
	return value;
}

function flag(value: unknown, name: string): boolean {
	if (typeof value !== 'boolean') refuse(400, `${name} must be true or false.`, 'INVALID_FORM');
	return value;
}

/** The porting form of a request, every field checked, in the form's own order. */
function formFrom(value: unknown): PortingForm {
	if (!isPlainObject(value)) refuse(400, 'form must be an object.', 'INVALID_FORM');
	const texts = Object.fromEntries(textFields.map((field) => [field, limitedText(value[field], field, 500)])) as Record<(typeof textFields)[number], string>;
	if (value.lineType !== 'single' && value.lineType !== 'multi') refuse(400, 'lineType must be "single" or "multi".', 'INVALID_FORM');
	const numbers = value.associatedNumbers;
	if (!Array.isArray(numbers) || numbers.length > maxAssociatedNumbers) {
		refuse(400, `associatedNumbers must be a list of at most ${maxAssociatedNumbers} numbers.`, 'INVALID_FORM');
	}
	return {
		...texts,
		billingNumber: limitedText(value.billingNumber, 'billingNumber', 24),
		lineType: value.lineType,
		associatedNumbers: numbers.map((number) => {
			if (typeof number !== 'string' || number.trim() === '' || number.length > 32) {
				refuse(400, 'Each associated number must be a text of 1 to 32 characters.', 'INVALID_FORM');
			}
			return number.trim();
		}),
		rangeStart: limitedText(value.rangeStart, 'rangeStart', 500),
		rangeEnd: limitedText(value.rangeEnd, 'rangeEnd', 500),
		partialPort: flag(value.partialPort, 'partialPort'),
		dependenciesReviewed: flag(value.dependenciesReviewed, 'dependenciesReviewed'),
	};
}

/** The sealed passcodes of a request (null: none kept), or undefined when it sends none. */
function secretsFrom(app: AppContext, value: unknown): string | null | undefined {
	if (value === undefined) return undefined;
	if (!isPlainObject(value)) refuse(400, 'secrets must be {pin, pac}.', 'INVALID_SECRETS');
	const pin = limitedText(value.pin, 'pin', 100);
	const pac = limitedText(value.pac, 'pac', 100);
	return pin === '' && pac === '' ? null : seal(app.porting.key, JSON.stringify({ pin, pac }));
}

function passcodesOf(app: AppContext, order: PortingOrder): { pin: string; pac: string } {
	if (order.secrets === null) return { pin: '', pac: '' };
	return JSON.parse(unseal(app.porting.key, order.secrets)) as { pin: string; pac: string };
}

/** The order as GET answers it: documents with fresh signed links, never a passcode or value. */
function orderView(app: AppContext, order: PortingOrder) {
	return {
		id: order.id,
		version: order.version,
		status: order.status,
		form: order.form,
		documents: documentsOf(app.db, order.id).map((document) => ({
			id: document.id,
			name: document.name,
			url: app.porting.storage.link(document.id, order.linkNonce),
		})),
		secretsSaved: order.secrets !== null,
		provider: order.provider === null ? null : providerView(order.provider),
	};
}

/** The carrier's record for an order whose current number it has found portable. */
function providerFor(app: AppContext, order: Pick<PortingOrder, 'userId' | 'agentId' | 'provider'>, number: string): ProviderRecord | null {
	if (order.provider !== null) return order.provider;
	return wasFoundPortable(app.db, order.userId, order.agentId, number) ? newProvider(judgeNumber(number)) : null;
}

function requireOpen(order: PortingOrder): void {
	if (closedStatuses.has(order.status)) refuse(409, 'This port is closed; the carrier takes no more requests for it.', 'PORT_CLOSED');
}

/** GET and PUT /app/telephony/{agentId}/porting */
export async function portingRoute(app: AppContext, req: IncomingMessage, res: ServerResponse, rawAgentId: string): Promise<void> {
	const user = await requireUser(app, req);
	const agentId = requireOwnAgent(app, user.id, rawAgentId);
	if (req.method === 'GET') {
		const order = orderOfAgent(app.db, user.id, agentId);
		if (!order) refuse(404, 'This agent has no porting order yet.', 'NO_PORTING_ORDER');
		sendJson(res, 200, orderView(app, order));
		return;
	}
	const body = await readJson(req, 64 * KiB);
	if (!isPlainObject(body)) refuse(400, 'Expected a JSON object.', 'INVALID_BODY');
	if (body.id !== null && typeof body.id !== 'string') refuse(400, 'id must be the order id or null.', 'INVALID_BODY');
	if (!Number.isInteger(body.version) || (body.version as number) < 0) refuse(400, 'version must be a whole number.', 'INVALID_BODY');
	const form = formFrom(body.form);
	const secrets = secretsFrom(app, body.secrets);
	const number = requirePortingNumber(app, user.id, agentId);
	const answer = app.db.transaction(() => {
		const existing = orderOfAgent(app.db, user.id, agentId);
		if (body.id === null) {
			if (existing || body.version !== 0) throw staleOrder();
			const order = { id: randomUUID(), userId: user.id, agentId, status: 'draft', form, secrets: secrets ?? null, provider: null, linkNonce: newLinkNonce() };
			const version = insertOrder(app.db, { ...order, provider: providerFor(app, order, number) });
			return { id: order.id, version };
		}
		const order = requireOrder(app.db, user.id, agentId, body.id);
		if (order.version !== body.version) throw staleOrder();
		requireOpen(order);
		const version = updateOrder(app.db, {
			...order,
			form,
			secrets: secrets === undefined ? order.secrets : secrets,
			provider: providerFor(app, order, number),
		});
		return { id: order.id, version };
	})();
	sendJson(res, 200, answer);
}

/** POST /app/telephony/{agentId}/portability: the carrier's view of the saved number. */
export async function portabilityRoute(app: AppContext, req: IncomingMessage, res: ServerResponse, rawAgentId: string): Promise<void> {
	const user = await requireUser(app, req);
	const agentId = requireOwnAgent(app, user.id, rawAgentId);
	req.resume();
	const number = savedPhoneOf(app, user.id, agentId).businessNumber;
	if (number === '') refuse(409, 'Save a business number in the phone settings first.', 'NO_BUSINESS_NUMBER');
	const result = judgeNumber(number);
	app.db.transaction(() => {
		recordPortability(app.db, user.id, agentId, number, result.eligible);
		const order = orderOfAgent(app.db, user.id, agentId);
		if (order && order.provider === null && result.eligible && !closedStatuses.has(order.status)) {
			updateOrder(app.db, { ...order, provider: newProvider(result) });
		}
	})();
	sendJson(res, 200, result);
}

/** PUT /app/telephony/{agentId}/documents/{id}?orderId= and DELETE /app/telephony/{agentId}/documents/{id} */
export async function portingDocumentRoute(
	app: AppContext,
	req: IncomingMessage,
	res: ServerResponse,
	url: URL,
	rawAgentId: string,
	rawDocumentId: string,
): Promise<void> {
	const user = await requireUser(app, req);
	const agentId = requireOwnAgent(app, user.id, rawAgentId);
	const documentId = rawDocumentId.toLowerCase();
	if (req.method === 'DELETE') {
		const order = orderOfAgent(app.db, user.id, agentId);
		app.db.transaction(() => {
			if (!order || !deleteDocument(app.db, order.id, documentId)) refuse(404, 'There is no such document.', 'UNKNOWN_DOCUMENT');
			updateOrder(app.db, order);
		})();
		res.writeHead(204, { 'Cache-Control': 'no-store' });
		res.end();
		return;
	}
	try {
		if (!uuidPattern.test(documentId)) refuse(400, 'The document id must be a UUID.', 'INVALID_DOCUMENT_ID');
		const name = displayNameFrom(req.headers['x-file-name']);
		const order = requireOrder(app.db, user.id, agentId, url.searchParams.get('orderId'));
		requireOpen(order);
		if (isDocumentIdTaken(app.db, documentId)) refuse(409, 'A document with this id exists already.', 'DOCUMENT_EXISTS');
		if (documentsOf(app.db, order.id).length >= maxDocumentsPerOrder) {
			refuse(409, `An order holds up to ${maxDocumentsPerOrder} documents.`, 'TOO_MANY_DOCUMENTS');
		}
		const bytes = await readBody(req, maxDocumentBytes).catch((error: unknown) => {
			if (error instanceof HttpError && error.status === 413) refuse(413, 'Choose a document smaller than 10 MB.', 'DOCUMENT_TOO_LARGE');
			throw error;
		});
		const mediaType = sniffDocumentType(bytes);
		if (mediaType === null) refuse(415, 'Upload a PDF, JPEG or PNG document.', 'UNSUPPORTED_DOCUMENT');
		app.db.transaction(() => {
			// The order may have changed while the bytes arrived.
			const current = requireOrder(app.db, user.id, agentId, order.id);
			if (isDocumentIdTaken(app.db, documentId)) refuse(409, 'A document with this id exists already.', 'DOCUMENT_EXISTS');
			insertDocument(app.db, { id: documentId, userId: user.id, orderId: order.id, name, mediaType, bytes });
			updateOrder(app.db, current);
		})();
		sendJson(res, 201, { id: documentId, name });
	} catch (error) {
		req.resume();
		throw error;
	}
}

const actionNames = new Set(['prepare', 'refresh', 'fulfill', 'send-document', 'submit', 'cancel']);

/** POST /app/telephony/{agentId}/porting/actions */
export async function portingActionRoute(app: AppContext, req: IncomingMessage, res: ServerResponse, rawAgentId: string): Promise<void> {
	const user = await requireUser(app, req);
	const agentId = requireOwnAgent(app, user.id, rawAgentId);
	const body = await readJson(req, 16 * KiB);
	if (!isPlainObject(body)) refuse(400, 'Expected a JSON object.', 'INVALID_BODY');
	if (typeof body.action !== 'string' || !actionNames.has(body.action)) {
		refuse(400, 'action must be one of prepare, refresh, fulfill, send-document, submit, cancel.', 'INVALID_ACTION');
	}
	const action = body.action;
	const answer = app.db.transaction(() => {
		const order = requireOrder(app.db, user.id, agentId, body.id);
		if (order.version !== body.version) throw staleOrder();
		if (order.provider === null) refuse(409, 'The carrier has not taken this number yet. Check portability first.', 'NO_PROVIDER');
		const outcome = applyAction(action, body, {
			status: order.status,
			provider: order.provider,
			documents: new Map(documentsOf(app.db, order.id).map((document) => [document.id, document.mediaType])),
			passcodes: () => passcodesOf(app, order),
			seal: (plain) => seal(app.porting.key, plain),
		});
		const version = updateOrder(app.db, { ...order, status: outcome.status, provider: outcome.provider });
		return { id: order.id, version, status: outcome.status, sync: outcome.provider.sync };
	})();
	sendJson(res, 200, answer);
}

function sendFile(res: ServerResponse, bytes: Buffer, type: string, name: string): void {
	res.writeHead(200, {
		'Content-Type': type,
		'Content-Length': bytes.length,
		'Content-Disposition': `attachment; filename="${name}"`,
		'X-Content-Type-Options': 'nosniff',
		'Cache-Control': 'no-store',
	});
	res.end(bytes);
}

function letterOfAuthorization(order: PortingOrder, number: string): Buffer {
	const form = order.form;
	const address = [form.address, form.city, form.region, form.postcode].filter(Boolean).join(', ');
	const numbers = [number, ...form.associatedNumbers].join(', ');
	return textPdf('Letter of Authorization', [
		`Porting order ${order.id}`,
		`Carrier reference: ${order.provider?.supportReference ?? ''}`,
		'',
		'I authorize Tolvaris and its carrier partner to act on my behalf to move the numbers',
		'below from my current carrier, and to obtain the account information this requires.',
		'',
		`Numbers: ${numbers}`,
		`Account holder: ${form.holderName}`,
		`Business name: ${form.businessName}`,
		`Authorized role: ${form.authorizedRole}`,
		`Service address: ${address}`,
		`Current carrier: ${form.carrier}`,
		`Account number: ${form.accountNumber}`,
		`Billing number: ${form.billingNumber}`,
		'',
		'Signature: ______________________________      Date: ______________',
		'',
		'Sign and date this letter, then upload it as a non-editable PDF.',
	]);
}

/** The private review package: the order and its documents; no passcode, no value sent. */
function reviewPackage(app: AppContext, order: PortingOrder, number: string): Buffer {
	const documents = documentsOf(app.db, order.id).map((document) => ({
		...document,
		file: `documents/${document.id}.${extensionOfType(document.mediaType)}`,
	}));
	const summary = {
		order: { id: order.id, version: order.version, status: order.status },
		businessNumber: number,
		form: order.form,
		provider: order.provider === null ? null : providerView(order.provider),
		documents: documents.map(({ id, name, mediaType, size, file }) => ({ id, name, type: mediaType, size, file })),
	};
	return zipArchive([
		{
			name: 'README.txt',
			bytes: Buffer.from(
				'Private porting review package for authorized carrier support.\nPasscodes and the values sent to the carrier are not included.\n',
			),
		},
		{ name: 'order.json', bytes: Buffer.from(JSON.stringify(summary, null, 2)) },
		...documents.map((document) => ({ name: document.file, bytes: documentBytes(app.db, order.id, document.id) ?? Buffer.alloc(0) })),
	]);
}

/** GET /app/telephony/{agentId}/porting/loa?orderId= and .../porting/package?orderId= */
export async function portingFileRoute(
	app: AppContext,
	req: IncomingMessage,
	res: ServerResponse,
	url: URL,
	rawAgentId: string,
	kind: 'loa' | 'package',
): Promise<void> {
	const user = await requireUser(app, req);
	const agentId = requireOwnAgent(app, user.id, rawAgentId);
	const order = requireOrder(app.db, user.id, agentId, url.searchParams.get('orderId'));
	const number = savedPhoneOf(app, user.id, agentId).businessNumber;
	if (kind === 'package') return sendFile(res, reviewPackage(app, order, number), 'application/zip', 'private-porting-review.zip');
	if (!order.provider?.prepared) refuse(409, 'The authorization is available once the carrier draft is prepared.', 'NOT_PREPARED');
	sendFile(res, letterOfAuthorization(order, number), 'application/pdf', 'carrier-letter-of-authorization.pdf');
}

function scheduledText(now: Date): string {
	const day = new Date(Date.UTC(now.getUTCFullYear(), now.getUTCMonth(), now.getUTCDate() + 7, 14, 0));
	return `${day.toISOString().slice(0, 10)} 14:00 UTC`;
}

/**
 * POST /dev/telephony/porting: what the carrier does of its own accord. Body: {email?,
 * agentId, event, scheduledAt?}; event "lose-answer" (the last answer went missing: sync
 * "uncertain" until a refresh), "schedule" (scheduledAt, "port-scheduled"), "complete"
 * ("ported"; the agent's connection becomes "ready"), "confirm-cancel" ("cancelled") or
 * "expire-links" (every document link handed out stops working). Answers the order.
 * Loopback only.
 */
export async function portingDevControl(app: AppContext, req: IncomingMessage, res: ServerResponse): Promise<void> {
	const { body, userId } = await devRequest(app, req);
	const agentId = requireOwnAgent(app, userId, typeof body.agentId === 'string' ? body.agentId : null);
	if (!(devEvents as readonly unknown[]).includes(body.event)) refuse(400, `event must be one of ${devEvents.join(', ')}.`, 'INVALID_EVENT');
	const event = body.event as DevEvent;
	if (body.scheduledAt !== undefined && (typeof body.scheduledAt !== 'string' || body.scheduledAt.trim() === '' || body.scheduledAt.length > 100)) {
		refuse(400, 'scheduledAt must be a text of at most 100 characters.', 'INVALID_BODY');
	}
	const view = app.db.transaction(() => {
		const order = orderOfAgent(app.db, userId, agentId);
		if (!order) refuse(404, 'This agent has no porting order yet.', 'NO_PORTING_ORDER');
		let next: PortingOrder;
		if (event === 'expire-links') next = { ...order, linkNonce: newLinkNonce() };
		else {
			if (order.provider === null) refuse(409, 'The carrier has no record of this order yet.', 'NO_PROVIDER');
			const outcome = applyCarrierEvent(event, order.status, order.provider, (body.scheduledAt as string | undefined) ?? scheduledText(new Date()));
			next = { ...order, status: outcome.status, provider: outcome.provider };
		}
		const version = updateOrder(app.db, next);
		if (event === 'complete') writeConnection(app, userId, agentId, { status: 'ready' });
		return orderView(app, { ...next, version });
	})();
	sendJson(res, 200, view);
}
