// The layout's state around starting a call with an agent: the agent of the open call, the
// simulation it runs, and the purpose form of a simulated outbound call. `prepareCall`
// only routes here; its checks (saved edits, knowledge to simulate with) come with the
// voice call dialog.
import type { Agent } from '$lib/data/workspace';

export type CallDirection = 'inbound' | 'outbound';

export interface CallSimulation {
	direction: CallDirection;
	purpose?: string;
}

export class CallPreparation {
	callAgent = $state.raw<Agent | null>(null);
	simulation = $state.raw<CallSimulation | null>(null);
	purposeAgentId = $state<string | null>(null);
	purposeText = $state('');
	preparing = $state(false);

	async prepareCall(agent: Agent, direction?: CallDirection, purpose?: string): Promise<void> {
		if (direction === 'outbound' && !purpose) {
			this.purposeAgentId = agent.id;
			this.purposeText = '';
			return;
		}
		this.simulation = direction === undefined ? null : { direction, ...(direction === 'outbound' && { purpose }) };
		this.hidePurpose();
		this.callAgent = agent;
	}

	hidePurpose(): void {
		this.purposeAgentId = null;
		this.purposeText = '';
	}

	endCall(): void {
		this.callAgent = null;
		this.simulation = null;
	}
}
