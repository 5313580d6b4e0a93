// The call-task engine of the stand-in: a running group calls its targets in order, each on a
// live call of the call store, from "calling" through "waiting-hold" to its scripted outcome,
// then ends and posts its result to the agent's chat. One step moves one group on by one
// state: by the timer (one step per pause; a pause of 0 never steps) or by the developer
// control. Step-in controls act on the running target's call through the call controls, and
// each read first catches a group up with its calls (a call hung up from the call list ends
// its target).
import { randomUUID } from 'node:crypto';
import type { AppContext } from '../context.ts';
import type { DB } from '../db.ts';
import type { DocumentStore } from '../documents.ts';
import { HttpError, isPlainObject } from '../http.ts';
import { endCall, findCall, insertCall, isLiveCall, saveCall, type CallRecord } from '../call-log/store.ts';
import { applyControl } from '../routes/live-calls.ts';
import { buildTaskSummary } from '../../../web/src/lib/data/task-summary.ts';
import {
	deleteGroup,
	findGroup,
	groupsIn,
	insertFollowUp,
	insertGroup,
	listGroups,
	saveGroup,
	confirmedTime,
	type ItemScript,
	type StoredFollowUp,
	type StoredGroup,
	type StoredItem,
} from './store.ts';

const activeStatuses: ReadonlySet<string> = new Set(['calling', 'waiting-hold']);
const retryable: ReadonlySet<string> = new Set(['missed', 'failed', 'voicemail-left']);
const finished: ReadonlySet<string> = new Set(['completed', 'awaiting-followup', 'failed']);

const defaultNotes: Record<ItemScript['outcome'], string> = {
	completed: 'Call completed.',
	missed: 'No answer.',
	'voicemail-left': 'Left a voicemail asking for a call back.',
	failed: 'The call could not be completed.',
};

const reachedOnRetry: ItemScript = { outcome: 'completed', notes: 'Reached on another try.' };

export function activeItem(group: StoredGroup): StoredItem | undefined {
	return inOrder(group).find((item) => activeStatuses.has(item.status));
}

function inOrder(group: StoredGroup): StoredItem[] {
	return [...group.items].sort((a, b) => a.position - b.position);
}

function nextItem(group: StoredGroup): StoredItem | undefined {
	return inOrder(group).find((item) => item.status === 'queued' || item.status === 'retry-scheduled');
}

/** The zone the account works in (its preferences), for the calls the engine places. */
export function accountZone(documents: DocumentStore, userId: string): string {
	const value = documents.get(userId, 'product').value;
	const zone = isPlainObject(value) && isPlainObject(value.preferences) ? value.preferences.timezone : undefined;
	return typeof zone === 'string' && zone !== '' ? zone : 'UTC';
}

export function agentName(documents: DocumentStore, userId: string, agentId: string): string | null {
	const value = documents.get(userId, 'workspace').value;
	const agents = isPlainObject(value) && Array.isArray(value.agents) ? value.agents : [];
	const agent = agents.find((candidate) => isPlainObject(candidate) && candidate.id === agentId);
	return isPlainObject(agent) && typeof agent.name === 'string' ? agent.name : null;
}

function addHoldTime(item: StoredItem, now: Date): void {
	if (!item.holdSince) return;
	const seconds = Math.round((now.getTime() - Date.parse(item.holdSince)) / 1000);
	item.holdSeconds = (Number(item.holdSeconds) || 0) + Math.max(1, Number.isFinite(seconds) ? seconds : 0);
	delete item.holdSince;
}

interface Engine {
	db: DB;
	documents: DocumentStore;
	summaryDelayMs: number;
	/** Posts the group's result to the agent's chat. */
	post?: (userId: string, agentId: string, output: string, taskId: string) => void;
}

function engineOf(app: AppContext): Engine {
	return {
		db: app.db,
		documents: app.documents,
		summaryDelayMs: app.settings.calls.summaryDelayMs,
		post: (userId, agentId, output, taskId) => app.chat.postReply(userId, agentId, { output, taskId }),
	};
}

/** Ends the target's call: its status follows the outcome where the call store's ending does not. */
function endItemCall(engine: Engine, userId: string, item: StoredItem, now: Date, outcome?: ItemScript['outcome']): void {
	const call = item.sessionId ? findCall(engine.db, userId, item.sessionId) : null;
	if (!call || !isLiveCall(call)) return;
	const ended = endCall(engine.db, userId, call, { now, summaryDelayMs: engine.summaryDelayMs });
	if (outcome === 'voicemail-left' || outcome === 'failed') saveCall(engine.db, userId, { ...ended, status: outcome });
}

