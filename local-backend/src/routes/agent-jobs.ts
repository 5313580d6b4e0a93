// GET and POST /app/agent-jobs: the actions an agent proposed, and the owner's decisions.
import type { IncomingMessage, ServerResponse } from 'node:http';
import { decideAgentJob, listAgentJobs } from '../agent/proposals.ts';
import { requireUser, type AppContext } from '../context.ts';
import { HttpError, isPlainObject, KiB, readJson, sendJson } from '../http.ts';
import { requireOwnAgent } from './files.ts';

export async function agentJobsRoute(app: AppContext, req: IncomingMessage, res: ServerResponse, url: URL): Promise<void> {
	const user = await requireUser(app, req);
	if (req.method === 'GET') {
		const agentId = requireOwnAgent(app, user.id, url.searchParams.get('agent'));
		sendJson(res, 200, listAgentJobs(app, user.id, agentId));
		return;
	}
	const body = await readJson(req, 16 * KiB);
	if (!isPlainObject(body)) throw new HttpError(400, 'Expected an object with id and action.', 'INVALID_BODY');
	const { id, action, shareWithCalls } = body;
	if (typeof id !== 'string' || id === '') throw new HttpError(400, 'id is required.', 'INVALID_BODY');
	if (action !== 'approve' && action !== 'reject') throw new HttpError(400, 'action must be "approve" or "reject".', 'INVALID_BODY');
	if (shareWithCalls !== undefined && typeof shareWithCalls !== 'boolean') {
		throw new HttpError(400, 'shareWithCalls must be a boolean.', 'INVALID_BODY');
	}
	sendJson(res, 200, decideAgentJob(app, user.id, id, action, action === 'approve' ? shareWithCalls : undefined));
}
