// The `workspace` document: agents, their stored chat messages, custom voices
// and the workspace-wide choices, with the option lists the editor, templates
// and chat offer, and the validator that also upgrades old documents.

import { allEntries, hasUniqueKeys, isBoolean, isFilledText, isObject, isOneOf, isPresent, isText, type JsonObject } from './guards.ts';
import { isValidPhoneSettings, type PhoneSettings } from './phone.ts';

export const agentProactivityLevels = ['Off', 'Chill', 'Standard', 'High'] as const;
export type AgentProactivity = (typeof agentProactivityLevels)[number];

export const workspacePermissions = ['Bypass all', 'Ask before actions', 'Read only'] as const;
export type WorkspacePermission = (typeof workspacePermissions)[number];

export interface Agent {
	id: string;
	name: string;
	instructions?: string;
	language: string;
	voice: string;
	speed: string;
	color: string;
	shape: AgentShape;
	emotion: number;
	notifications: boolean;
	proactivity?: AgentProactivity;
	phone?: PhoneSettings;
	members?: string[];
}

export interface WorkspaceMessage {
	id: string;
	role: 'user' | 'assistant';
	text: string;
	agentId?: string;
	voice?: { key: string; duration: number };
	attachments?: string[];
}

export interface CustomVoice {
	id: string;
	name: string;
}

export interface WorkspaceDocument {
	agents: Agent[];
	messages: Record<string, WorkspaceMessage[]>;
	customVoices?: CustomVoice[];
	active: string;
	editor: string | null;
	model: string;
	permission: WorkspacePermission;
}

export const voicePresets = [
	'Female American',
	'Female British',
	'Female Australian',
	'Female Irish',
	'Female Indian',
	'Male American',
	'Male British',
	'Male Australian',
	'Male Irish',
	'Male Indian'
] as const;

export const speedOptions: readonly { value: string; label: string }[] = Object.freeze([
	Object.freeze({ value: '0.9', label: 'Slow' }),
	Object.freeze({ value: '1', label: 'Normal' }),
	Object.freeze({ value: '1.1', label: 'Fast' })
]);

export const speedValues: ReadonlySet<string> = new Set(speedOptions.map((option) => option.value));

export const legacyVoiceMap: Readonly<Record<string, string>> = Object.freeze({
	'Female American (Southern)': 'Female American',
	'Female Canadian': 'Female American',
	'Female Brazilian': 'Female American',
	'Male American (Southern)': 'Male American',
	'Male Canadian': 'Male American',
	'Male Brazilian': 'Male American',
	'Male Filipino': 'Male Indian'
});

export const legacySpeedMap: Readonly<Record<string, string>> = Object.freeze({
	'0.7': '0.9',
	'0.75': '0.9',
	'1.2': '1.1',
	'1.25': '1.1',
	'1.5': '1.1',
	Slow: '0.9',
	Normal: '1',
	Fast: '1.1'
});

export const defaultAgentColor = 'var(--color-logo-gold)';

export const agentColors: readonly { name: string; value: string }[] = Object.freeze(
	[
		{ name: 'Original', value: defaultAgentColor },
		{ name: 'Teal', value: 'var(--color-chart-1)' },
		{ name: 'Violet', value: 'var(--color-chart-5)' },
		{ name: 'Pink', value: 'var(--color-chart-3)' },
		{ name: 'Red', value: 'var(--color-text-error-primary)' },
		{
			name: 'Orange',
			value: 'color-mix(in srgb,var(--color-status-orange-background) 80%,var(--color-status-orange-text))'
		},
		{ name: 'Cyan', value: 'color-mix(in srgb,var(--color-chart-1) 65%,var(--color-chart-4))' },
		{ name: 'Lime', value: 'var(--color-chart-2)' },
		{ name: 'Green', value: 'var(--color-chart-7)' }
	].map((color) => Object.freeze(color))
);

export const agentShapes = ['cloud', 'diamond', 'shield', 'bean', 'square', 'star', 'flower', 'egg'] as const;
export type AgentShape = (typeof agentShapes)[number];

export const maxInstructionsLength = 15002;
export const maxAgents = 200;
export const maxMessagesPerAgent = 2000;
export const maxCustomVoices = 50;

const colorValues = agentColors.map((color) => color.value);

/** The current speed value for a retired one; other texts pass unchanged. */
export function normalizeSpeed(speed: string): string {
	return Object.hasOwn(legacySpeedMap, speed) ? legacySpeedMap[speed] : speed;
}

/** The current preset for a retired voice; presets and custom ids pass unchanged. */
export function normalizeVoice(voice: string): string {
	return Object.hasOwn(legacyVoiceMap, voice) ? legacyVoiceMap[voice] : voice;
}

function isValidAgent(agent: unknown): agent is JsonObject {
	if (!isObject(agent)) return false;
	if (isPresent(agent, 'phone') && !isValidPhoneSettings(agent.phone)) return false;
	if (!isText(agent.id, 100, 1)) return false;
	if (!isText(agent.name, 60)) return false;
	if (isPresent(agent, 'instructions') && !isText(agent.instructions, maxInstructionsLength)) return false;
	if (typeof agent.color !== 'string' || !colorValues.includes(agent.color)) return false;
	if (!isOneOf(agent.shape, agentShapes)) return false;
	if (!Number.isInteger(agent.emotion) || (agent.emotion as number) < 0 || (agent.emotion as number) > 15) return false;
	if (!isText(agent.language, 100)) return false;
	if (!isText(agent.voice, 300)) return false;
	if (!isText(agent.speed, 20) || !speedValues.has(normalizeSpeed(agent.speed))) return false;
	if (!isBoolean(agent.notifications)) return false;
	if (isPresent(agent, 'proactivity') && !isOneOf(agent.proactivity, agentProactivityLevels)) return false;
	return true;
}