/**
 * Brings the running targets in line with their calls: a call that ended elsewhere ends its
 * target ("missed" when it never connected, else "failed"); hold and keys follow the call.
 * Answers whether anything changed.
 */
function catchUp(engine: Engine, userId: string, group: StoredGroup, now: Date): boolean {
	let changed = false;
	for (const item of group.items) {
		if (!activeStatuses.has(item.status)) continue;
		const call = item.sessionId ? findCall(engine.db, userId, item.sessionId) : null;
		if (!call || !isLiveCall(call)) {
			addHoldTime(item, now);
			item.status = call && call.connectedAt ? 'failed' : 'missed';
			item.outcomeNotes = call && call.connectedAt ? 'The call was hung up before it was finished.' : 'The call ended before anyone answered.';
			delete item.sessionId;
			changed = true;
			continue;
		}
		const onHold = call.holdState === 'on-hold';
		if (onHold && item.status === 'calling') {
			item.status = 'waiting-hold';
			item.holdSince = now.toISOString();
			item.held = true;
			changed = true;
		} else if (!onHold && item.status === 'waiting-hold') {
			addHoldTime(item, now);
			item.status = 'calling';
			changed = true;
		}
		const keys = Array.isArray(call.dtmfHistory) ? call.dtmfHistory.filter((key) => typeof key === 'string').join('') : '';
		if (keys !== (item.dtmfDigits ?? '')) {
			if (keys) item.dtmfDigits = keys;
			else delete item.dtmfDigits;
			changed = true;
		}
	}
	return changed;
}

function startItem(engine: Engine, userId: string, agentId: string, group: StoredGroup, item: StoredItem, now: Date): void {
	const script = item.script ?? reachedOnRetry;
	const connects = script.outcome !== 'missed';
	const call: CallRecord = {
		id: `call-task-${randomUUID()}`,
		agentId,
		agentName: agentName(engine.documents, userId, agentId) ?? 'Agent',
		taskTitle: group.title,
		contactName: item.contactName,
		externalNumber: item.externalNumber,
		direction: 'outgoing',
		startedAt: now.toISOString(),
		timezone: accountZone(engine.documents, userId),
		connectedSeconds: 0,
		status: connects ? 'in-progress' : 'connecting',
		connectedAt: connects ? now.toISOString() : '',
		endedAt: '',
		urgentFlagged: script.alert === true,
		...(script.alert && { alertReason: 'Your assistant asked for help with this call' }),
		dtmfHistory: [],
		actions: [],
	};
	insertCall(engine.db, userId, call);
	item.status = 'calling';
	item.sessionId = call.id;
	item.alertRequested = script.alert === true;
	item.held = false;
	delete item.outcomeNotes;
	delete item.dtmfDigits;
}

/** The running target's next state: on hold once when its script waits, else its outcome. */
function advanceItem(engine: Engine, userId: string, item: StoredItem, now: Date): void {
	const script = item.script ?? reachedOnRetry;
	const call = item.sessionId ? findCall(engine.db, userId, item.sessionId) : null;
	if (item.status === 'calling' && script.hold && !item.held && call) {
		saveCall(engine.db, userId, { ...call, holdState: 'on-hold' });
		item.status = 'waiting-hold';
		item.holdSince = now.toISOString();
		item.held = true;
		return;
	}
	addHoldTime(item, now);
	endItemCall(engine, userId, item, now, script.outcome);
	item.status = script.outcome;
	delete item.sessionId;
	if (script.priceQuote) item.priceQuote = script.priceQuote;
	if (script.availability) item.availability = script.availability;
	item.outcomeNotes = script.notes ?? defaultNotes[script.outcome];
}

function names(items: StoredItem[]): string {
	return items.map((item) => item.contactName).join(', ');
}

function formatAvailability(text: string, zone: string): string {
	const time = Date.parse(text);
	if (!Number.isFinite(time)) return text;
	try {
		return new Intl.DateTimeFormat('en-US', { dateStyle: 'medium', timeStyle: 'short', timeZone: zone }).format(time);
	} catch {
		return text;
	}
}

