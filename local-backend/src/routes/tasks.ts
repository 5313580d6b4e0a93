// The task endpoints: an agent's call tasks (groups) and customer follow-ups, the owner's
// actions on both, and the loopback-only developer control that steps a group.
import type { IncomingMessage, ServerResponse } from 'node:http';
import { requireUser, type AppContext } from '../context.ts';
import { HttpError, isPlainObject, KiB, readJson, sendJson } from '../http.ts';
import { devRequest } from './dev.ts';
import { workspaceAgents } from './live-calls.ts';
import { applyGroupAction, currentGroups, groupActions, stepGroup, type GroupAction, type GroupActionRequest } from '../tasks/engine.ts';
import { applyFollowUpAction, currentFollowUps, followUpActions, type FollowUpAction, type FollowUpActionRequest } from '../tasks/follow-ups.ts';
import { publicGroup } from '../tasks/store.ts';

function invalid(message: string): never {
	throw new HttpError(400, message, 'INVALID_BODY');
}

function id(value: unknown, name: string): string {
	if (typeof value !== 'string' || value === '' || value.length > 200) invalid(`${name} must name a task.`);
	return value;
}

function onlyFields(body: Record<string, unknown>, allowed: readonly string[]): void {
	const extra = Object.keys(body).find((key) => !allowed.includes(key));
	if (extra) invalid(`Unknown field: ${extra}.`);
}

/** A group action's body: {kind "group", id, action, digits (step-in-dtmf), itemId (retry-item)}. */
export function readGroupAction(body: Record<string, unknown>): GroupActionRequest {
	onlyFields(body, ['kind', 'id', 'action', 'digits', 'itemId']);
	if (typeof body.action !== 'string' || !(groupActions as readonly string[]).includes(body.action)) invalid('Unknown task action.');
	const action = body.action as GroupAction;
	if (action === 'step-in-dtmf' ? typeof body.digits !== 'string' || !/^[0-9*#]$/.test(body.digits) : body.digits !== undefined) {
		invalid('digits must be one key of 0-9, * or #, and only with step-in-dtmf.');
	}
	if (action === 'retry-item' ? typeof body.itemId !== 'string' || body.itemId === '' || body.itemId.length > 200 : body.itemId !== undefined) {
		invalid('itemId must name a target, and only with retry-item.');
	}
	return {
		id: id(body.id, 'id'),
		action,
		...(body.digits !== undefined && { digits: body.digits as string }),
		...(body.itemId !== undefined && { itemId: body.itemId as string }),
	};
}

/** A follow-up action's body: {id, version, action}. */
export function readFollowUpAction(body: Record<string, unknown>): FollowUpActionRequest {
	onlyFields(body, ['id', 'version', 'action']);
	if (typeof body.version !== 'number' || !Number.isSafeInteger(body.version) || body.version < 1) {
		invalid('version must be the whole number last received.');
	}
	if (typeof body.action !== 'string' || !(followUpActions as readonly string[]).includes(body.action)) invalid('Unknown follow-up action.');
	return { id: id(body.id, 'id'), version: body.version, action: body.action as FollowUpAction };
}

/**
 * GET /app/telephony/tasks?agentId=: the agent's follow-ups (`tasks`) and call tasks
 * (`taskGroups`); 404 unless the agent is the account's.
 * POST /app/telephony/tasks: a group action ({kind: "group", …}) or a follow-up action.
 */
export async function tasksRoute(app: AppContext, req: IncomingMessage, res: ServerResponse, url: URL): Promise<void> {
	const user = await requireUser(app, req);
	if (req.method === 'POST') {
		const body = await readJson(req, 4 * KiB);
		if (!isPlainObject(body)) invalid('Expected a JSON object.');
		if (body.kind !== undefined && body.kind !== 'group') invalid('kind must be "group" or absent.');
		if (body.kind === 'group') {
			const group = applyGroupAction(app, user.id, readGroupAction(body));
			sendJson(res, 200, group ? { ok: true, taskGroup: publicGroup(group) } : { ok: true });
		} else {
			sendJson(res, 200, { ok: true, task: applyFollowUpAction(app, user.id, readFollowUpAction(body)) });
		}
		return;
	}
	const agentId = url.searchParams.get('agentId') ?? '';
	if (agentId === '' || agentId.length > 200) throw new HttpError(400, 'agentId must name an agent.', 'INVALID_QUERY');
	if (!workspaceAgents(app, user.id).some((agent) => agent.id === agentId)) {
		throw new HttpError(404, 'The account has no such agent.', 'UNKNOWN_AGENT');
	}
	sendJson(res, 200, {
		tasks: currentFollowUps(app, user.id, agentId),
		taskGroups: currentGroups(app, user.id, agentId).map(publicGroup),
	});
}

/**
 * POST /dev/task-groups/{id}/step: moves the group on by one step now, as the engine's timer
 * does. Body (optional): {email}, the account (default the demo account). Answers the group;
 * 409 when it has nothing to do (paused with no call running, or ended). Loopback only.
 */
export async function stepTaskGroup(app: AppContext, req: IncomingMessage, res: ServerResponse, groupId: string): Promise<void> {
	const { userId } = await devRequest(app, req);
	sendJson(res, 200, publicGroup(stepGroup(app, userId, groupId)));
}
