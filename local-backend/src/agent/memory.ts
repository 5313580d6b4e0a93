// Learned knowledge: facts the agent takes from the owner's conversations. A fact starts
// suggested; the owner confirms it (dropping the fact it replaces), corrects it or deletes
// it. Facts live in SQLite per account; the documents are never touched.
import { randomUUID } from 'node:crypto';
import type { DB } from '../db.ts';
import { HttpError } from '../http.ts';

export type FactState = 'suggested' | 'confirmed';

/** A fact as the interface reads it. */
export interface LearnedFact {
	id: string;
	agentId: string;
	content: string;
	state: FactState;
	source: string;
	/** The words of the fact that confirming this one replaces. */
	replaces?: string;
	shareWithCalls?: boolean;
}

export type FactAction = 'confirm' | 'correct' | 'delete';

export const maxFactLength = 1000;
const maxSourceLength = 4000;

interface FactRow {
	id: string;
	agent_id: string;
	content: string;
	state: FactState;
	source: string;
	replaces_id: string | null;
	share_with_calls: number | null;
	replaced_content: string | null;
}

const selectFacts = `
	SELECT fact.id, fact.agent_id, fact.content, fact.state, fact.source, fact.replaces_id, fact.share_with_calls,
	       replaced.content AS replaced_content
	FROM app_agent_fact AS fact
	LEFT JOIN app_agent_fact AS replaced ON replaced.user_id = fact.user_id AND replaced.id = fact.replaces_id
	WHERE fact.user_id = ?`;

function toFact(row: FactRow): LearnedFact {
	return {
		id: row.id,
		agentId: row.agent_id,
		content: row.content,
		state: row.state,
		source: row.source,
		...(row.replaced_content !== null && { replaces: row.replaced_content }),
		...(row.share_with_calls !== null && { shareWithCalls: row.share_with_calls === 1 }),
	};
}

/** The account's facts of the given agents (all of them when none is named), oldest first. */
export function listFacts(db: DB, userId: string, agentIds: ReadonlySet<string>, agentId?: string): LearnedFact[] {
	const rows = (
		agentId === undefined
			? db.prepare(`${selectFacts} ORDER BY fact.created_at, fact.rowid`).all(userId)
			: db.prepare(`${selectFacts} AND fact.agent_id = ? ORDER BY fact.created_at, fact.rowid`).all(userId, agentId)
	) as FactRow[];
	// Facts of a removed agent stay out of sight.
	return rows.filter((row) => agentIds.has(row.agent_id)).map(toFact);
}

export interface NewFact {
	id?: string;
	agentId: string;
	content: string;
	source: string;
	state?: FactState;
	replacesId?: string;
	shareWithCalls?: boolean;
	createdAt?: string;
}

export function insertFact(db: DB, userId: string, fact: NewFact): string {
	const id = fact.id ?? randomUUID();
	db.prepare(
		`INSERT INTO app_agent_fact (id, user_id, agent_id, content, state, source, replaces_id, share_with_calls, created_at)
		 VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)`,
	).run(
		id,
		userId,
		fact.agentId,
		fact.content.slice(0, maxFactLength),
		fact.state ?? 'suggested',
		fact.source.slice(0, maxSourceLength),
		fact.replacesId ?? null,
		fact.shareWithCalls === undefined ? null : Number(fact.shareWithCalls),
		fact.createdAt ?? new Date().toISOString(),
	);
	return id;
}

export interface FactUpdate {
	id: string;
	action: FactAction;
	content: string;
	shareWithCalls?: boolean;
}

/**
 * Applies the owner's decision on one fact of one of the account's agents. A confirmation
 * must carry the fact's own words or none; a correction stores the new words as confirmed.
 * Either drops the fact this one replaces.
 */