/** The chat message that reports a group's end. */
export function resultText(group: StoredGroup, zone: string): string {
	const items = inOrder(group);
	const reached = items.filter((item) => item.status === 'completed');
	const lines: string[] = [];
	if (group.status === 'failed') {
		lines.push(`**${group.title}** needs your attention: none of the ${items.length} calls reached its target.`);
	} else if (group.status === 'awaiting-followup') {
		lines.push(`**${group.title}** is done for now: ${reached.length} of ${items.length} calls reached their target.`);
		if (group.unfinishedWork) lines.push('', group.unfinishedWork);
	} else {
		lines.push(`**${group.title}** is done: every call reached its target.`);
	}
	const { bestPriceItem, earliestItem } = buildTaskSummary(group, items);
	const summary = [
		...(bestPriceItem ? [`- Lowest quoted price: **${bestPriceItem.priceQuote}** from ${bestPriceItem.contactName}`] : []),
		...(earliestItem ? [`- Earliest confirmed availability: **${formatAvailability(earliestItem.availability!, zone)}** with ${earliestItem.contactName}`] : []),
	];
	if (summary.length > 0) lines.push('', ...summary);
	return lines.join('\n');
}

/** Ends a group whose targets are all done: completed, awaiting a follow-up, or failed. */
function finishGroup(engine: Engine, userId: string, agentId: string, group: StoredGroup, now: Date): void {
	const items = inOrder(group);
	const reached = items.filter((item) => item.status === 'completed');
	const unreached = items.filter((item) => retryable.has(item.status));
	const zone = accountZone(engine.documents, userId);
	if (reached.length === 0) {
		group.status = 'failed';
		group.unfinishedWork = `No target was reached: ${names(unreached)}.`;
	} else if (unreached.length > 0) {
		group.status = 'awaiting-followup';
		group.unfinishedWork = `Not reached yet: ${names(unreached)}. A follow-up is open to call back.`;
		if (!group.followUpId) {
			const followUp: StoredFollowUp = {
				id: `followup-${randomUUID()}`,
				category: 'callback',
				status: 'open',
				actionStatus: 'awaiting-callback',
				urgentFlagged: false,
				taskGroupTitle: group.title,
				desiredAt: new Date(now.getTime() + 24 * 3600_000).toISOString(),
				timezone: zone,
				contactName: unreached[0].contactName,
				externalNumber: unreached[0].externalNumber,
				createdAt: now.toISOString(),
			};
			insertFollowUp(engine.db, userId, agentId, followUp);
			group.followUpId = followUp.id;
		}
	} else {
		group.status = 'completed';
		delete group.unfinishedWork;
	}
	engine.post?.(userId, agentId, resultText(group, zone), group.id);
}

/** One step of a group, applied to its record; false when it has nothing to do now. */
function stepRecord(engine: Engine, userId: string, agentId: string, group: StoredGroup, now: Date): boolean {
	if (group.status === 'queued') {
		group.status = 'running';
		const first = nextItem(group);
		if (first) startItem(engine, userId, agentId, group, first, now);
		return true;
	}
	if (group.status !== 'running' && group.status !== 'paused') return false;
	const active = activeItem(group);
	if (active) {
		advanceItem(engine, userId, active, now);
		return true;
	}
	if (group.status === 'paused') return false;
	const next = nextItem(group);
	if (next) startItem(engine, userId, agentId, group, next, now);
	else finishGroup(engine, userId, agentId, group, now);
	return true;
}

function refuse(message: string, code = 'TASK_STATE'): never {
	throw new HttpError(409, message, code);
}

function caughtUp(engine: Engine, userId: string, groupId: string, now: Date): { agentId: string; group: StoredGroup } | null {
	const found = findGroup(engine.db, userId, groupId);
	if (found && catchUp(engine, userId, found.group, now)) saveGroup(engine.db, userId, found.group);
	return found;
}

function loadGroup(engine: Engine, userId: string, groupId: string, now: Date): { agentId: string; group: StoredGroup } {
	const found = caughtUp(engine, userId, groupId, now);
	if (!found) throw new HttpError(404, 'There is no such task.', 'UNKNOWN_TASK');
	return found;
}

/** The account's group as it stands now (caught up with its calls); null when there is none. */
export function currentGroup(app: AppContext, userId: string, groupId: string, now = new Date()): StoredGroup | null {
	return caughtUp(engineOf(app), userId, groupId, now)?.group ?? null;
}

/** The agent's groups, newest first, each caught up with its calls. */
export function currentGroups(app: AppContext, userId: string, agentId: string, now = new Date()): StoredGroup[] {
	const engine = engineOf(app);
	return app.db.transaction(() =>
		listGroups(engine.db, userId, agentId).map((group) => {
			if (catchUp(engine, userId, group, now)) saveGroup(engine.db, userId, group);
			return group;
		}),
	)();
}

