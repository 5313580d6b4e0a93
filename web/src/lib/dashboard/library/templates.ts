// The built-in assistant templates and the rules that turn one into a new agent: the
// library's search, a message appended to a template's instructions, and the record the
// creation dialog hands to the layout.
import { defaultAgentColor, maxInstructionsLength, voicePresets, type Agent } from '$lib/data/workspace';

export interface AssistantTemplate {
	id: string;
	name: string;
	category: string;
	summary: string;
	instructions: string;
	/** One of `voicePresets`. */
	voice: string;
}

export const assistantTemplates: readonly AssistantTemplate[] = Object.freeze([
	{
		id: 'receptionist',
		name: 'Receptionist',
		category: 'Customer care',
		summary: 'Give every caller a warm welcome and capture the details that matter.',
		instructions:
			'Greet callers naturally by name. If asked, say that you are an AI assistant. Ask for their name, contact details, and reason for calling. Answer directly from the business information provided in plain, simple English. If an answer is unavailable, offer to take a message for the team. Confirm the next step and close the conversation naturally. Never promise a callback time without confirmation.',
		voice: 'Female American'
	},
	{
		id: 'scheduler',
		name: 'Appointment scheduler',
		category: 'Appointments',
		summary: 'Help customers book, reschedule, and confirm their next appointment.',
		instructions:
			'Help the customer arrange an appointment naturally and directly. Collect their name, contact details, appointment type, preferred dates, and time zone. Offer only times that have been confirmed as available. Repeat the agreed date, time, location, and any preparation needed. Ask for confirmation before making or changing a booking. Once confirmed, close the call naturally. If availability or booking tools are unavailable, capture the request for the team instead of claiming a booking is complete.',
		voice: 'Male Australian'
	},
	{
		id: 'lead-qualifier',
		name: 'Lead qualifier',
		category: 'Sales',
		summary: 'Understand new enquiries and give your team a useful starting point.',
		instructions:
			'Speak in a natural, friendly sales manner. If asked, say that you are an AI assistant. Greet the customer warmly and learn about their needs through natural conversation. Collect their name, preferred contact method, goals, budget range, and timeline using one question at a time. Use the qualification criteria provided by the business; do not invent pricing or product capabilities. Summarize the fit and agree on a clear next step before closing naturally.',
		voice: 'Male British'
	},
	{
		id: 'follow-up',
		name: 'Follow-up assistant',
		category: 'Customer care',
		summary: 'Check in after a conversation and keep the next step moving.',
		instructions:
			'Review the previous conversation and the agreed next step before preparing a follow-up. Speak naturally, state why you are calling right away, and confirm whether the customer still needs help. If asked, say that you are an AI assistant. Capture updates, agree on a clear next step, and close the call naturally once done. Respect requests to stop contact. Do not claim an action has been completed until it is confirmed, and ask for approval before placing a call.',
		voice: 'Female Australian'
	}
]);

export const LIBRARY_TEXT = {
	added: 'Added your message to the instructions.',
	tooLong: 'The instructions are too long. Try a shorter message.'
} as const;

export const CREATE_FAILED = 'Could not create your agent. Please retry.';
export const maxAgentName = 60;

/** The templates whose name, category and summary hold the trimmed search, in built-in order. */
export function matchingTemplates(search: string, templates: readonly AssistantTemplate[] = assistantTemplates): AssistantTemplate[] {
	const needle = search.trim().toLowerCase();
	return templates.filter((template) =>
		`${template.name} ${template.category} ${template.summary}`.toLowerCase().includes(needle)
	);
}

/**
 * The instructions with the message after an empty line, or null when the result would be
 * longer than an agent's instructions may be. A blank message changes nothing.
 */
export function instructionsWithMessage(instructions: string, message: string): string | null {
	const added = message.trim();
	if (added === '') return instructions;
	if (instructions.length + added.length + 2 > maxInstructionsLength) return null;
	return `${instructions}\n\n${added}`;
}

/** The prepared agent a template opens the creation dialog with; it is never stored itself. */
export function draftAgentFromTemplate(template: AssistantTemplate): Agent {
	return {
		id: template.id,
		name: template.name,
		instructions: template.instructions,
		color: defaultAgentColor,
		shape: 'square',
		emotion: 0,
		language: 'Auto-detect',
		voice: template.voice,
		speed: '1',
		notifications: true,
		proactivity: 'Standard'
	};
}

/**
 * The agent the creation dialog adds: a fresh id and the trimmed name, the prepared agent's
 * instructions, language, voice, colour and shape, else the defaults. Null for a name that is
 * blank or longer than 60 characters once trimmed.
 */
export function newAgentRecord(name: string, draft: Agent | null, id: string = crypto.randomUUID()): Agent | null {
	const trimmed = name.trim();
	if (trimmed === '' || trimmed.length > maxAgentName) return null;
	return {
		id,
		name: trimmed,
		instructions: draft?.instructions ?? '',
		language: draft?.language ?? 'Auto-detect',
		voice: draft?.voice ?? voicePresets[0],
		color: draft?.color ?? defaultAgentColor,
		shape: draft?.shape ?? 'square',
		emotion: 0,
		speed: '1',
		notifications: true,
		proactivity: 'Standard'
	};
}