function isValidCustomVoice(voice: unknown): voice is CustomVoice {
	return (
		isObject(voice) &&
		isText(voice.id, 100) &&
		voice.id.startsWith('custom:') &&
		isFilledText(voice.name, 60)
	);
}

function isValidMessage(message: unknown, agentIds: ReadonlySet<string>): message is WorkspaceMessage {
	if (!isObject(message)) return false;
	if (!isText(message.id, 100)) return false;
	if (message.role !== 'user' && message.role !== 'assistant') return false;
	if (!isText(message.text, 100000)) return false;
	if (isPresent(message, 'agentId')) {
		if (typeof message.agentId !== 'string') return false;
		if (message.agentId !== '' && !agentIds.has(message.agentId)) return false;
	}
	if (isPresent(message, 'voice')) {
		const voice = message.voice;
		if (!isObject(voice) || !isText(voice.key, 1000)) return false;
		if (typeof voice.duration !== 'number' || !Number.isFinite(voice.duration) || voice.duration < 0) return false;
	}
	if (isPresent(message, 'attachments')) {
		const attachments = message.attachments;
		if (!Array.isArray(attachments) || attachments.length > 100) return false;
		if (!allEntries(attachments, (attachment) => isText(attachment, 1000))) return false;
	}
	return true;
}

function normaliseAgent(agent: JsonObject): Agent {
	const { label: _label, description: _description, ...rest } = agent;
	const copy: JsonObject = { ...rest, voice: normalizeVoice(agent.voice as string), speed: normalizeSpeed(agent.speed as string) };
	if (isPresent(agent, 'phone')) {
		const { holdMusic: _holdMusic, ...phone } = agent.phone as JsonObject;
		copy.phone = phone;
	}
	return copy as unknown as Agent;
}

/**
 * The workspace document in its current form, or null when it breaks a rule.
 * Retired voices and speeds are mapped to current ones, and the retired agent
 * fields `label` and `description` and the phone's `holdMusic` are dropped.
 */
export function validateWorkspace(value: unknown): WorkspaceDocument | null {
	if (!isObject(value)) return null;

	const agents = value.agents;
	if (!Array.isArray(agents) || agents.length > maxAgents || !allEntries(agents, isValidAgent)) return null;

	if (isPresent(value, 'customVoices')) {
		const voices = value.customVoices;
		if (!Array.isArray(voices) || voices.length > maxCustomVoices || !allEntries(voices, isValidCustomVoice)) return null;
		if (!hasUniqueKeys(voices, (voice) => voice.id)) return null;
	}

	if (!hasUniqueKeys(agents, (agent) => agent.id)) return null;
	const agentIds = new Set(agents.map((agent) => agent.id as string));

	if (agents.length > 0 ? typeof value.active !== 'string' || !agentIds.has(value.active) : value.active !== '') return null;
	if (value.editor !== null && (typeof value.editor !== 'string' || !agentIds.has(value.editor))) return null;

	for (const agent of agents) {
		if (!isPresent(agent, 'members')) continue;
		const members = agent.members;
		if (!Array.isArray(members) || members.length > maxAgents) return null;
		if (!allEntries(members, (id) => typeof id === 'string' && id !== agent.id && agentIds.has(id))) return null;
	}

	const messages = value.messages;
	if (!isObject(messages)) return null;
	for (const [agentId, list] of Object.entries(messages)) {
		if (!agentIds.has(agentId)) return null;
		if (!Array.isArray(list) || list.length > maxMessagesPerAgent) return null;
		if (!allEntries(list, (message) => isValidMessage(message, agentIds))) return null;
		if (!hasUniqueKeys(list as WorkspaceMessage[], (message) => message.id)) return null;
	}

	if (!isFilledText(value.model, 100) || !isOneOf(value.permission, workspacePermissions)) return null;

	const copy: JsonObject = {
		...value,
		agents: agents.map(normaliseAgent),
		messages: Object.fromEntries(Object.entries(messages).map(([agentId, list]) => [agentId, [...(list as unknown[])]]))
	};
	if (Array.isArray(value.customVoices)) copy.customVoices = [...value.customVoices];
	return copy as unknown as WorkspaceDocument;
}

/**
 * The agent list without the given agent, with its id dropped from every other
 * agent's `members`, so a deleted group member leaves no dangling reference.
 */
export function removeAgentFromAgents(agents: readonly Agent[], agentId: string): Agent[] {
	return agents
		.filter((agent) => agent.id !== agentId)
		.map((agent) =>
			agent.members?.includes(agentId) ? { ...agent, members: agent.members.filter((id) => id !== agentId) } : agent
		);
}

/**
 * The workspace without the given agent: its id leaves every `members` list,
 * its conversation goes, other messages stop naming it, the first remaining
 * agent becomes the active one and an editor open on it is closed. A document
 * that `validateWorkspace` accepts is still accepted afterwards.
 */
export function removeAgentFromWorkspace(workspace: WorkspaceDocument, agentId: string): WorkspaceDocument {
	const agents = removeAgentFromAgents(workspace.agents, agentId);
	const messages: Record<string, WorkspaceMessage[]> = Object.fromEntries(
		Object.entries(workspace.messages)
			.filter(([key]) => key !== agentId)
			.map(([key, list]) => [
				key,
				list.map((message) => {
					if (message.agentId !== agentId) return message;
					const { agentId: _removed, ...rest } = message;
					return rest;
				})
			])
	);
	return {
		...workspace,
		agents,
		messages,
		active: agents[0]?.id ?? '',
		editor: workspace.editor === agentId ? null : workspace.editor
	};
}