export function updateFact(db: DB, userId: string, agentIds: ReadonlySet<string>, update: FactUpdate): void {
	db.transaction(() => {
		const row = db.prepare('SELECT agent_id, content, replaces_id FROM app_agent_fact WHERE user_id = ? AND id = ?').get(userId, update.id) as
			| { agent_id: string; content: string; replaces_id: string | null }
			| undefined;
		if (!row || !agentIds.has(row.agent_id)) throw new HttpError(404, 'There is no such fact.', 'UNKNOWN_FACT');
		if (update.action === 'delete') {
			db.prepare('DELETE FROM app_agent_fact WHERE user_id = ? AND id = ?').run(userId, update.id);
			return;
		}
		let content = row.content;
		if (update.action === 'confirm') {
			if (update.content !== '' && update.content !== row.content) {
				throw new HttpError(400, 'Confirm the fact as it stands, or correct it.', 'CONTENT_MISMATCH');
			}
		} else {
			content = update.content.trim();
			if (content === '' || content.length > maxFactLength) {
				throw new HttpError(400, `A correction holds 1 to ${maxFactLength} characters.`, 'INVALID_CONTENT');
			}
		}
		if (row.replaces_id !== null) db.prepare('DELETE FROM app_agent_fact WHERE user_id = ? AND id = ?').run(userId, row.replaces_id);
		db.prepare(
			`UPDATE app_agent_fact SET content = ?, state = 'confirmed', replaces_id = NULL,
			 share_with_calls = COALESCE(?, share_with_calls) WHERE user_id = ? AND id = ?`,
		).run(content, update.shareWithCalls === undefined ? null : Number(update.shareWithCalls), userId, update.id);
	})();
}

/**
 * The fact a "remember" message asks the agent to keep: the words after "remember (that)",
 * else the whole message, as one sentence.
 */
export function factFromMessage(text: string): string {
	const match = /\bremember\b(?:\s+that\b)?[\s,:]*/i.exec(text);
	const rest = match ? text.slice(match.index + match[0].length).trim() : '';
	let fact = (/[\p{L}\p{N}]/u.test(rest) ? rest : text.trim()).replace(/\s+/g, ' ').slice(0, maxFactLength - 1);
	fact = fact.charAt(0).toUpperCase() + fact.slice(1);
	return /[.!?]$/.test(fact) ? fact : `${fact}.`;
}

export function asksToRemember(text: string): boolean {
	return /\bremember\b/i.test(text);
}

const frontDesk = 'agent-front-desk';
const scheduler = 'agent-scheduler';

/** The demo account's learned facts: suggestions for both agents, one replacing a confirmed fact. */
export function seedFacts(db: DB, userId: string): void {
	const start = Date.now() - 3 * 24 * 3600_000;
	const at = (minutes: number) => new Date(start + minutes * 60_000).toISOString();
	const facts: NewFact[] = [
		{
			id: 'fact-tooth-pain-first-slot',
			agentId: frontDesk,
			state: 'confirmed',
			content: 'Callers with tooth pain are offered the first free slot of the day.',
			source: 'If someone calls with tooth pain, give them the first free slot of the day.',
			shareWithCalls: true,
		},
		{
			id: 'fact-tooth-pain-handoff',
			agentId: frontDesk,
			content: 'Callers with tooth pain are put through to the handoff number at once.',
			source: 'From now on, put anyone with tooth pain straight through to me.',
			replacesId: 'fact-tooth-pain-first-slot',
		},
		{
			id: 'fact-maria-mornings',
			agentId: frontDesk,
			content: 'Maria Lopez prefers to be called in the morning.',
			source: 'Maria said she can only take calls before noon, so call her in the morning.',
		},
		{
			id: 'fact-short-fridays',
			agentId: scheduler,
			content: 'Appointments on Fridays end at 15:00.',
			source: 'We close early on Fridays, so nothing after three.',
		},
	];
	db.transaction(() => facts.forEach((fact, index) => insertFact(db, userId, { ...fact, createdAt: at(index) })))();
}
