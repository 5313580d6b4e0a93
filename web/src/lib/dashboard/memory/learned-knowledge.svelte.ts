// Learned knowledge: the facts the backend suggests from the owner's conversations, which
// the owner confirms, corrects or deletes. Loads are not guarded (the last answer wins);
// updates run one at a time.
import type { FetchFunction } from '$lib/data/repository';
import type { Agent } from '$lib/data/workspace';
import { failureText } from '../failure';
import { learnedRequest, learnedShareChoice, MEMORY_TEXT, readFacts, type LearnedAction, type LearnedKnowledgeItem } from './knowledge';

export interface LearnedKnowledgeOptions {
	request: FetchFunction;
	/** The chosen agent; empty for every agent. */
	agentId: string;
	/** Every agent of the workspace: names and call knowledge. */
	agents: readonly Agent[];
}

export class LearnedKnowledgeState {
	facts = $state.raw<LearnedKnowledgeItem[]>([]);
	error = $state('');
	busy = $state(false);
	correctingId = $state<string | null>(null);
	correction = $state('');
	/** The share choices made on this page, by fact id. */
	choices = $state.raw<ReadonlyMap<string, boolean>>(new Map());

	readonly #options: LearnedKnowledgeOptions;

	constructor(options: LearnedKnowledgeOptions) {
		this.#options = options;
	}

	agentName(agentId: string): string {
		return this.#options.agents.find((agent) => agent.id === agentId)?.name ?? MEMORY_TEXT.unknownAgent;
	}

	shareChoice(fact: LearnedKnowledgeItem): boolean {
		return learnedShareChoice(fact, this.choices, this.#options.agents);
	}

	setShareChoice(fact: LearnedKnowledgeItem, share: boolean): void {
		this.choices = new Map(this.choices).set(fact.id, share);
	}

	async load(): Promise<void> {
		const agentId = this.#options.agentId;
		try {
			const response = await this.#options.request(agentId === '' ? '/app/agent-memory' : `/app/agent-memory?agent=${encodeURIComponent(agentId)}`);
			if (!response.ok) throw new Error(MEMORY_TEXT.factsNotLoaded);
			let facts: LearnedKnowledgeItem[] | null;
			try {
				facts = readFacts(await response.json());
			} catch {
				facts = null;
			}
			if (facts === null) throw new Error(MEMORY_TEXT.factsNotLoaded);
			this.facts = facts;
			this.error = '';
		} catch (error) {
			this.error = failureText(error, MEMORY_TEXT.factsFallback);
		}
	}

	confirm(fact: LearnedKnowledgeItem): Promise<void> {
		this.setShareChoice(fact, this.shareChoice(fact));
		return this.#send(fact, 'confirm');
	}

	startCorrection(fact: LearnedKnowledgeItem): void {
		this.correctingId = fact.id;
		this.correction = fact.content;
		this.setShareChoice(fact, this.shareChoice(fact));
	}

	cancelCorrection(): void {
		this.correctingId = null;
	}

	saveCorrection(): Promise<void> {
		const fact = this.facts.find((entry) => entry.id === this.correctingId);
		if (!fact || this.correction.trim() === '') return Promise.resolve();
		return this.#send(fact, 'correct');
	}

	remove(fact: LearnedKnowledgeItem): Promise<void> {
		return this.#send(fact, 'delete');
	}

	async #send(fact: LearnedKnowledgeItem, action: LearnedAction): Promise<void> {
		if (this.busy) return;
		this.busy = true;
		try {
			const response = await this.#options.request('/app/agent-memory', {
				method: 'POST',
				headers: { 'Content-Type': 'application/json' },
				body: JSON.stringify(learnedRequest(fact, action, this.correction, this.choices))
			});
			if (!response.ok) throw new Error(MEMORY_TEXT.updateRefused);
			this.correctingId = null;
			await this.load();
		} catch (error) {
			this.error = failureText(error, MEMORY_TEXT.updateFallback);
		} finally {
			this.busy = false;
		}
	}
}
