// GET and POST /app/agent-memory: the learned facts of the account's agents, and the
// owner's confirmations, corrections and deletions.
import type { IncomingMessage, ServerResponse } from 'node:http';
import { listFacts, maxFactLength, updateFact, type FactAction } from '../agent/memory.ts';
import { requireUser, type AppContext } from '../context.ts';
import { HttpError, isPlainObject, KiB, readJson, sendJson } from '../http.ts';
import { agentIdsOf, requireOwnAgent } from './files.ts';

const actions: readonly FactAction[] = ['confirm', 'correct', 'delete'];
const fields = new Set(['id', 'action', 'content', 'shareWithCalls']);

function invalid(message: string): HttpError {
	return new HttpError(400, message, 'INVALID_BODY');
}

export async function agentMemoryRoute(app: AppContext, req: IncomingMessage, res: ServerResponse, url: URL): Promise<void> {
	const user = await requireUser(app, req);
	const agents = agentIdsOf(app, user.id);
	if (req.method === 'GET') {
		const agentId = url.searchParams.has('agent') ? requireOwnAgent(app, user.id, url.searchParams.get('agent')) : undefined;
		sendJson(res, 200, listFacts(app.db, user.id, agents, agentId));
		return;
	}
	const body = await readJson(req, 16 * KiB);
	if (!isPlainObject(body)) throw invalid('Expected an object with id, action and content.');
	const unknown = Object.keys(body).find((name) => !fields.has(name));
	if (unknown !== undefined) throw invalid(`Unknown field: ${unknown}.`);
	const { id, action, content, shareWithCalls } = body;
	if (typeof id !== 'string' || id === '') throw invalid('id is required.');
	if (!actions.includes(action as FactAction)) throw invalid('action must be "confirm", "correct" or "delete".');
	if (typeof content !== 'string' || content.length > maxFactLength) {
		throw invalid(`content must be a text of at most ${maxFactLength} characters.`);
	}
	if (shareWithCalls !== undefined && typeof shareWithCalls !== 'boolean') throw invalid('shareWithCalls must be a boolean.');
	updateFact(app.db, user.id, agents, { id, action: action as FactAction, content, shareWithCalls });
	sendJson(res, 200, {});
}
