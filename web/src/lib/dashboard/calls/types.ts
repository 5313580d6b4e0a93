// The call records of the telephony endpoints, as far as the call history reads them.
export type { LiveCallAlert } from '../workspace-state.svelte';

/** An action or task a call produced. */
export interface CallAction {
	id: string;
	/** "follow-up" and "approval" link to their task; other kinds are shown as they come. */
	kind: string;
	status: string;
	scheduledAt?: string;
	/** For "follow-up" and "approval": the id of the follow-up task. */
	reference?: string;
}

/** One call of an agent. */
export interface CallRecord {
	id: string;
	agentId: string;
	agentName: string;
	taskTitle?: string;
	contactName?: string;
	externalNumber: string;
	/** "incoming"; any other value is an outgoing call. */
	direction: string;
	startedAt: string;
	timezone: string;
	connectedSeconds: number;
	status: string;
	holdState?: string;
	connectedAt?: string;
	endedAt?: string;
	urgentFlagged: boolean;
	dtmfHistory: string[];
	handoffNumber?: string;
	alertReason?: string;
	actions: CallAction[];
	hasRecording: boolean;
	hasTranscript: boolean;
	hasSummary: boolean;
}

/** One page of the call list; `next` is the opaque cursor of the older calls. */
export interface CallPage {
	calls: CallRecord[];
	next: string | null;
}

/** The answer of a step-in control. */
export interface CallControlResult {
	ok: boolean;
	/** "dialing": the human handoff number rings; "unavailable": the control was not applied. */
	outcome: string;
	message?: string;
}

export type CallControlAction = 'join' | 'take-over' | 'hold' | 'resume' | 'send-dtmf' | 'hang-up';

/** A call's summary and transcript. */
export interface CallTranscript {
	summary?: string;
	text?: string;
}
