// The panels and dialogs the dashboard's first screen (the chat of the selected agent) does not
// show. Each comes with its own code, loaded the first time it is opened (see OnDemand).
import { onDemandComponent } from './on-demand.svelte';

export const panels = {
	agentEditor: onDemandComponent(() => import('./editor/AgentEditor.svelte')),
	knowledge: onDemandComponent(() => import('./knowledge/KnowledgePanel.svelte')),
	tasks: onDemandComponent(() => import('./tasks/TasksPanel.svelte')),
	callLog: onDemandComponent(() => import('./calls/CallLogPanel.svelte')),
	library: onDemandComponent(() => import('./library/AssistantLibrary.svelte')),
	voiceCall: onDemandComponent(() => import('./call/VoiceCallDialog.svelte')),
	callHistory: onDemandComponent(() => import('./calls/CallHistory.svelte')),
	contacts: onDemandComponent(() => import('./contacts/ContactsPage.svelte')),
	settings: onDemandComponent(() => import('./settings/SettingsPanel.svelte')),
	connectorPreview: onDemandComponent(() => import('./settings/ConnectorPreviewDialog.svelte'))
};
