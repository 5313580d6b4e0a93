// The proposed actions of the selected agent: polled every 2 s, decided one at a time, and
// reported to the chat once applied so it can reload what the action changed.
import type { FetchFunction } from '$lib/data/repository';
import type { Agent } from '$lib/data/workspace';
import type { AgentJob, KnowledgeProposal } from './types';

export const POLL_INTERVAL_MS = 2000;
/** How often an applied job's refresh is tried before it counts as reported all the same. */
export const MAX_REFRESH_ATTEMPTS = 3;
export const DECISION_REFUSED = 'Action could not be updated. Please retry.';
export const DECISION_UNREACHABLE = 'Unable to update action.';

export type JobDecision = 'approve' | 'reject';

/**
 * Whether a knowledge proposal starts with "use on calls" ticked: the user's own tick,
 * else the stored item's choice, else whether the agent's phone settings list the item.
 */
export function defaultShareWithCalls(job: AgentJob, shareChoices: ReadonlyMap<string, boolean>, agent: Agent | null): boolean {
	if (job.payload?.type !== 'memory') return false;
	const choice = shareChoices.get(job.id);
	if (choice !== undefined) return choice;
	const payload = job.payload as KnowledgeProposal;
	if (typeof payload.expectedMemory?.shareWithCalls === 'boolean') return payload.expectedMemory.shareWithCalls;
	const itemId = payload.expectedMemory?.fileId ?? payload.memoryId;
	const listed = agent?.phone?.knowledgeIds;
	if (itemId !== undefined && Array.isArray(listed)) return listed.includes(itemId);
	return false;
}

/** The shareWithCalls field of a decision: only approving a knowledge change that keeps the item. */
export function decisionShareValue(job: AgentJob, action: JobDecision, share: () => boolean): boolean | undefined {
	if (action !== 'approve' || job.payload?.type !== 'memory') return undefined;
	if ((job.payload as KnowledgeProposal).operation === 'delete') return undefined;
	return share();
}

/** The jobs of one exchange, newest proposal first. */
export function jobsOfExchange(jobs: readonly AgentJob[], exchangeId: string): AgentJob[] {
	return jobs.filter((job) => job.executionId === exchangeId).reverse();
}

export interface ProposedActionsOptions {
	request: FetchFunction;
	/** The selected agent as the workspace document holds it, for the share default. */
	readAgent: (agentId: string) => Agent | null;
	onapplied: () => Promise<void>;
}

export class ProposedActionsState {
	jobs = $state.raw<AgentJob[]>([]);
	busy = $state(false);
	message = $state('');
	shareChoices = $state.raw(new Map<string, boolean>());

	/** Jobs already reported as applied; kept across agent changes for the component's life. */
	readonly seenCompleted = new Set<string>();
	readonly #refreshFailures = new Map<string, number>();
	readonly #options: ProposedActionsOptions;
	#agentId = '';
	#loop: { stopped: boolean; timer?: ReturnType<typeof setTimeout> } | null = null;

	constructor(options: ProposedActionsOptions) {
		this.#options = options;
	}

	/** Starts polling for an agent, stopping the loop of the previous one; answers the stop. */
	start(agentId: string): () => void {
		this.stop();
		this.#agentId = agentId;
		const loop: { stopped: boolean; timer?: ReturnType<typeof setTimeout> } = { stopped: false };
		this.#loop = loop;
		const run = async () => {
			await this.#poll(agentId, loop);
			if (!loop.stopped) loop.timer = setTimeout(run, POLL_INTERVAL_MS);
		};
		void run();
		return () => {
			if (this.#loop === loop) this.stop();
		};
	}

	stop(): void {
		if (!this.#loop) return;
		this.#loop.stopped = true;
		clearTimeout(this.#loop.timer);
		this.#loop = null;
	}

	async #poll(agentId: string, loop: { stopped: boolean }): Promise<void> {
		let answer: unknown;
		try {
			const response = await this.#options.request(`/app/agent-jobs?agent=${encodeURIComponent(agentId)}`);
			if (!response.ok) return;
			answer = await response.json();
		} catch {
			return; // offline or not JSON: keep the list, try again later
		}
		if (loop.stopped || !Array.isArray(answer)) return;
		this.jobs = answer as AgentJob[];
		for (const job of this.jobs) {
			if (loop.stopped) return;
			if (job?.status !== 'completed' || this.seenCompleted.has(job.id)) continue;
			try {
				await this.#options.onapplied();
				this.seenCompleted.add(job.id);
			} catch (error) {
				// Reported only once its refresh went through; a refresh that keeps failing
				// is given up after a few polls so it cannot run forever.
				const failures = (this.#refreshFailures.get(job.id) ?? 0) + 1;
				this.#refreshFailures.set(job.id, failures);
				if (failures >= MAX_REFRESH_ATTEMPTS) this.seenCompleted.add(job.id);
				console.error(error);
				return;
			}
		}
	}

	shareValue(job: AgentJob): boolean {
		return defaultShareWithCalls(job, this.shareChoices, this.#options.readAgent(this.#agentId));
	}

	setShareChoice(jobId: string, checked: boolean): void {
		this.shareChoices = new Map(this.shareChoices).set(jobId, checked);
	}

	async decide(job: AgentJob, action: JobDecision): Promise<void> {
		const shareWithCalls = decisionShareValue(job, action, () => this.shareValue(job));
		this.busy = true;
		this.message = '';
		let answered = false;
		try {
			const response = await this.#options.request('/app/agent-jobs', {
				method: 'POST',
				headers: { 'Content-Type': 'application/json' },
				body: JSON.stringify({ id: job.id, action, ...(shareWithCalls !== undefined && { shareWithCalls }) })
			});
			answered = true;
			if (!response.ok) throw new Error(DECISION_REFUSED);
			const status = action === 'approve' ? 'queued' : 'cancelled';
			this.jobs = this.jobs.map((entry) => (entry.id === job.id ? { ...entry, status } : entry));
		} catch (error) {
			this.message = answered && error instanceof Error ? error.message : DECISION_UNREACHABLE;
		} finally {
			this.busy = false;
		}
	}
}
