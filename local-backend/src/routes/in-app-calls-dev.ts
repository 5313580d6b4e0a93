// Developer controls of the stand-in's in-app calls (loopback only; `email` names the
// account, the demo account when absent): the transport of the next calls, the knowledge
// answer of the simulation check, the recognition script, and what the last call saw.
import type { IncomingMessage, ServerResponse } from 'node:http';
import type { IcePolicy, RecognitionStep, Transport } from '../in-app-calls/sessions.ts';
import type { AppContext } from '../context.ts';
import { HttpError, isPlainObject, sendJson } from '../http.ts';
import { demoAccount } from '../seed.ts';
import { devRequest, requireLoopback, userIdByEmail } from './dev.ts';

const transports: Transport[] = ['pipeline', 'telnyx-webrtc'];
const maxSteps = 200;

/** POST /dev/calls/transport {email?, transport}: the transport the account's next connects answer. */
export async function setCallTransport(app: AppContext, req: IncomingMessage, res: ServerResponse): Promise<void> {
	const { body, userId } = await devRequest(app, req);
	if (!transports.includes(body.transport as Transport)) {
		throw new HttpError(400, `transport must be one of ${transports.join(', ')}.`, 'INVALID_BODY');
	}
	app.inAppCalls.setTransport(userId, body.transport as Transport);
	sendJson(res, 200, { transport: body.transport });
}

/** POST /dev/calls/knowledge {email?, agentId, hasKnowledge: true | false | null (the documents decide)}. */
export async function setCallKnowledge(app: AppContext, req: IncomingMessage, res: ServerResponse): Promise<void> {
	const { body, userId } = await devRequest(app, req);
	if (typeof body.agentId !== 'string' || body.agentId === '') throw new HttpError(400, 'agentId must name an agent.', 'INVALID_BODY');
	if (typeof body.hasKnowledge !== 'boolean' && body.hasKnowledge !== null) {
		throw new HttpError(400, 'hasKnowledge must be true, false or null.', 'INVALID_BODY');
	}
	app.inAppCalls.setKnowledge(userId, body.agentId, body.hasKnowledge);
	sendJson(res, 200, { agentId: body.agentId, hasKnowledge: body.hasKnowledge });
}

function count(value: unknown, limit: number): value is number {
	return typeof value === 'number' && Number.isSafeInteger(value) && value >= 0 && value <= limit;
}

export function stepOf(value: unknown): RecognitionStep {
	const invalid = (why: string) => new HttpError(400, `Each step is {afterChunks? | afterMs?, message | close}: ${why}.`, 'INVALID_BODY');
	if (!isPlainObject(value)) throw invalid('not an object');
	if (value.afterChunks !== undefined && value.afterMs !== undefined) throw invalid('afterChunks or afterMs, not both');
	if (value.afterChunks !== undefined && !count(value.afterChunks, 100_000)) throw invalid('afterChunks must be a whole number');
	if (value.afterMs !== undefined && !count(value.afterMs, 600_000)) throw invalid('afterMs must be at most 600000');
	if ((value.message === undefined) === (value.close === undefined)) throw invalid('a message or a close');
	const step: RecognitionStep = {
		...(value.afterChunks !== undefined && { afterChunks: value.afterChunks as number }),
		...(value.afterMs !== undefined && { afterMs: value.afterMs as number }),
	};
	if (value.message !== undefined) {
		if (!isPlainObject(value.message) || JSON.stringify(value.message).length > 16_384) throw invalid('message must be a small object');
		step.message = value.message;
	} else {
		const close = value.close;
		if (!isPlainObject(close) || !count(close.code, 4999) || !(close.code === 1000 || close.code >= 3000)) {
			throw invalid('close.code must be 1000 or 3000 to 4999');
		}
		if (close.reason !== undefined && (typeof close.reason !== 'string' || Buffer.byteLength(close.reason) > 123)) {
			throw invalid('close.reason must be at most 123 bytes');
		}
		step.close = { code: close.code, reason: (close.reason as string | undefined) ?? '' };
	}
	return step;
}

/**
 * POST /dev/calls/recognition {email?, steps: [...] | null}: the recognition script of the
 * account's calls (null: the demo conversation again). A call whose socket is open starts the
 * new script at once; later calls play it from their start.
 */
export async function setCallRecognition(app: AppContext, req: IncomingMessage, res: ServerResponse): Promise<void> {
	const { body, userId } = await devRequest(app, req);
	const steps = body.steps === null ? null : stepsOf(body.steps);
	app.inAppCalls.setRecognition(userId, steps);
	const live = app.inAppCalls.latest(userId)?.listener ?? null;
	live?.replace(steps ?? []);
	sendJson(res, 200, { steps, live: live !== null });
}

function stepsOf(value: unknown): RecognitionStep[] {
	if (!Array.isArray(value) || value.length > maxSteps) throw new HttpError(400, `steps must be a list of at most ${maxSteps} steps, or null.`, 'INVALID_BODY');
	return value.map(stepOf);
}

/**
 * POST /dev/calls/managed {email?, policy?: "all" | "relay", script?: [...] | null}: the
 * service side of the account's next managed calls: the ICE policy its configuration names
 * ("relay" comes without any TURN server, so no relay can be reached) and the script played
 * once the audio connects (steps as for recognition, by afterMs; null: a spoken greeting).
 */
export async function setManagedCall(app: AppContext, req: IncomingMessage, res: ServerResponse): Promise<void> {
	const { body, userId } = await devRequest(app, req);
	const current = app.inAppCalls.managed(userId);
	if (body.policy !== undefined && body.policy !== 'all' && body.policy !== 'relay') throw new HttpError(400, 'policy must be "all" or "relay".', 'INVALID_BODY');
	const script = body.script === undefined ? current.script : body.script === null ? null : stepsOf(body.script);
	if (script?.some((step) => step.afterChunks !== undefined)) throw new HttpError(400, 'Managed call steps wait by afterMs only.', 'INVALID_BODY');
	const settings = { policy: (body.policy as IcePolicy | undefined) ?? current.policy, script };
	app.inAppCalls.setManaged(userId, settings);
	sendJson(res, 200, settings);
}

/** GET /dev/calls/last[?email=]: the account's newest call as the stand-in saw it. */
export function lastCall(app: AppContext, req: IncomingMessage, res: ServerResponse, url: URL): void {
	requireLoopback(req);
	const userId = userIdByEmail(app, url.searchParams.get('email') || demoAccount.email);
	const call = app.inAppCalls.latest(userId);
	if (!call) throw new HttpError(404, 'The account has made no call.', 'NO_CALL');
	const { listener, replying, speakingUntil, userId: _owner, managed, ...seen } = call;
	const managedSeen = managed && { ...managed, uplink: managed.uplink() };
	sendJson(res, 200, { ...seen, live: listener !== null, managed: managedSeen });
}
