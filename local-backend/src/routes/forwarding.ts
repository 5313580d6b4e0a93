// Forwarding a business number to the agent: a quote of routing numbers in the business
// number's country, the order of one (with the charges approved), the carrier's confirmation
// that assigns the number, and the connection test that proves forwarded calls reach the
// agent. Every refusal is a 4xx that changes nothing.
import { randomInt, randomUUID } from 'node:crypto';
import type { IncomingMessage, ServerResponse } from 'node:http';
import { requireUser, type AppContext } from '../context.ts';
import { HttpError, isPlainObject, KiB, readBody, sendJson } from '../http.ts';
import {
	closeTestWindow,
	countryOfNumber,
	currentConnection,
	openTestWindow,
	pendingRoutingNumber,
	savedPhoneOf,
	setPendingRoutingNumber,
	startTestWindow,
	takeNetworkScript,
	writeConnection,
	type NetworkScript,
} from '../phone-connection/store.ts';
import { requireOwnAgent } from './files.ts';
import type { PhoneConnection } from './telephony.ts';

const minute = 60_000;
export const quoteLifetimeMs = 5 * minute;
export const testWindowMs = 20 * minute;

type Offer = NonNullable<NetworkScript['offers']>[number];

/** What the carrier offers in each country when no developer control says otherwise. */
const standardOffers: Record<'US' | 'GB' | 'ID', Offer[]> = {
	US: [
		{ currency: 'USD', upfront: '1.00', monthly: '1.15' },
		{ currency: 'USD', upfront: '0.00', monthly: '2.00' },
		{ currency: 'USD', upfront: '0.50', monthly: '1.15' },
	],
	GB: [
		{ currency: 'GBP', upfront: '1.00', monthly: '1.50' },
		{ currency: 'GBP', upfront: '0.00', monthly: '1.20' },
	],
	ID: [{ currency: 'IDR', upfront: '75000', monthly: '150000' }],
};

/** A free number of the country's range for drama and testing, never the business number itself. */
export function routingNumberFor(country: 'US' | 'GB' | 'ID', avoid: string): string {
	const ranges = { US: ['+120255501', 2], GB: ['+442079460', 3], ID: ['+62215550', 3] } as const;
	const [prefix, digits] = ranges[country];
	for (;;) {
		const number = prefix + String(randomInt(10 ** digits)).padStart(digits, '0');
		if (number !== avoid) return number;
	}
}

/** The cheapest first: lowest monthly charge, then lowest upfront charge. */
export function byCost(a: Offer, b: Offer): number {
	return Number(a.monthly) - Number(b.monthly) || Number(a.upfront) - Number(b.upfront);
}

/** A step's body: none at all, or a JSON object. */
async function readStepBody(req: IncomingMessage): Promise<Record<string, unknown>> {
	const bytes = await readBody(req, 4 * KiB);
	if (bytes.length === 0) return {};
	const type = (req.headers['content-type'] ?? '').split(';')[0].trim().toLowerCase();
	if (type !== 'application/json') throw new HttpError(415, 'Expected a JSON body (Content-Type: application/json).', 'UNSUPPORTED_MEDIA_TYPE');
	let body: unknown;
	try {
		body = JSON.parse(bytes.toString('utf8'));
	} catch {
		throw new HttpError(400, 'The request body is not valid JSON.', 'INVALID_JSON');
	}
	if (!isPlainObject(body)) throw new HttpError(400, 'Expected a JSON object.', 'INVALID_BODY');
	return body;
}

/** The agent may get a routing number: it forwards, has a business number and no connection yet. */
function requireForwardingWithoutConnection(app: AppContext, userId: string, agentId: string): string {
	const phone = savedPhoneOf(app, userId, agentId);
	if (phone.method !== 'forwarding') {
		throw new HttpError(409, 'Routing numbers are for forwarded numbers. Save "Forwarding" as the connection method first.', 'NOT_FORWARDING');
	}
	if (phone.businessNumber === '') throw new HttpError(409, 'Save your business number first.', 'BUSINESS_NUMBER_REQUIRED');
	const connection = currentConnection(app, userId, agentId);
	if (connection && connection.status !== 'draft') throw new HttpError(409, 'This agent already has a phone connection.', 'CONNECTION_EXISTS');
	return phone.businessNumber;
}

