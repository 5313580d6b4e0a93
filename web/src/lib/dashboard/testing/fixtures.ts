// Small workspaces for the dashboard's tests.
import type { Agent, WorkspaceDocument } from '$lib/data/workspace';

export function agent(id: string, fields: Partial<Agent> = {}): Agent {
	return {
		id,
		name: id.replace(/^agent-/, '').replace(/^\w/, (letter) => letter.toUpperCase()),
		language: 'English',
		voice: 'Female American',
		speed: '1',
		color: 'var(--color-logo-gold)',
		shape: 'square',
		emotion: 0,
		notifications: true,
		...fields
	};
}

export function workspace(agents: Agent[], fields: Partial<WorkspaceDocument> = {}): WorkspaceDocument {
	return {
		agents,
		messages: {},
		customVoices: [],
		active: agents[0]?.id ?? '',
		editor: null,
		model: 'Auto',
		permission: 'Ask before actions',
		...fields
	};
}
