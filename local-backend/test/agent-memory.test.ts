import { randomUUID } from 'node:crypto';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { factFromMessage } from '../src/agent/memory.ts';
import { startMemory, type Client } from './helpers.ts';

let client: Client;
let stranger: string;
beforeAll(async () => {
	client = await startMemory({ chat: { stepMs: 2 } });
	stranger = await client.newUser('fact-stranger@example.test');
});
afterAll(() => client.server.close());

/** A fresh copy of the demo workspace, so each test meets the seeded facts unchanged. */
async function demoCopy(): Promise<string> {
	const response = await fetch(`${client.url}/dev/demo-account`, { method: 'POST' });
	const { email, password } = (await response.json()) as { email: string; password: string };
	return client.signIn(email, password);
}

interface Fact {
	id: string;
	agentId: string;
	content: string;
	state: string;
	source: string;
	replaces?: string;
	shareWithCalls?: boolean;
}

async function facts(token: string, agent?: string): Promise<Fact[]> {
	const response = await client.fetch(`/app/agent-memory${agent === undefined ? '' : `?agent=${agent}`}`, { token });
	expect(response.status).toBe(200);
	return response.json();
}

function update(token: string, body: unknown) {
	return client.json('/app/agent-memory', body, { token });
}

describe('listing learned facts', () => {
	it('answers an agent’s facts oldest first, or every agent’s without a query', async () => {
		const token = await demoCopy();
		const frontDesk = await facts(token, 'agent-front-desk');
		expect(frontDesk.map((fact) => [fact.id, fact.state])).toEqual([
			['fact-tooth-pain-first-slot', 'confirmed'],
			['fact-tooth-pain-handoff', 'suggested'],
			['fact-maria-mornings', 'suggested']
		]);
		expect(frontDesk[0].shareWithCalls).toBe(true);
		expect(frontDesk[1]).toMatchObject({ replaces: frontDesk[0].content, source: 'From now on, put anyone with tooth pain straight through to me.' });
		expect(Object.keys(frontDesk[2])).toEqual(['id', 'agentId', 'content', 'state', 'source']);
		expect((await facts(token)).map((fact) => fact.agentId)).toEqual(['agent-front-desk', 'agent-front-desk', 'agent-front-desk', 'agent-scheduler']);
	});

	it('keeps one account’s facts and agents from another', async () => {
		await demoCopy();
		expect(await facts(stranger)).toEqual([]);
		expect((await client.fetch('/app/agent-memory?agent=agent-front-desk', { token: stranger })).status).toBe(404);
		expect((await client.fetch('/app/agent-memory')).status).toBe(401);
	});
});

