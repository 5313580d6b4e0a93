import { describe, expect, it } from 'vitest';
import { demoContacts, demoMemories, demoProduct, demoRecurring, demoWorkspace } from '../src/seed.ts';
import { validateDocument, type DocumentKey } from '../src/validators.ts';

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