/** One step of the account's group now; 404 for none, 409 when it has nothing to do. */
export function stepGroup(app: AppContext, userId: string, groupId: string, now = new Date()): StoredGroup {
	const engine = engineOf(app);
	return app.db.transaction(() => {
		const { agentId, group } = loadGroup(engine, userId, groupId, now);
		if (!stepRecord(engine, userId, agentId, group, now)) refuse('This task has nothing to do now.');
		saveGroup(engine.db, userId, group);
		return group;
	})();
}

export const groupActions = [
	'step-in-join',
	'step-in-take-over',
	'step-in-resume',
	'step-in-hold',
	'step-in-dtmf',
	'step-in-hang-up',
	'retry-item',
	'pause',
	'resume',
	'cancel',
	'delete',
] as const;
export type GroupAction = (typeof groupActions)[number];

const callControls: Partial<Record<GroupAction, string>> = {
	'step-in-join': 'join',
	'step-in-take-over': 'take-over',
	'step-in-resume': 'resume',
	'step-in-hold': 'hold',
	'step-in-dtmf': 'send-dtmf',
	'step-in-hang-up': 'hang-up',
};

export interface GroupActionRequest {
	id: string;
	action: GroupAction;
	digits?: string;
	itemId?: string;
}

/** Applies an owner's action to the account's group; answers it, or null once deleted. Refusals change nothing. */
export function applyGroupAction(app: AppContext, userId: string, request: GroupActionRequest, now = new Date()): StoredGroup | null {
	const engine = engineOf(app);
	return app.db.transaction((): StoredGroup | null => {
		const { agentId, group } = loadGroup(engine, userId, request.id, now);
		const control = callControls[request.action];
		if (control) {
			const item = activeItem(group);
			const call = item?.sessionId ? findCall(engine.db, userId, item.sessionId) : null;
			if (!item || !call) refuse('No call of this task is running.');
			if (request.action === 'step-in-hold' && item.status === 'waiting-hold') refuse('The call is on hold already.');
			if (request.action === 'step-in-resume' && item.status !== 'waiting-hold') refuse('The call is not on hold.');
			const result = applyControl(app, userId, call, control, request.digits);
			if (!result.ok) refuse(result.message ?? 'Call control could not be applied.', 'CALL_CONTROL');
			catchUp(engine, userId, group, now);
			if (request.action === 'step-in-hang-up') item.outcomeNotes = 'You hung up the call.';
			saveGroup(engine.db, userId, group);
			return group;
		}
		switch (request.action) {
			case 'pause':
				if (group.status !== 'running' && group.status !== 'queued') refuse('Only a running or scheduled task can be paused.');
				group.status = 'paused';
				break;
			case 'resume': {
				if (group.status !== 'paused') refuse('Only a paused task can be resumed.');
				const untouched = group.items.every((item) => item.status === 'queued');
				const later = group.scheduledAt !== undefined && Date.parse(group.scheduledAt) > now.getTime();
				group.status = untouched && later ? 'queued' : 'running';
				break;
			}
			case 'cancel':
				if (!['queued', 'running', 'paused'].includes(group.status)) refuse('This task has ended already.');
				for (const item of group.items) {
					if (activeStatuses.has(item.status)) {
						addHoldTime(item, now);
						endItemCall(engine, userId, item, now);
						delete item.sessionId;
						item.outcomeNotes = 'Cancelled while the call was running.';
						item.status = 'cancelled';
					} else if (item.status === 'queued' || item.status === 'retry-scheduled') {
						item.status = 'cancelled';
					}
				}
				group.status = 'cancelled';
				break;
			case 'retry-item': {
				const item = group.items.find((candidate) => candidate.id === request.itemId);
				if (!item) throw new HttpError(404, 'There is no such target in this task.', 'UNKNOWN_ITEM');
				if (group.status === 'cancelled') refuse('A cancelled task does not call again.');
				if (!retryable.has(item.status)) refuse('Only a missed, failed or voicemail call can be retried.');
				item.status = 'retry-scheduled';
				item.script = item.script?.retry ?? reachedOnRetry;
				if (finished.has(group.status)) group.status = 'running';
				break;
			}
			case 'delete':
				if (['queued', 'running', 'paused'].includes(group.status)) refuse('Cancel the task before removing it.');
				deleteGroup(engine.db, userId, group.id);
				return null;
		}
		saveGroup(engine.db, userId, group);
		return group;
	})();
}

