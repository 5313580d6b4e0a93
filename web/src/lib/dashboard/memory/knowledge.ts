// The Memory page's rules as plain functions: which saved items a search shows, the share
// defaults of learned facts and opened items, and the body of a learned-fact update.
import type { KnowledgeItem } from '$lib/data/records';
import type { Agent } from '$lib/data/workspace';

export const MEMORY_TEXT = {
	noAgents: 'Create an agent first',
	unknownAgent: 'Unknown agent',
	saveFailed: 'Knowledge could not be saved.',
	tooLong: 'Knowledge text can be up to 100,000 characters.',
	tooMany: 'The context library holds up to 1000 items.',
	refused: 'This knowledge cannot be saved as it is.',
	badSize: 'Choose a non-empty file up to 10 MB.',
	unsupported: 'Unsupported file type.',
	uploadFailed: 'Upload failed.',
	notRefreshed: 'Uploaded, but the list could not be refreshed.',
	fileNotDeleted: 'Knowledge removed, but its file could not be deleted.',
	removeFailed: 'Knowledge could not be removed.',
	downloadFailed: 'Download failed.',
	factsNotLoaded: 'Knowledge suggestions could not be loaded.',
	factsFallback: 'Unable to load learned knowledge.',
	updateRefused: 'Knowledge could not be updated. Please retry.',
	updateFallback: 'Unable to update knowledge.'
} as const;

export const maxKnowledgeText = 100_000;
export const maxCorrection = 1000;

/** One fact the backend learned from the owner's conversations. */
export interface LearnedKnowledgeItem {
	id: string;
	agentId: string;
	content: string;
	state: 'suggested' | 'confirmed';
	source: string;
	replaces?: string;
	shareWithCalls?: boolean;
}

export type LearnedAction = 'correct' | 'confirm' | 'delete';

/** The body of a fact update, keys in the order the backend expects. */
export interface LearnedKnowledgeRequest {
	id: string;
	action: LearnedAction;
	content: string;
	shareWithCalls?: boolean;
}

function isFact(value: unknown): value is LearnedKnowledgeItem {
	if (typeof value !== 'object' || value === null) return false;
	const fact = value as Record<string, unknown>;
	return (
		typeof fact.id === 'string' &&
		typeof fact.agentId === 'string' &&
		typeof fact.content === 'string' &&
		(fact.state === 'suggested' || fact.state === 'confirmed') &&
		typeof fact.source === 'string' &&
		(fact.replaces === undefined || typeof fact.replaces === 'string') &&
		(fact.shareWithCalls === undefined || typeof fact.shareWithCalls === 'boolean')
	);
}

/** The facts of an answer, or null when it is not a list; entries of another shape are left out. */
export function readFacts(answer: unknown): LearnedKnowledgeItem[] | null {
	return Array.isArray(answer) ? answer.filter(isFact) : null;
}

function sharedOnCalls(agents: readonly Agent[], agentId: string, id: string): boolean {
	return agents.find((agent) => agent.id === agentId)?.phone?.knowledgeIds?.includes(id) ?? false;
}

/**
 * Whether a fact is allowed on calls: the owner's choice on this page, else the fact's own
 * flag, else whether its agent lists it in the knowledge of its calls.
 */
export function learnedShareChoice(
	fact: LearnedKnowledgeItem,
	choices: ReadonlyMap<string, boolean>,
	agents: readonly Agent[]
): boolean {
	return choices.get(fact.id) ?? fact.shareWithCalls ?? sharedOnCalls(agents, fact.agentId, fact.id);
}

/** The share tick of a text item opened for editing. */
export function textShareDefault(item: KnowledgeItem, agents: readonly Agent[]): boolean {
	return item.shareWithCalls ?? sharedOnCalls(agents, item.agentId, item.id);
}

/**
 * The update of one fact. Only a correction carries new words: a confirmation sends the
 * fact as it stands, a deletion nothing. The share flag goes only when the owner chose one.
 */
export function learnedRequest(
	fact: LearnedKnowledgeItem,
	action: LearnedAction,
	correction: string,
	choices: ReadonlyMap<string, boolean>
): LearnedKnowledgeRequest {
	const content = action === 'correct' ? correction : action === 'confirm' ? fact.content : '';
	const choice = choices.get(fact.id);
	return { id: fact.id, action, content, ...(choice !== undefined && { shareWithCalls: choice }) };
}

/** The items a search shows: title and content, in lower case, hold the search as typed. */
export function matchingItems(items: readonly KnowledgeItem[], search: string): KnowledgeItem[] {
	const needle = search.toLowerCase();
	return items.filter((item) => `${item.title} ${item.content}`.toLowerCase().includes(needle));
}

export function savedCount(shown: number, total: number, search: string): string {
	return search === '' ? String(total) : `${shown} of ${total}`;
}
