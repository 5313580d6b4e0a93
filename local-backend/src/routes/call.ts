// POST /app/call: the in-app voice call actions. "connect" makes a call with a ticket for its
// recognition socket; "reply" streams the scripted agent's answer; "speak", "background" and
// "typing" answer generated WAV audio; "simulation-status" tells whether the agent has
// knowledge a simulated caller can draw on.
import type { IncomingMessage, ServerResponse } from 'node:http';
import { officeLoop, speechAudio, speechMs, typingLoop } from '../in-app-calls/audio.ts';
import { chooseReply, type ReplyScript } from '../in-app-calls/replies.ts';
import type { InAppCall, CallSimulation, CallTurn } from '../in-app-calls/sessions.ts';
import { requireUser, type AppContext } from '../context.ts';
import { HttpError, isPlainObject, MiB, readJson, sendJson } from '../http.ts';

const bodyLimit = MiB;
const maxTurns = 40;
const maxTurnLength = 20_000;
const maxSpeech = 1_500;
const maxPurpose = 2_000;
export const backgroundTracks = ['office'];

interface CallAgent {
	id: string;
	name: string;
	phone: Record<string, unknown>;
}

function agentOf(app: AppContext, userId: string, agentId: unknown): CallAgent {
	if (typeof agentId !== 'string' || agentId === '') throw new HttpError(400, 'agentId must name an agent.', 'INVALID_BODY');
	const workspace = app.documents.get(userId, 'workspace').value;
	const agents = isPlainObject(workspace) && Array.isArray(workspace.agents) ? workspace.agents : [];
	const agent = agents.find((candidate) => isPlainObject(candidate) && candidate.id === agentId) as Record<string, unknown> | undefined;
	if (!agent) throw new HttpError(404, 'There is no such agent.', 'UNKNOWN_AGENT');
	return {
		id: agentId,
		name: typeof agent.name === 'string' && agent.name.trim() !== '' ? agent.name.trim() : 'your agent',
		phone: isPlainObject(agent.phone) ? agent.phone : {},
	};
}

/** The name the agent of a call goes by, for what the stand-in says in its voice. */
export function callAgentName(app: AppContext, userId: string, agentId: string): string {
	try {
		return agentOf(app, userId, agentId).name;
	} catch {
		return 'your agent';
	}
}

function simulationOf(value: unknown): CallSimulation | null {
	if (value === undefined) return null;
	const invalid = () => new HttpError(400, 'simulation must be {direction, purpose?} with a purpose of 1 to 2000 characters for outbound calls.', 'INVALID_SIMULATION');
	if (!isPlainObject(value) || Object.keys(value).some((key) => key !== 'direction' && key !== 'purpose')) throw invalid();
	if (value.direction === 'inbound') {
		if (value.purpose !== undefined) throw invalid();
		return { direction: 'inbound' };
	}
	if (value.direction !== 'outbound' || typeof value.purpose !== 'string') throw invalid();
	const purpose = value.purpose.trim();
	if (purpose === '' || purpose.length > maxPurpose) throw invalid();
	return { direction: 'outbound', purpose };
}

function turnsOf(value: unknown): CallTurn[] {
	const invalid = () => new HttpError(400, `messages must be 1 to ${maxTurns} turns {role, content} ending with the caller's.`, 'INVALID_MESSAGES');
	if (!Array.isArray(value) || value.length === 0 || value.length > maxTurns) throw invalid();
	const turns = value.map((turn) => {
		if (!isPlainObject(turn) || (turn.role !== 'user' && turn.role !== 'assistant') || typeof turn.content !== 'string') throw invalid();
		if (turn.content.trim() === '' || turn.content.length > maxTurnLength) throw invalid();
		return { role: turn.role, content: turn.content } as CallTurn;
	});
	if (turns[turns.length - 1].role !== 'user') throw invalid();
	return turns;
}

/** The phone settings' background choice as a track name; "Default" follows the account's preference. */
function backgroundOf(app: AppContext, userId: string, agent: CallAgent): string {
	let choice = agent.phone.backgroundAudio;
	if (choice === 'Default') {
		const product = app.documents.get(userId, 'product').value;
		choice = isPlainObject(product) && isPlainObject(product.preferences) ? product.preferences.backgroundAudio : undefined;
	}
	return typeof choice === 'string' && choice.toLowerCase() === 'office' ? 'office' : '';
}