describe('deciding on a fact', () => {
	it('confirms a suggestion, drops the fact it replaces and stores the share choice', async () => {
		const token = await demoCopy();
		const before = await (await client.fetch('/app/bootstrap', { token })).json();
		const response = await update(token, { id: 'fact-tooth-pain-handoff', action: 'confirm', content: '', shareWithCalls: false });
		expect(response.status).toBe(200);
		const after = await facts(token, 'agent-front-desk');
		expect(after.map((fact) => fact.id)).toEqual(['fact-tooth-pain-handoff', 'fact-maria-mornings']);
		expect(after[0]).toEqual({
			id: 'fact-tooth-pain-handoff',
			agentId: 'agent-front-desk',
			content: 'Callers with tooth pain are put through to the handoff number at once.',
			state: 'confirmed',
			source: 'From now on, put anyone with tooth pain straight through to me.',
			shareWithCalls: false
		});
		// A fact's share choice touches no document.
		const documents = (await (await client.fetch('/app/bootstrap', { token })).json()).dashboard;
		expect(Object.fromEntries(Object.entries(documents).map(([key, value]) => [key, (value as { version: number }).version]))).toEqual(
			Object.fromEntries(Object.entries(before.dashboard).map(([key, value]) => [key, (value as { version: number }).version]))
		);
	});

	it('accepts a confirmation with the fact’s own words and refuses one with others, leaving the fact as it was', async () => {
		const token = await demoCopy();
		const refused = await update(token, { id: 'fact-maria-mornings', action: 'confirm', content: 'Maria prefers evenings.' });
		expect(refused.status).toBe(400);
		expect((await refused.json()).code).toBe('CONTENT_MISMATCH');
		expect((await facts(token, 'agent-front-desk'))[2]).toMatchObject({ content: 'Maria Lopez prefers to be called in the morning.', state: 'suggested' });

		const confirmed = await update(token, { id: 'fact-maria-mornings', action: 'confirm', content: 'Maria Lopez prefers to be called in the morning.' });
		expect(confirmed.status).toBe(200);
		expect((await facts(token, 'agent-front-desk'))[2].state).toBe('confirmed');
	});

	it('stores a correction trimmed, as confirmed, and deletes a fact', async () => {
		const token = await demoCopy();
		expect((await update(token, { id: 'fact-short-fridays', action: 'correct', content: '  Fridays end at 14:30.  ', shareWithCalls: true })).status).toBe(200);
		expect(await facts(token, 'agent-scheduler')).toEqual([
			expect.objectContaining({ id: 'fact-short-fridays', content: 'Fridays end at 14:30.', state: 'confirmed', shareWithCalls: true })
		]);
		expect((await update(token, { id: 'fact-short-fridays', action: 'delete', content: '' })).status).toBe(200);
		expect(await facts(token, 'agent-scheduler')).toEqual([]);
		expect((await update(token, { id: 'fact-short-fridays', action: 'delete', content: '' })).status).toBe(404);
	});

	it('answers 404 for another account’s fact and changes nothing', async () => {
		const token = await demoCopy();
		expect((await update(stranger, { id: 'fact-maria-mornings', action: 'delete', content: '' })).status).toBe(404);
		expect((await update(stranger, { id: 'fact-maria-mornings', action: 'correct', content: 'Mine now.' })).status).toBe(404);
		expect((await facts(token, 'agent-front-desk')).map((fact) => fact.id)).toContain('fact-maria-mornings');
	});

	it.each([
		{ case: 'a list', body: [] },
		{ case: 'an unknown field', body: { id: 'fact-maria-mornings', action: 'delete', content: '', extra: 1 } },
		{ case: 'no id', body: { action: 'delete', content: '' } },
		{ case: 'an unknown action', body: { id: 'fact-maria-mornings', action: 'approve', content: '' } },
		{ case: 'no content', body: { id: 'fact-maria-mornings', action: 'delete' } },
		{ case: 'a share flag that is not a boolean', body: { id: 'fact-maria-mornings', action: 'confirm', content: '', shareWithCalls: 'yes' } },
		{ case: 'an empty correction', body: { id: 'fact-maria-mornings', action: 'correct', content: '   ' } },
		{ case: 'a correction over 1000 characters', body: { id: 'fact-maria-mornings', action: 'correct', content: 'x'.repeat(1001) } }
	])('refuses $case with 400', async ({ body }) => {
		const token = await demoCopy();
		expect((await update(token, body)).status).toBe(400);
		expect((await facts(token, 'agent-front-desk'))[2]).toMatchObject({ state: 'suggested', content: 'Maria Lopez prefers to be called in the morning.' });
	});
});

describe('the remember trigger word', () => {
	it.each([
		{ message: 'Please remember that Dr. Lee is off on Thursdays', fact: 'Dr. Lee is off on Thursdays.' },
		{ message: 'remember: the alarm code changes monthly!', fact: 'The alarm code changes monthly!' },
		{ message: 'Can you remember?', fact: 'Can you remember?' }
	])('takes "$fact" from "$message"', ({ message, fact }) => expect(factFromMessage(message)).toBe(fact));

	it('suggests a fact for the agent once the exchange completes', async () => {
		const token = await demoCopy();
		const message = 'Please remember that Dr. Lee is off on Thursdays';
		const sent = await client.json('/app/chat', { id: randomUUID(), agentId: 'agent-scheduler', text: message, fileIds: [] }, { token });
		expect(sent.status).toBeLessThan(300);
		let learned: Fact[] = [];
		for (let attempt = 0; attempt < 200 && learned.length < 2; attempt++) {
			learned = await facts(token, 'agent-scheduler');
			await new Promise((resolve) => setTimeout(resolve, 10));
		}
		expect(learned[1]).toMatchObject({ agentId: 'agent-scheduler', content: 'Dr. Lee is off on Thursdays.', state: 'suggested', source: message });
	});
});