function search(app: AppContext, userId: string, agentId: string): { offers: (Offer & { id: string })[] } {
	const businessNumber = requireForwardingWithoutConnection(app, userId, agentId);
	const country = countryOfNumber(businessNumber);
	const scripted = takeNetworkScript(app, userId, agentId, 'offers');
	if (country === null) return { offers: [] };
	const offers = [...(scripted ?? standardOffers[country])].sort(byCost).map((offer) => ({ id: randomUUID(), ...offer }));
	const expiresAt = new Date(app.settings.clock().getTime() + quoteLifetimeMs).toISOString();
	const insert = app.db.prepare(
		`INSERT INTO app_routing_quote (user_id, id, agent_id, business_number, routing_number, currency, upfront, monthly, position, expires_at)
		 VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)`,
	);
	app.db.transaction(() => {
		offers.forEach((offer, position) => {
			const routing = routingNumberFor(country, businessNumber);
			insert.run(userId, offer.id, agentId, businessNumber, routing, offer.currency, offer.upfront, offer.monthly, position, expiresAt);
		});
	})();
	return { offers };
}

interface QuoteRow {
	business_number: string;
	routing_number: string;
	expires_at: string;
	ordered_at: string | null;
}

function order(app: AppContext, userId: string, agentId: string, body: Record<string, unknown>): { connection: PhoneConnection } {
	if (typeof body.quoteId !== 'string' || body.quoteId === '' || body.quoteId.length > 100) {
		throw new HttpError(400, 'quoteId must name a quote.', 'INVALID_BODY');
	}
	if (body.acceptCharges !== true) throw new HttpError(400, 'Approve the charges to order a routing number.', 'CHARGES_NOT_ACCEPTED');
	const businessNumber = requireForwardingWithoutConnection(app, userId, agentId);
	const quote = app.db
		.prepare('SELECT business_number, routing_number, expires_at, ordered_at FROM app_routing_quote WHERE user_id = ? AND agent_id = ? AND id = ?')
		.get(userId, agentId, body.quoteId) as QuoteRow | undefined;
	if (!quote) throw new HttpError(404, 'There is no such quote.', 'UNKNOWN_QUOTE');
	if (quote.ordered_at !== null) throw new HttpError(409, 'This quote has already been ordered.', 'QUOTE_USED');
	const now = app.settings.clock();
	if (now.getTime() >= Date.parse(quote.expires_at)) throw new HttpError(409, 'This quote has expired. Get a new quote.', 'QUOTE_EXPIRED');
	if (quote.business_number !== businessNumber) {
		throw new HttpError(409, 'The business number changed after this quote. Get a new quote.', 'QUOTE_STALE');
	}
	const connection: PhoneConnection = { status: 'provisioning' };
	app.db.transaction(() => {
		app.db.prepare('UPDATE app_routing_quote SET ordered_at = ? WHERE user_id = ? AND id = ?').run(now.toISOString(), userId, body.quoteId);
		writeConnection(app, userId, agentId, connection);
		setPendingRoutingNumber(app, userId, agentId, quote.routing_number);
	})();
	return { connection };
}

/** The carrier's confirmation: a provisioning connection gets its routing number. */
function refresh(app: AppContext, userId: string, agentId: string): { connection: PhoneConnection } {
	const connection = currentConnection(app, userId, agentId);
	if (!connection) throw new HttpError(409, 'There is no connection to refresh.', 'NO_CONNECTION');
	if (connection.status !== 'provisioning') return { connection };
	const businessNumber = savedPhoneOf(app, userId, agentId).businessNumber;
	const routingNumber =
		connection.routingNumber ?? pendingRoutingNumber(app, userId, agentId) ?? routingNumberFor(countryOfNumber(businessNumber) ?? 'US', businessNumber);
	const ready: PhoneConnection = { status: 'awaiting-forwarding', routingNumber };
	app.db.transaction(() => {
		writeConnection(app, userId, agentId, ready);
		setPendingRoutingNumber(app, userId, agentId, null);
	})();
	return { connection: ready };
}

const steps = new Set(['search', 'order', 'refresh']);

