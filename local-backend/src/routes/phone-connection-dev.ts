// Developer controls of a forwarded connection, loopback only: a forwarded call that reaches
// the agent during a connection test, the connection status as the carrier moves it, and what
// the carrier network does on the agent's next quote, code request or outgoing call. Each
// takes {email?, agentId, …}; email names the account (default the demo account).
import { randomUUID } from 'node:crypto';
import type { IncomingMessage, ServerResponse } from 'node:http';
import { toE164 } from '../../../web/src/lib/data/phone.ts';
import type { AppContext } from '../context.ts';
import { HttpError, isPlainObject, sendJson } from '../http.ts';
import {
	closeTestWindow,
	currentConnection,
	openTestWindow,
	setNetworkScript,
	startTestWindow,
	writeConnection,
	type NetworkScript,
} from '../phone-connection/store.ts';
import { devRequest } from './dev.ts';
import { requireOwnAgent } from './files.ts';
import { testWindowMs } from './forwarding.ts';
import { connectionStatuses, telephonyStatusOf, type PhoneConnection } from './telephony.ts';

async function devAgentRequest(app: AppContext, req: IncomingMessage) {
	const { body, userId } = await devRequest(app, req);
	const agentId = requireOwnAgent(app, userId, typeof body.agentId === 'string' ? body.agentId : null);
	return { body, userId, agentId };
}

function e164OrThrow(value: unknown, name: string): string {
	if (typeof value !== 'string' || toE164(value) !== value) throw new HttpError(400, `${name} must be an E.164 number.`, 'INVALID_BODY');
	return value;
}

/**
 * POST /dev/telephony/test-call {email?, agentId, externalNumber?}: a call forwarded from the
 * business number reaches the agent during its open test window. 201 {id, externalNumber,
 * startedAt}; 409 when no test window is open.
 */
export async function raiseTestCall(app: AppContext, req: IncomingMessage, res: ServerResponse): Promise<void> {
	const { body, userId, agentId } = await devAgentRequest(app, req);
	const externalNumber = body.externalNumber === undefined ? '+12025550177' : e164OrThrow(body.externalNumber, 'externalNumber');
	const window = openTestWindow(app, userId, agentId);
	if (window === null) throw new HttpError(409, 'No connection test is running for this agent.', 'NO_TEST_WINDOW');
	const call = { id: `test-call-${randomUUID()}`, externalNumber, startedAt: app.settings.clock().toISOString() };
	app.db
		.prepare('INSERT INTO app_test_call (user_id, id, agent_id, test_window, external_number, started_at) VALUES (?, ?, ?, ?, ?, ?)')
		.run(userId, call.id, agentId, window, call.externalNumber, call.startedAt);
	sendJson(res, 201, call);
}

/**
 * POST /dev/telephony/connection {email?, agentId, status, routingNumber?}: the connection as
 * the carrier moved it ("repair-needed", "closing", …). Without routingNumber the current one
 * stays; null removes it. "testing" opens a new test window; any other status closes it.
 * Answers the agent's telephony status.
 */
export async function setConnectionStatus(app: AppContext, req: IncomingMessage, res: ServerResponse): Promise<void> {
	const { body, userId, agentId } = await devAgentRequest(app, req);
	if (!(connectionStatuses as readonly unknown[]).includes(body.status)) {
		throw new HttpError(400, `status must be one of ${connectionStatuses.join(', ')}.`, 'INVALID_BODY');
	}
	const routingNumber = body.routingNumber === undefined || body.routingNumber === null ? body.routingNumber : e164OrThrow(body.routingNumber, 'routingNumber');
	const current = currentConnection(app, userId, agentId);
	const keptNumber = routingNumber === undefined ? current?.routingNumber : (routingNumber ?? undefined);
	const status = body.status as PhoneConnection['status'];
	const connection: PhoneConnection = { status, ...(keptNumber && { routingNumber: keptNumber }) };
	app.db.transaction(() => {
		if (status === 'testing') {
			startTestWindow(app, userId, agentId, randomUUID(), new Date(app.settings.clock().getTime() + testWindowMs), current?.status ?? 'awaiting-forwarding');
		} else closeTestWindow(app, userId, agentId);
		writeConnection(app, userId, agentId, connection);
	})();
	sendJson(res, 200, telephonyStatusOf(app, userId, agentId));
}

const decimal = /^\d{1,9}(\.\d{1,4})?$/;

function offersFrom(value: unknown): NetworkScript['offers'] {
	if (value === null) return null;
	if (!Array.isArray(value) || value.length > 20) throw new HttpError(400, 'offers must be a list of at most 20 {currency, upfront, monthly}.', 'INVALID_BODY');
	return value.map((offer) => {
		if (
			!isPlainObject(offer) ||
			typeof offer.currency !== 'string' ||
			!/^[A-Z]{3}$/.test(offer.currency) ||
			typeof offer.upfront !== 'string' ||
			!decimal.test(offer.upfront) ||
			typeof offer.monthly !== 'string' ||
			!decimal.test(offer.monthly)
		) {
			throw new HttpError(400, 'Each offer is {currency: a three-letter code, upfront and monthly: decimal texts}.', 'INVALID_BODY');
		}
		return { currency: offer.currency, upfront: offer.upfront, monthly: offer.monthly };
	});
}

/**
 * POST /dev/telephony/network {email?, agentId, offers?, callerIdDelivery?, outbound?}: what
 * the carrier network does next for the agent, each used once: `offers` the next quote lists
 * ([] for none; null: the standard offers again), `callerIdDelivery` "unconfirmed" makes the
 * next code request "uncertain" ("delivered" or null: "pending"), `outbound` the outcome of
 * the next outgoing call ("requested", "uncertain", "failed", …; null: "requested").
 */
export async function setNetwork(app: AppContext, req: IncomingMessage, res: ServerResponse): Promise<void> {
	const { body, userId, agentId } = await devAgentRequest(app, req);
	const script: Partial<NetworkScript> = {};
	if (body.offers !== undefined) script.offers = offersFrom(body.offers);
	if (body.callerIdDelivery !== undefined) {
		if (body.callerIdDelivery !== null && body.callerIdDelivery !== 'unconfirmed' && body.callerIdDelivery !== 'delivered') {
			throw new HttpError(400, 'callerIdDelivery must be "unconfirmed", "delivered" or null.', 'INVALID_BODY');
		}
		script.callerIdDelivery = body.callerIdDelivery === 'unconfirmed' ? 'unconfirmed' : null;
	}
	if (body.outbound !== undefined) {
		if (body.outbound !== null && (typeof body.outbound !== 'string' || !/^[a-z-]{1,40}$/.test(body.outbound))) {
			throw new HttpError(400, 'outbound must be an outcome such as "requested", "uncertain" or "failed", or null.', 'INVALID_BODY');
		}
		script.outbound = body.outbound as string | null;
	}
	setNetworkScript(app, userId, agentId, script);
	sendJson(res, 200, { agentId });
}
