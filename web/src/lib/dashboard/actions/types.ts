// Actions an agent proposes and waits to have approved, as GET /app/agent-jobs answers them.
import type { Contact } from '$lib/data/records';
import type { Agent } from '$lib/data/workspace';
import type { PhoneSettings } from '$lib/data/phone';

export interface CallTaskTarget {
	name: string;
	phone: string;
	sourceUrl?: string;
	purpose?: string;
}

export interface CallTaskProposal {
	type: 'call-task';
	title: string;
	goal: string;
	location?: string;
	/** ISO date-time. */
	scheduledAt?: string;
	businessNumber: string;
	/** "retry-once", "voicemail" or another policy. */
	retryPolicy: string;
	targets: CallTaskTarget[];
}

export interface PhoneCallProposal {
	type: 'phone-call';
	to: string;
	businessNumber: string;
	purpose: string;
}

export interface CalendarEvent {
	summary: string;
	start: string;
	end: string;
	timeZone?: string;
	location?: string;
	description?: string;
	attendees?: string[];
}

export interface CalendarProposal {
	type: 'calendar';
	title: string;
	/** "updateEvent", "shareCalendar", "deleteCalendar" or another event operation. */
	operation: string;
	event?: CalendarEvent;
	email: string;
	role: string;
	accountEmail: string;
}

export type ChangeOperation = 'add' | 'edit' | 'delete';

export interface ContactProposal {
	type: 'contact';
	operation: ChangeOperation;
	contact: Contact;
	expectedContact?: Contact;
}

export interface KnowledgeProposal {
	type: 'memory';
	operation: ChangeOperation;
	/** "learned" or another source. */
	source: string;
	title: string;
	reason: string;
	content: string;
	memoryId?: string;
	expectedMemory?: { state: string; content: string; shareWithCalls?: boolean; fileId?: string };
}

export interface AgentChanges {
	name?: string;
	instructions?: string;
	voice?: string;
	speed?: string;
	notifications?: boolean;
	proactivity?: string;
	phone?: Partial<PhoneSettings>;
}

export interface AgentChangeProposal {
	type: 'agent';
	changes: AgentChanges;
	expectedAgent: Agent;
	/** "knowledge:" + id or "calendar:" + id -> display name. */
	phoneResourceNames?: Record<string, string>;
}

export interface InstructionsProposal {
	type: 'instructions';
	title: string;
	instructions: string;
}

export interface RecurringTaskProposal {
	type: RecurringTaskType;
	title: string;
	instructions: string;
	schedule: string;
	/** "delete" removes the task. */
	operation?: string;
	/** Present when an existing task is changed. */
	expectedTask?: { id: string; title?: string; instructions?: string; schedule?: string };
}

/** The type names a recurring-task proposal arrives under. */
export const recurringTaskTypes = ['recurring-task', 'recurring'] as const;
export type RecurringTaskType = (typeof recurringTaskTypes)[number];

/** A payload whose type this client cannot draw a card for. */
export interface UnknownProposal {
	type: string;
	title?: unknown;
	[field: string]: unknown;
}

export type AgentJobPayload =
	| CallTaskProposal
	| PhoneCallProposal
	| CalendarProposal
	| ContactProposal
	| KnowledgeProposal
	| AgentChangeProposal
	| InstructionsProposal
	| RecurringTaskProposal;

export interface AgentJob {
	id: string;
	/** The id of the chat exchange whose reply proposed it. */
	executionId: string;
	/** "awaiting_approval", "completed", "cancelled", "failed"; anything else is in progress. */
	status: string;
	error?: string;
	payload: AgentJobPayload | UnknownProposal;
}
