import { describe, expect, it } from 'vitest';
import type { KnowledgeItem } from '$lib/data/records';
import { conflictMessage, createDashboardRepository, refreshFailedMessage } from '$lib/data/repository';
import { FakeBackend } from '../testing/fake-backend';
import { KNOWLEDGE_TEXT, KnowledgePanelState } from './knowledge-panel.svelte';

const hours: KnowledgeItem = { id: 'hours', agentId: 'agent-front', kind: 'Text', title: 'Opening hours', content: 'Nine to five.' };
const guide: KnowledgeItem = { id: 'guide', agentId: 'agent-front', kind: 'File', title: 'Guide.pdf', content: '', fileId: 'file-guide' };
const prices: KnowledgeItem = { id: 'prices', agentId: 'agent-front', kind: 'File', title: 'Prices.pdf', content: '', fileId: 'file-prices' };
const pricesCopy: KnowledgeItem = { ...prices, id: 'prices-copy', agentId: 'agent-scheduler' };
const parking: KnowledgeItem = { id: 'parking', agentId: 'agent-scheduler', kind: 'Text', title: 'Parking', content: 'Behind the building.' };

type Answer = 'ok' | 'missing' | 'refused' | 'network';

/** A panel of Front Desk over the real document store; file DELETEs answer from the list. */
function panel(held: KnowledgeItem[] = [hours, guide, prices, pricesCopy, parking]) {
	const backend = new FakeBackend({ memories: held });
	const repository = createDashboardRepository(backend.snapshot(), backend.request);
	const fileAnswers: Answer[] = [];
	for (const fileId of ['file-guide', 'file-prices']) {
		backend.routes.set(`/app/files/${fileId}`, () => {
			const answer = fileAnswers.shift() ?? 'ok';
			if (answer === 'network') throw new TypeError('Failed to fetch');
			const status = { ok: 200, missing: 404, refused: 500 }[answer];
			return Response.json(answer === 'ok' ? {} : { message: 'Nope.' }, { status });
		});
	}
	const state = new KnowledgePanelState({ repository, request: backend.request, agentId: 'agent-front', download: async () => {} });
	const server = () => backend.documents.get('memories')!;
	const deletes = () => backend.calls.filter((call) => call.method === 'DELETE').map((call) => call.path);
	return { backend, state, fileAnswers, server, deletes };
}

const ids = (items: readonly KnowledgeItem[]) => items.map((item) => item.id);

