// The option lists of the agent editor: its tabs and the proactivity levels.
import type { AgentProactivity } from '$lib/data/workspace';
import type { EditorTab } from '../workspace-state.svelte';

/** The editor's tabs in order; the Follow-ups label carries the open follow-ups once reported. */
export function agentEditorTabs(followUps: number): { value: EditorTab; label: string }[] {
	return [
		{ value: 'profile', label: 'Profile' },
		{ value: 'setup', label: 'Setup' },
		{ value: 'calls', label: 'Calls' },
		{ value: 'follow-ups', label: followUps === 0 ? 'Follow-ups' : `Follow-ups (${followUps})` }
	];
}

export const proactivityLevels: readonly { value: AgentProactivity; description: string }[] = Object.freeze([
	{ value: 'Off', description: 'Only respond when I ask.' },
	{ value: 'Chill', description: 'Bring me things I really need to know.' },
	{ value: 'Standard', description: 'Stay on top of my life and bring me useful next steps.' },
	{ value: 'High', description: 'Actively help me stay ahead and keep track of loose ends.' }
]);
