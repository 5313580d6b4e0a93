// Customer follow-ups: the owner's actions on them, each checked against the follow-up's
// version, category and state, and the callback call "call-customer" places in the call store.
import { randomUUID } from 'node:crypto';
import type { AppContext } from '../context.ts';
import { HttpError } from '../http.ts';
import { findCall, insertCall, isLiveCall, type CallRecord } from '../call-log/store.ts';
import { agentName } from './engine.ts';
import { findFollowUp, listFollowUps, publicFollowUp, saveFollowUp, type StoredFollowUp } from './store.ts';

export const followUpActions = ['approve-booking', 'check-booking', 'call-customer', 'complete', 'cancel'] as const;
export type FollowUpAction = (typeof followUpActions)[number];

export interface FollowUpActionRequest {
	id: string;
	version: number;
	action: FollowUpAction;
}

/** The state of a placed callback, read from its call: dialing, connected, or how it ended. */
function callbackState(app: AppContext, userId: string, followUp: StoredFollowUp): string | undefined {
	if (!followUp.callbackStatus || !followUp.callbackCallId) return followUp.callbackStatus;
	const call = findCall(app.db, userId, followUp.callbackCallId);
	if (!call) return followUp.callbackStatus;
	if (!isLiveCall(call)) return String(call.status);
	return call.connectedAt ? 'connected' : 'dialing';
}

/** The agent's follow-ups as the client reads them. */
export function currentFollowUps(app: AppContext, userId: string, agentId: string): Record<string, unknown>[] {
	return listFollowUps(app.db, userId, agentId).map(({ followUp, version }) =>
		publicFollowUp({ ...followUp, callbackStatus: callbackState(app, userId, followUp) }, version),
	);
}

function refuse(message: string): never {
	throw new HttpError(409, message, 'TASK_STATE');
}

/** The refusal of an action the follow-up's category or state does not allow, else null. */
function refusalOf(followUp: StoredFollowUp, action: FollowUpAction): string | null {
	if (followUp.status !== 'open') return 'This follow-up is closed already.';
	const booking = followUp.category === 'booking-approval' || followUp.category === 'booking-review';
	switch (action) {
		case 'approve-booking':
			return followUp.category === 'booking-approval' ? null : 'Only a booking request can be approved.';
		case 'check-booking':
			return followUp.category === 'booking-review' ? null : 'Only a booking outcome can be checked.';
		case 'call-customer':
			if (followUp.category !== 'callback') return 'Only a callback request calls the customer.';
			return followUp.callbackCallId ? 'The customer has been called back already.' : null;
		case 'complete':
			return booking ? 'Approve or check the booking instead.' : null;
		case 'cancel':
			return followUp.category === 'booking-review' ? 'Check the booking outcome first.' : null;
	}
}

function placeCallback(app: AppContext, userId: string, agentId: string, followUp: StoredFollowUp): string {
	const now = new Date().toISOString();
	const call: CallRecord = {
		id: `call-callback-${randomUUID()}`,
		agentId,
		agentName: agentName(app.documents, userId, agentId) ?? 'Agent',
		taskTitle: followUp.taskGroupTitle ?? 'Callback request',
		...(followUp.contactName && { contactName: followUp.contactName }),
		externalNumber: followUp.externalNumber,
		direction: 'outgoing',
		startedAt: now,
		timezone: followUp.timezone,
		connectedSeconds: 0,
		status: 'connecting',
		connectedAt: '',
		endedAt: '',
		urgentFlagged: false,
		dtmfHistory: [],
		actions: [{ id: `action-${randomUUID()}`, kind: 'follow-up', status: 'open', reference: followUp.id }],
	};
	insertCall(app.db, userId, call);
	return call.id;
}

/** Applies the owner's action; answers the follow-up with its raised version. Refusals change nothing. */
export function applyFollowUpAction(app: AppContext, userId: string, request: FollowUpActionRequest): Record<string, unknown> {
	return app.db.transaction(() => {
		const found = findFollowUp(app.db, userId, request.id);
		if (!found) throw new HttpError(404, 'There is no such follow-up.', 'UNKNOWN_TASK');
		if (found.version !== request.version) {
			throw new HttpError(409, 'This follow-up changed meanwhile. The list now shows its latest state.', 'VERSION_CONFLICT');
		}
		const refusal = refusalOf(found.followUp, request.action);
		if (refusal) refuse(refusal);
		const next: StoredFollowUp = { ...found.followUp };
		switch (request.action) {
			case 'approve-booking':
				Object.assign(next, { status: 'approved', actionStatus: 'booking-confirmed' });
				break;
			case 'check-booking':
				Object.assign(next, { status: 'completed', actionStatus: 'outcome-checked' });
				break;
			case 'complete':
				Object.assign(next, { status: 'completed', actionStatus: 'done' });
				break;
			case 'cancel':
				Object.assign(next, { status: 'cancelled', actionStatus: 'cancelled' });
				break;
			case 'call-customer':
				Object.assign(next, {
					actionStatus: 'calling-customer',
					callbackStatus: 'dialing',
					callbackCallId: placeCallback(app, userId, found.agentId, found.followUp),
				});
				break;
		}
		const version = saveFollowUp(app.db, userId, next, found.version);
		if (version === null) throw new HttpError(409, 'This follow-up changed meanwhile. The list now shows its latest state.', 'VERSION_CONFLICT');
		return publicFollowUp({ ...next, callbackStatus: callbackState(app, userId, next) }, version);
	})();
}
