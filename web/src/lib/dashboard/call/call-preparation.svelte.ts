// The layout's way into a call with an agent: `prepareCall` saves pending edits, checks the
// agent has knowledge a simulated caller can draw on, asks for the purpose of a simulated
// outbound call, and then holds the agent (and simulation) the call dialog opens for.
import type { FetchFunction } from '$lib/data/repository';
import type { Agent } from '$lib/data/workspace';
import type { CallDirection, CallSimulation } from './types';

export const PREPARE_FAILED = 'Could not prepare the call. Please retry.';

export interface CallPreparationHooks {
	request: FetchFunction;
	/** Writes every pending document, so the backend sees the agent as edited. */
	flush: () => Promise<void>;
	selectedAgentId: () => string | null;
	onAssistantsPage: () => boolean;
	/** Opens the layout's "Create knowledge first" dialog. */
	askForKnowledge: () => void;
	showToast: (text: string) => void;
	/** Focuses the purpose field once it is on screen. */
	focusPurpose: () => void;
}

export class CallPreparation {
	callAgent = $state.raw<Agent | null>(null);
	simulation = $state.raw<CallSimulation | null>(null);
	purposeAgentId = $state<string | null>(null);
	purposeText = $state('');
	preparing = $state(false);

	readonly #hooks: CallPreparationHooks;

	constructor(hooks: CallPreparationHooks) {
		this.#hooks = hooks;
	}

	async prepareCall(agent: Agent | null | undefined, direction?: CallDirection, purpose?: string): Promise<void> {
		if (!agent || this.preparing) return;
		this.preparing = true;
		try {
			await this.#hooks.flush();
			if (!this.#stillWanted(agent)) return;
			const text = purpose?.trim() ?? '';
			if (direction) {
				const hasKnowledge = await this.#hasKnowledge(agent.id);
				if (!this.#stillWanted(agent)) return;
				if (!hasKnowledge) {
					this.hidePurpose();
					this.#hooks.askForKnowledge();
					return;
				}
				if (direction === 'outbound' && text === '') {
					this.purposeAgentId = agent.id;
					this.purposeText = '';
					this.#hooks.focusPurpose();
					return;
				}
			}
			this.simulation =
				direction === 'inbound'
					? { direction: 'inbound' }
					: direction === 'outbound'
						? { direction: 'outbound', purpose: text }
						: null;
			this.hidePurpose();
			this.callAgent = agent;
		} catch {
			this.#hooks.showToast(PREPARE_FAILED);
		} finally {
			this.preparing = false;
		}
	}

	/** Another agent selected or another page open: the preparation stops without a word. */
	#stillWanted(agent: Agent): boolean {
		return this.#hooks.selectedAgentId() === agent.id && this.#hooks.onAssistantsPage();
	}

	async #hasKnowledge(agentId: string): Promise<boolean> {
		const response = await this.#hooks.request('/app/call', {
			method: 'POST',
			headers: { 'Content-Type': 'application/json' },
			body: JSON.stringify({ agentId, action: 'simulation-status' })
		});
		if (!response.ok) throw new Error(PREPARE_FAILED);
		const answer = (await response.json()) as { hasKnowledge?: unknown } | null;
		if (typeof answer?.hasKnowledge !== 'boolean') throw new Error(PREPARE_FAILED);
		return answer.hasKnowledge;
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