// ---- The chat's call task ----

/** A target not called yet, played by `script`. */
function queuedItem(position: number, contactName: string, externalNumber: string, purpose: string, script: ItemScript): StoredItem {
	return {
		id: `item-${randomUUID()}`,
		position,
		contactName,
		externalNumber,
		purpose,
		status: 'queued',
		alertRequested: false,
		holdSeconds: 0,
		script,
	};
}

function daysAhead(now: Date, days: number, hour: number): string {
	const day = new Date(Date.UTC(now.getUTCFullYear(), now.getUTCMonth(), now.getUTCDate() + days, hour));
	return confirmedTime(day);
}

/** A running group of three quote calls for the agent, the second of which asks for help. */
export function startChatGroup(db: DB, userId: string, agentId: string, now = new Date()): StoredGroup {
	const purpose = 'Ask for a quote for an LED teeth-whitening kit and the earliest delivery.';
	const target = (position: number, contactName: string, externalNumber: string, script: ItemScript) =>
		queuedItem(position, contactName, externalNumber, purpose, script);
	const group: StoredGroup = {
		id: `group-${randomUUID()}`,
		title: 'Quotes for a teeth-whitening kit',
		status: 'running',
		category: 'quotes',
		goal: 'Compare quotes for an LED teeth-whitening kit delivered within a week.',
		location: 'Washington, DC',
		totalSteps: 3,
		createdAt: now.toISOString(),
		items: [
			target(0, 'Bright Smile Supplies', '+12025550171', {
				outcome: 'completed',
				hold: true,
				priceQuote: '$1,180',
				availability: daysAhead(now, 3, 15),
				notes: 'The quote holds for 30 days.',
			}),
			target(1, 'DentaPro Wholesale', '+12025550172', {
				outcome: 'completed',
				alert: true,
				priceQuote: '$1,045',
				availability: daysAhead(now, 5, 14),
				notes: 'Quoted after the owner confirmed the order size.',
			}),
			target(2, 'Coastal Dental Depot', '+12025550173', {
				outcome: 'completed',
				hold: true,
				priceQuote: '$1,320',
				availability: daysAhead(now, 2, 16),
				notes: 'Can deliver the day after tomorrow.',
			}),
		],
	};
	insertGroup(db, userId, agentId, group);
	return group;
}

/** What an approved "call-task" proposal carries (checked when it was proposed). */
export interface ProposedCallTask {
	title: string;
	goal: string;
	location?: string;
	scheduledAt?: string;
	targets: { name: string; phone: string; purpose?: string }[];
}

/**
 * The group an approved call task starts: its targets called in order, now or at its
 * scheduled time; every call is answered and completed.
 */
export function startProposedGroup(db: DB, userId: string, agentId: string, task: ProposedCallTask, now = new Date()): StoredGroup {
	const later = task.scheduledAt !== undefined && Date.parse(task.scheduledAt) > now.getTime();
	const group: StoredGroup = {
		id: `group-${randomUUID()}`,
		title: task.title,
		status: later ? 'queued' : 'running',
		category: /quote/i.test(`${task.title} ${task.goal}`) ? 'quotes' : 'customer-service',
		goal: task.goal,
		...(task.location && { location: task.location }),
		...(later && { scheduledAt: task.scheduledAt }),
		totalSteps: task.targets.length,
		createdAt: now.toISOString(),
		items: task.targets.map((target, position) =>
			queuedItem(position, target.name, target.phone, target.purpose || task.goal, { outcome: 'completed' }),
		),
	};
	insertGroup(db, userId, agentId, group);
	return group;
}

// ---- The timer ----

/** Steps every group that can move, once per pause; a pause of 0 never steps. Answers the stop. */
export function startTaskTimer(app: AppContext, stepMs: number): () => void {
	if (stepMs <= 0) return () => {};
	const timer = setInterval(() => {
		for (const { userId, groupId } of groupsIn(app.db, ['queued', 'running', 'paused'])) {
			try {
				const found = findGroup(app.db, userId, groupId);
				if (!found) continue;
				const due = found.group.status !== 'queued' || !found.group.scheduledAt || Date.parse(found.group.scheduledAt) <= Date.now();
				if (due) stepGroup(app, userId, groupId);
			} catch (error) {
				if (!(error instanceof HttpError)) console.error(error);
			}
		}
	}, stepMs);
	timer.unref();
	return () => clearInterval(timer);
}
