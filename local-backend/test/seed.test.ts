import { describe, expect, it } from 'vitest';
import { demoContacts, demoMemories, demoProduct, demoRecurring, demoWorkspace } from '../src/seed.ts';
import { validateDocument, type DocumentKey } from '../src/validators.ts';
import { startMemory } from './helpers.ts';

describe('the demo workspace', () => {
	it.each([
		['workspace', demoWorkspace],
		['product', demoProduct],
		['contacts', demoContacts],
		['recurring', demoRecurring],
		['memories', demoMemories],
	] as [DocumentKey, unknown][])('%s passes the shared validator unchanged', (key, value) => {
		expect(validateDocument(key, value)).toEqual(value);
	});

	it('points every recurring task, memory and shared knowledge id at its own data', () => {
		const agents = new Set(demoWorkspace.agents.map((agent) => agent.id));
		for (const item of [...demoRecurring, ...demoMemories]) expect(agents).toContain(item.agentId);
		const memories = new Set(demoMemories.map((item) => item.id));
		for (const agent of demoWorkspace.agents) {
			for (const id of agent.phone.knowledgeIds as string[]) expect(memories).toContain(id);
		}
	});
});

describe('demo copies for tests', () => {
	it('gives each new account the demo workspace under the same ids, apart from the others', async () => {
		const client = await startMemory();
		try {
			const create = () => fetch(`${client.url}/dev/demo-account`, { method: 'POST' });
			const first = (await (await create()).json()) as { email: string; password: string };
			const second = (await (await create()).json()) as { email: string; password: string };
			expect(first.email).not.toBe(second.email);
			const tokens = [await client.signIn(first.email, first.password), await client.signIn(second.email, second.password)];
			for (const token of tokens) {
				const workspace = (await (await client.fetch('/app/data/workspace', { token })).json()) as { value: typeof demoWorkspace };
				expect(workspace.value).toEqual(demoWorkspace);
			}
			// The seeded live-call alert is per account: ending it in one copy leaves the other's.
			const rows = (token: string) => client.fetch('/app/telephony/calls?urgent=live', { token }).then((r) => r.json());
			expect(await rows(tokens[0])).toEqual(await rows(tokens[1]));

			const taken = await fetch(`${client.url}/dev/demo-account`, {
				method: 'POST',
				headers: { 'content-type': 'application/json' },
				body: JSON.stringify({ email: first.email }),
			});
			expect(taken.status).toBe(409);
			const bad = await fetch(`${client.url}/dev/demo-account`, {
				method: 'POST',
				headers: { 'content-type': 'application/json' },
				body: JSON.stringify({ email: 'not an address' }),
			});
			expect(bad.status).toBe(400);
		} finally {
			await client.server.close();
		}
	});
});