/** POST /app/telephony/{agentId}/forwarding/{search|order|refresh} */
export async function forwardingRoute(app: AppContext, req: IncomingMessage, res: ServerResponse, rawAgentId: string, step: string): Promise<void> {
	const user = await requireUser(app, req);
	const agentId = requireOwnAgent(app, user.id, rawAgentId);
	if (!steps.has(step)) throw new HttpError(404, 'Not found.', 'NOT_FOUND');
	const body = await readStepBody(req);
	if (step === 'search') return sendJson(res, 200, search(app, user.id, agentId));
	if (step === 'order') return sendJson(res, 200, order(app, user.id, agentId, body));
	sendJson(res, 200, refresh(app, user.id, agentId));
}

export interface TestCall {
	id: string;
	externalNumber: string;
	startedAt: string;
}

/** The calls that reached the agent in the open test window, oldest first. */
export function testCallsOf(app: AppContext, userId: string, agentId: string): TestCall[] {
	const window = openTestWindow(app, userId, agentId);
	if (window === null) return [];
	return app.db
		.prepare(
			`SELECT id, external_number AS externalNumber, started_at AS startedAt FROM app_test_call
			 WHERE user_id = ? AND agent_id = ? AND test_window = ? ORDER BY started_at, rowid`,
		)
		.all(userId, agentId, window) as TestCall[];
}

/** A connection that can be tested or paused: it has a routing number and is neither preparing nor closing. */
function requireTestable(connection: PhoneConnection | null): PhoneConnection & { routingNumber: string } {
	if (!connection?.routingNumber) throw new HttpError(409, 'Assign a routing number first.', 'NO_ROUTING_NUMBER');
	if (connection.status === 'provisioning') throw new HttpError(409, 'The routing number is still being prepared.', 'CONNECTION_PROVISIONING');
	if (connection.status === 'closing') throw new HttpError(409, 'This connection is closing.', 'CONNECTION_CLOSING');
	return connection as PhoneConnection & { routingNumber: string };
}

function testAction(app: AppContext, userId: string, agentId: string, body: Record<string, unknown>): { connection: PhoneConnection; endsAt?: string } {
	const connection = currentConnection(app, userId, agentId);
	switch (body.action) {
		case 'start': {
			const testable = requireTestable(connection);
			const endsAt = new Date(app.settings.clock().getTime() + testWindowMs);
			const testing: PhoneConnection = { ...testable, status: 'testing' };
			app.db.transaction(() => {
				startTestWindow(app, userId, agentId, randomUUID(), endsAt, testable.status);
				writeConnection(app, userId, agentId, testing);
			})();
			return { connection: testing, endsAt: endsAt.toISOString() };
		}
		case 'pause': {
			const paused: PhoneConnection = { ...requireTestable(connection), status: 'paused' };
			app.db.transaction(() => {
				closeTestWindow(app, userId, agentId);
				writeConnection(app, userId, agentId, paused);
			})();
			return { connection: paused };
		}
		case 'confirm': {
			if (typeof body.sessionId !== 'string' || body.sessionId === '' || body.sessionId.length > 200) {
				throw new HttpError(400, 'sessionId must name a test call.', 'INVALID_BODY');
			}
			if (body.calledBusinessNumber !== true || body.heardAudio !== true) {
				throw new HttpError(400, 'Confirm that you called the business number and heard the agent answer.', 'CONFIRMATION_REQUIRED');
			}
			if (openTestWindow(app, userId, agentId) === null) throw new HttpError(409, 'No connection test is running. Start a new test.', 'NO_TEST_WINDOW');
			if (!testCallsOf(app, userId, agentId).some((call) => call.id === body.sessionId)) {
				throw new HttpError(404, 'That call did not reach the agent during this test.', 'UNKNOWN_TEST_CALL');
			}
			const ready: PhoneConnection = { ...(connection as PhoneConnection), status: 'ready' };
			app.db.transaction(() => {
				closeTestWindow(app, userId, agentId);
				writeConnection(app, userId, agentId, ready);
			})();
			return { connection: ready };
		}
		default:
			throw new HttpError(400, 'action must be "start", "pause" or "confirm".', 'INVALID_ACTION');
	}
}

/** GET and POST /app/telephony/{agentId}/connection-test */
export async function connectionTestRoute(app: AppContext, req: IncomingMessage, res: ServerResponse, rawAgentId: string): Promise<void> {
	const user = await requireUser(app, req);
	const agentId = requireOwnAgent(app, user.id, rawAgentId);
	if (req.method === 'GET') return sendJson(res, 200, { calls: testCallsOf(app, user.id, agentId) });
	const body = await readStepBody(req);
	sendJson(res, 200, testAction(app, user.id, agentId, body));
}