function hasKnowledge(app: AppContext, userId: string, agentId: string): boolean {
	const set = app.inAppCalls.knowledge(userId, agentId);
	if (set !== undefined) return set;
	const memories = app.documents.get(userId, 'memories').value;
	return Array.isArray(memories) && memories.some((item) => isPlainObject(item) && item.agentId === agentId);
}

function sendAudio(res: ServerResponse, audio: Buffer): void {
	res.writeHead(200, { 'Content-Type': 'audio/wav', 'Content-Length': audio.length, 'Cache-Control': 'no-store' });
	res.end(audio);
}

const pause = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));

/** Writes a reply script; a client that goes away (an interrupted turn) ends it early. */
async function streamReply(res: ServerResponse, script: ReplyScript, record: InAppCall['replies'][number] | null): Promise<void> {
	if (script.kind === 'empty') {
		res.writeHead(204, { 'Cache-Control': 'no-store' });
		res.end();
		return;
	}
	if (script.kind === 'refusal') {
		sendJson(res, script.status, { message: script.message, code: 'AGENT_UNAVAILABLE' });
		return;
	}
	let gone = false;
	res.once('close', () => {
		gone = !res.writableFinished;
	});
	res.writeHead(200, {
		'Content-Type': script.kind === 'events' ? 'text/event-stream; charset=utf-8' : 'text/plain; charset=utf-8',
		'Cache-Control': 'no-store',
		'X-Accel-Buffering': 'no',
	});
	res.flushHeaders();
	for (const write of script.writes) {
		if (write.delayMs > 0) await pause(write.delayMs);
		if (gone || res.destroyed) break;
		res.write(write.text);
	}
	if (record) record.aborted = gone || res.destroyed;
	if (!res.destroyed) res.end();
}

export async function callRoute(app: AppContext, req: IncomingMessage, res: ServerResponse): Promise<void> {
	const user = await requireUser(app, req);
	const body = await readJson(req, bodyLimit);
	if (!isPlainObject(body)) throw new HttpError(400, 'Expected a JSON object with an action.', 'INVALID_BODY');
	const agent = agentOf(app, user.id, body.agentId);
	const latest = () => app.inAppCalls.latest(user.id, agent.id);
	switch (body.action) {
		case 'connect': {
			const simulation = simulationOf(body.simulation);
			const { call, ticket } = app.inAppCalls.create(user.id, agent.id, simulation);
			sendJson(res, 200, {
				ticket,
				backgroundAudio: backgroundOf(app, user.id, agent),
				typingSounds: agent.phone.typingSounds === true,
				transport: call.transport,
			});
			return;
		}
		case 'simulation-status':
			sendJson(res, 200, { hasKnowledge: hasKnowledge(app, user.id, agent.id) });
			return;
		case 'reply': {
			const simulation = simulationOf(body.simulation);
			const messages = turnsOf(body.messages);
			const script = chooseReply(messages[messages.length - 1].content, agent.name, simulation);
			const call = latest();
			const record = call ? { messages, script: script.name, startedAt: Date.now(), endedAt: null as number | null, aborted: false } : null;
			if (call && record) {
				call.replies.push(record);
				call.replying += 1;
			}
			try {
				await streamReply(res, script, record);
			} finally {
				if (call && record) {
					record.endedAt = Date.now();
					call.replying = Math.max(0, call.replying - 1);
				}
			}
			return;
		}
		case 'speak': {
			const text = body.text;
			if (typeof text !== 'string' || text.trim() === '' || text.length > maxSpeech) {
				throw new HttpError(400, `text must be 1 to ${maxSpeech} characters.`, 'INVALID_TEXT');
			}
			const call = latest();
			if (call) {
				const now = Date.now();
				const ms = speechMs(text);
				call.speaks.push({ text, at: now, ms });
				call.speakingUntil = Math.max(call.speakingUntil, now + ms);
			}
			sendAudio(res, speechAudio(text));
			return;
		}
		case 'background': {
			if (typeof body.track !== 'string' || !backgroundTracks.includes(body.track)) {
				throw new HttpError(404, 'There is no such background track.', 'UNKNOWN_TRACK');
			}
			latest()?.backgrounds.push({ track: body.track, at: Date.now() });
			sendAudio(res, officeLoop());
			return;
		}
		case 'typing':
			latest()?.typing.push(Date.now());
			sendAudio(res, typingLoop());
			return;
		default:
			throw new HttpError(400, 'Unknown call action.', 'UNKNOWN_ACTION');
	}
}