describe('deleting knowledge', () => {
	it.each([
		{
			case: 'a Text item: no file request',
			item: hours,
			removed: true,
			stored: ['guide', 'prices', 'prices-copy', 'parking'],
			deletes: []
		},
		{
			case: 'the last item using a file: one DELETE',
			item: guide,
			removed: true,
			stored: ['hours', 'prices', 'prices-copy', 'parking'],
			deletes: ['/app/files/file-guide']
		},
		{
			case: 'a file another agent’s item still uses: kept',
			item: prices,
			removed: true,
			stored: ['hours', 'guide', 'prices-copy', 'parking'],
			deletes: []
		},
		{
			case: 'a file that is gone already (404): no error',
			item: guide,
			files: ['missing'] as Answer[],
			removed: true,
			stored: ['hours', 'prices', 'prices-copy', 'parking'],
			deletes: ['/app/files/file-guide']
		},
		{
			case: 'an item deleted meanwhile elsewhere: no error, nothing to write',
			item: hours,
			server: [guide, prices, pricesCopy, parking],
			removed: true,
			stored: ['guide', 'prices', 'prices-copy', 'parking'],
			deletes: [],
			puts: 0
		},
		{
			case: 'an item added meanwhile elsewhere: kept by the write',
			item: hours,
			server: [hours, guide, prices, pricesCopy, parking, { ...hours, id: 'insurance', title: 'Insurance' }],
			removed: true,
			stored: ['guide', 'prices', 'prices-copy', 'parking', 'insurance'],
			deletes: []
		},
		{
			case: 'a refused refresh',
			item: guide,
			gets: [{ status: 500 }],
			removed: false,
			error: refreshFailedMessage
		},
		{
			case: 'a refresh that is not JSON',
			item: guide,
			gets: [{ status: 200, text: '<html>gateway</html>' }],
			removed: false,
			error: KNOWLEDGE_TEXT.deleteFailed
		},
		{
			case: 'a refresh failing on the network',
			item: guide,
			gets: ['network' as const],
			removed: false,
			error: KNOWLEDGE_TEXT.deleteFailed
		},
		{
			case: 'a write refused as a conflict',
			item: guide,
			writes: [{ status: 409, body: { message: 'Version conflict.' } }],
			removed: false,
			error: 'Version conflict.'
		},
		{
			case: 'a write refused without a message',
			item: guide,
			writes: [{ status: 500, text: 'Bad gateway' }],
			removed: false,
			error: KNOWLEDGE_TEXT.deleteFailed
		},
		{
			case: 'a write failing on the network',
			item: guide,
			writes: ['network' as const],
			removed: false,
			error: KNOWLEDGE_TEXT.deleteFailed
		},
		{
			case: 'a refused file DELETE: the item stays removed',
			item: guide,
			files: ['refused'] as Answer[],
			removed: true,
			stored: ['hours', 'prices', 'prices-copy', 'parking'],
			deletes: ['/app/files/file-guide'],
			error: KNOWLEDGE_TEXT.fileNotDeleted,
			orphan: 'file-guide'
		},
		{
			case: 'a file DELETE failing on the network: the item stays removed',
			item: guide,
			files: ['network'] as Answer[],
			removed: true,
			stored: ['hours', 'prices', 'prices-copy', 'parking'],
			deletes: ['/app/files/file-guide'],
			error: KNOWLEDGE_TEXT.fileNotDeleted,
			orphan: 'file-guide'
		}
	])('$case', async (c) => {
		const { backend, state, fileAnswers, server, deletes } = panel();
		if (c.server) server().value = c.server;
		if (c.gets) backend.getFailures.push(...c.gets);
		if (c.writes) backend.putFailures.push(...c.writes);
		if (c.files) fileAnswers.push(...c.files);
		const before = structuredClone(server().value);
		state.expandedId = c.item.id;

		expect(await state.deleteItem(c.item)).toBe(c.removed);
		expect(state.busy).toBe(false);
		expect(state.error).toBe(c.error ?? '');
		expect(state.orphanedFileId).toBe(c.orphan ?? null);
		if (c.removed) {
			expect(ids(server().value as KnowledgeItem[])).toEqual(c.stored);
			expect(ids(state.items)).toEqual(c.stored);
			expect(deletes()).toEqual(c.deletes);
			expect(state.expandedId).toBeNull();
			if (c.puts !== undefined) expect(backend.puts('memories')).toHaveLength(c.puts);
		} else {
			expect(server().value).toEqual(before);
			expect(ids(state.items)).toContain(c.item.id);
			expect(deletes()).toEqual([]);
		}
	});

	it('retries a left-behind file after a refresh: deleted, gone already, or now in use', async () => {
		for (const [answer, expected] of [
			['ok', ['/app/files/file-guide', '/app/files/file-guide']],
			['missing', ['/app/files/file-guide', '/app/files/file-guide']],
			['in use', ['/app/files/file-guide']]
		] as const) {
			const { state, fileAnswers, server, deletes } = panel();
			fileAnswers.push('refused');
			await state.deleteItem(guide);
			expect(state.orphanedFileId).toBe('file-guide');
			if (answer === 'in use') server().value = [...(server().value as KnowledgeItem[]), { ...guide, id: 'guide-again' }];
			else fileAnswers.push(answer);

			await state.retryFileDelete();
			expect(deletes(), answer).toEqual(expected);
			expect([state.error, state.orphanedFileId], answer).toEqual(['', null]);
			if (answer === 'in use') expect(ids(state.items)).toContain('guide-again');
		}
	});

	it('keeps Retry when the retry fails again or its refresh does', async () => {
		const { backend, state, fileAnswers, deletes } = panel();
		fileAnswers.push('refused', 'refused');
		await state.deleteItem(guide);
		await state.retryFileDelete();
		backend.getFailures.push('network');
		await state.retryFileDelete();
		expect(deletes()).toEqual(['/app/files/file-guide', '/app/files/file-guide']);
		expect([state.error, state.orphanedFileId]).toEqual([KNOWLEDGE_TEXT.fileNotDeleted, 'file-guide']);
	});

	it('ignores a second deletion while one runs', async () => {
		const { backend, state, deletes } = panel();
		const first = state.deleteItem(guide);
		expect(state.busy).toBe(true);
		expect(await state.deleteItem(hours)).toBe(false);
		expect(await first).toBe(true);
		expect(deletes()).toEqual(['/app/files/file-guide']);
		expect(backend.puts('memories')).toHaveLength(1);
		expect(ids(state.items)).toContain('hours');
	});

	it('reports a locked document on later deletions', async () => {
		const { backend, state } = panel();
		backend.putFailures.push({ status: 409, body: {} });
		await state.deleteItem(hours);
		expect(state.error).toBe(KNOWLEDGE_TEXT.deleteFailed);
		await state.deleteItem(hours);
		expect(state.error).toBe(conflictMessage);
	});
});

describe('the panel’s list', () => {
	it('shows the agent’s items in list order and keeps the held list when a refresh fails', async () => {
		const { backend, state, server } = panel();
		expect(ids(state.shown)).toEqual(['hours', 'guide', 'prices']);
		server().value = [parking, prices];
		backend.getFailures.push('network');
		await expect(state.refresh()).rejects.toThrow();
		expect(ids(state.shown)).toEqual(['hours', 'guide', 'prices']);
		await state.refresh();
		expect(ids(state.shown)).toEqual(['prices']);
	});

	it('expands one item at a time', () => {
		const { state } = panel();
		state.toggle('hours');
		state.toggle('guide');
		expect(state.expandedId).toBe('guide');
		state.toggle('guide');
		expect(state.expandedId).toBeNull();
	});

	it.each([
		{ thrown: new Error('File could not be downloaded. Please try again.'), error: 'File could not be downloaded. Please try again.' },
		{ thrown: new TypeError('Failed to fetch'), error: KNOWLEDGE_TEXT.downloadFailed },
		{ thrown: 'denied', error: KNOWLEDGE_TEXT.downloadFailed }
	])('a failed download shows $error', async ({ thrown, error }) => {
		const backend = new FakeBackend({ memories: [guide] });
		const saved: [string, string][] = [];
		const state = new KnowledgePanelState({
			repository: createDashboardRepository(backend.snapshot(), backend.request),
			request: backend.request,
			agentId: 'agent-front',
			download: async (fileId, name) => {
				saved.push([fileId, name]);
				throw thrown;
			}
		});
		await state.download(guide);
		expect(saved).toEqual([['file-guide', 'Guide.pdf']]);
		expect(state.error).toBe(error);
	});
});
