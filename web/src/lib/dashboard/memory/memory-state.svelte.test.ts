import { describe, expect, it } from 'vitest';
import type { KnowledgeItem } from '$lib/data/records';
import { createDashboardRepository } from '$lib/data/repository';
import { agent } from '../testing/fixtures';
import { FakeBackend } from '../testing/fake-backend';
import { ContextLibraryState } from './context-library.svelte';
import { MEMORY_TEXT, type LearnedKnowledgeItem } from './knowledge';
import { LearnedKnowledgeState } from './learned-knowledge.svelte';

const frontDesk = agent('agent-front', { name: 'Front Desk', phone: { knowledgeIds: ['hours', 'fact-b'] } as never });
const scheduler = agent('agent-scheduler', { name: 'Scheduler' });
const agents = [frontDesk, scheduler];

const hours: KnowledgeItem = { id: 'hours', agentId: 'agent-front', kind: 'Text', title: 'Opening hours', content: 'Nine to five.' };
const prices: KnowledgeItem = { id: 'prices', agentId: 'agent-front', kind: 'Text', title: 'Prices', content: 'Check-up $120.', shareWithCalls: false };

function library(memories: unknown = [hours, prices]) {
	const backend = new FakeBackend({ memories });
	const repository = createDashboardRepository(backend.snapshot(), backend.request);
	const downloads: [string, string][] = [];
	const downloadFailures: unknown[] = [];
	let ids = 0;
	const state = new ContextLibraryState({
		repository,
		request: backend.request,
		agents,
		agentId: 'agent-front',
		download: async (fileId, name) => {
			if (downloadFailures.length > 0) throw downloadFailures.shift();
			downloads.push([fileId, name]);
		},
		newId: () => `id-${++ids}`
	});
	return { backend, state, downloads, downloadFailures };
}

/** Makes PUT /app/files/{id} add the file's item to the stored library, as the service does. */
function acceptUploads(backend: FakeBackend, count: number) {
	for (let index = 1; index <= count; index++) {
		const id = `id-${index}`;
		backend.routes.set(`/app/files/${id}`, () => {
			const memories = backend.documents.get('memories')!;
			const name = decodeURIComponent(backend.calls.at(-1)!.headers['x-file-name']);
			memories.value = [...(memories.value as KnowledgeItem[]), { id: `item-${id}`, agentId: 'agent-front', kind: 'File', title: name, content: '', fileId: id }];
			memories.version += 1;
			return Response.json({ id }, { status: 201 });
		});
	}
}

function file(name: string, size = 4): File {
	return new File([new Uint8Array(size)], name);
}

const uploads = (backend: FakeBackend) => backend.calls.filter((call) => call.method === 'PUT' && call.path.startsWith('/app/files/'));

describe('uploading knowledge files', () => {
	it('sends each file with its headers and lists it; an 11 MiB file stops the rest', async () => {
		const { backend, state } = library();
		acceptUploads(backend, 3);
		state.setKind('File');
		state.share = true;
		await state.upload([file('Price list (2026).pdf'), file('scan.pdf', 11 * 1024 * 1024), file('notes.txt')]);
		expect(uploads(backend).map((call) => [call.path, call.headers])).toEqual([
			['/app/files/id-1', { 'x-file-name': 'Price%20list%20(2026).pdf', 'x-agent-id': 'agent-front', 'x-share-with-calls': 'true' }]
		]);
		expect(state.agentItems.map((item) => item.title)).toEqual(['Opening hours', 'Prices', 'Price list (2026).pdf']);
		expect([state.error, state.busy]).toEqual([MEMORY_TEXT.badSize, false]);
	});

	it.each([
		{ name: 'report.PDF', size: 4, error: '' },
		{ name: 'setup.exe', size: 4, error: MEMORY_TEXT.unsupported },
		{ name: 'archive.tar.gz', size: 4, error: MEMORY_TEXT.unsupported },
		{ name: 'empty.txt', size: 0, error: MEMORY_TEXT.badSize },
		{ name: 'exactly-10-mib.csv', size: 10 * 1024 * 1024, error: '' }
	])('$name of $size bytes: "$error"', async ({ name, size, error }) => {
		const { backend, state } = library();
		acceptUploads(backend, 1);
		await state.upload([file(name, size)]);
		expect(state.error).toBe(error);
		expect(uploads(backend)).toHaveLength(error ? 0 : 1);
	});

	it.each([
		{ case: 'a refusal with a message', answer: () => Response.json({ message: 'Storage is full.' }, { status: 507 }), error: 'Storage is full.' },
		{ case: 'a refusal that is not JSON', answer: () => new Response('<h1>Bad gateway</h1>', { status: 502 }), error: MEMORY_TEXT.uploadFailed },
		{
			case: 'a network failure',
			answer: () => {
				throw new TypeError('Failed to fetch');
			},
			error: MEMORY_TEXT.uploadFailed
		}
	])('stops at $case and keeps the files before it', async ({ answer, error }) => {
		const { backend, state } = library();
		acceptUploads(backend, 1);
		backend.routes.set('/app/files/id-2', answer);
		await state.upload([file('a.txt'), file('b.txt'), file('c.txt')]);
		expect(uploads(backend).map((call) => call.path)).toEqual(['/app/files/id-1', '/app/files/id-2']);
		expect(state.error).toBe(error);
		expect(state.agentItems.map((item) => item.title)).toContain('a.txt');
	});

	it('counts a file whose list refresh failed as uploaded and goes on with the next', async () => {
		const { backend, state } = library();
		acceptUploads(backend, 3);
		backend.getFailures.push({ status: 500 });
		const sending = state.upload([file('a.txt'), file('b.txt'), file('c.txt')]);
		await sending;
		expect(uploads(backend)).toHaveLength(3);
		// The later refreshes caught up: every file is listed and nothing is left to say.
		expect(state.agentItems.map((item) => item.title)).toEqual(['Opening hours', 'Prices', 'a.txt', 'b.txt', 'c.txt']);
		expect(state.error).toBe('');

		backend.routes.set('/app/files/id-4', () => Response.json({}, { status: 201 }));
		backend.getFailures.push('network');
		await state.upload([file('d.txt')]);
		expect(state.error).toBe(MEMORY_TEXT.notRefreshed);
	});

	it('sends nothing for the agent-less page or to a full library', async () => {
		const full = Array.from({ length: 1000 }, (_, index) => ({ ...hours, id: `item-${index}` }));
		const { backend, state } = library(full);
		await state.upload([file('a.txt')]);
		expect(state.error).toBe(MEMORY_TEXT.tooMany);
		state.chosenAgentId = '';
		state.error = '';
		await state.upload([file('a.txt')]);
		expect(state.error).toBe('');
		expect(uploads(backend)).toHaveLength(0);
	});
});

describe('removing knowledge', () => {
	const shared = (id: string, agentId: string): KnowledgeItem => ({ id, agentId, kind: 'File', title: `${id}.pdf`, content: '', fileId: 'file-1' });

	it('deletes a file only when no item of any agent still uses it', async () => {
		const { backend, state } = library([shared('a', 'agent-front'), shared('b', 'agent-scheduler'), hours]);
		const deletes = () => backend.calls.filter((call) => call.method === 'DELETE').map((call) => call.path);
		backend.routes.set('/app/files/file-1', () => new Response(null, { status: 204 }));
		await state.remove(state.items[0]);
		expect(deletes()).toEqual([]);
		expect((backend.documents.get('memories')!.value as KnowledgeItem[]).map((item) => item.id)).toEqual(['b', 'hours']);
		await state.remove(state.items[0]);
		expect(deletes()).toEqual(['/app/files/file-1']);
		expect(state.error).toBe('');
	});

	it('keeps the item removed when its file cannot be deleted, and deletes the file on Retry', async () => {
		const { backend, state } = library([shared('a', 'agent-front')]);
		backend.routes.set('/app/files/file-1', () => new Response(null, { status: 500 }));
		await state.remove(state.items[0]);
		expect([state.items, state.error, state.orphanedFileId]).toEqual([[], MEMORY_TEXT.fileNotDeleted, 'file-1']);
		expect(backend.documents.get('memories')!.value).toEqual([]);

		backend.routes.set('/app/files/file-1', () => new Response(null, { status: 204 }));
		await state.retryFileDelete();
		expect([state.error, state.orphanedFileId]).toEqual(['', null]);
	});

	it('keeps the list when the write fails and resets the form of a removed edited item', async () => {
		const { backend, state } = library();
		backend.putFailures.push({ status: 500, body: { message: 'Storage is offline.' } });
		await state.remove(hours);
		expect([state.items.length, state.error]).toEqual([2, 'Storage is offline.']);
		state.edit(hours);
		await state.remove(hours);
		expect([state.editedId, state.title, state.error]).toEqual([null, '', '']);
	});
});

describe('text knowledge', () => {
	it('writes a new item with its keys in order, trimmed, and resets the form', async () => {
		const { backend, state } = library();
		state.title = '  Parking ';
		state.content = ' Behind the building. ';
		state.share = true;
		await state.saveText();
		const sent = (backend.puts('memories')[0].body as { value: KnowledgeItem[] }).value;
		expect(Object.entries(sent[2])).toEqual([
			['id', 'id-1'],
			['agentId', 'agent-front'],
			['kind', 'Text'],
			['title', 'Parking'],
			['content', 'Behind the building.'],
			['shareWithCalls', true]
		]);
		expect([state.title, state.content, state.share]).toEqual(['', '', false]);
	});

	it('opens an item with the share default of its agent’s calls and saves it in place', async () => {
		const { backend, state } = library();
		state.chosenAgentId = 'agent-scheduler';
		state.edit(hours);
		expect([state.chosenAgentId, state.share, state.editedId]).toEqual(['agent-front', true, 'hours']);
		state.edit(prices);
		expect(state.share).toBe(false);
		state.content = 'Check-up $130.';
		await state.saveText();
		const sent = (backend.puts('memories')[0].body as { value: KnowledgeItem[] }).value;
		expect(sent.map((item) => [item.id, item.content])).toEqual([
			['hours', 'Nine to five.'],
			['prices', 'Check-up $130.']
		]);
	});

	it('drops an edit when the kind changes', () => {
		const { state } = library();
		state.edit(hours);
		state.setKind('File');
		expect([state.kind, state.editedId, state.title, state.content]).toEqual(['File', null, '', '']);
	});

	it.each([
		{ case: '100,001 characters', memories: [hours], content: 'x'.repeat(100_001), error: MEMORY_TEXT.tooLong },
		{ case: 'the 1001st item', memories: Array.from({ length: 1000 }, (_, index) => ({ ...hours, id: `item-${index}` })), content: 'More.', error: MEMORY_TEXT.tooMany }
	])('sends nothing for $case', async ({ memories, content, error }) => {
		const { backend, state } = library(memories);
		state.title = 'Note';
		state.content = content;
		await state.saveText();
		expect([state.error, state.title]).toEqual([error, 'Note']);
		expect(backend.puts()).toHaveLength(0);
	});

	it('keeps the form when the write fails', async () => {
		const { backend, state } = library();
		backend.putFailures.push('network');
		state.title = 'Parking';
		state.content = 'Behind.';
		await state.saveText();
		expect([state.error, state.title, state.busy]).toEqual([MEMORY_TEXT.saveFailed, 'Parking', false]);
	});

	it('counts the shown items against the agent’s total', () => {
		const others = ['Parking', 'Insurance', 'Parking for staff'].map((title, index) => ({ ...hours, id: `n${index}`, title }));
		const { state } = library([hours, prices, ...others, { ...hours, id: 'elsewhere', agentId: 'agent-scheduler', title: 'Parking' }]);
		expect(state.countText).toBe('5');
		state.search = 'PARK';
		expect([state.countText, state.agentItems.length]).toEqual(['2 of 5', 5]);
		// The search is taken as typed: a leading blank matches no title's start.
		state.search = ' insurance';
		expect(state.countText).toBe('0 of 5');
	});

	it('downloads a file under its title, and shows a failure', async () => {
		const { state, downloads, downloadFailures } = library();
		const item: KnowledgeItem = { id: 'f', agentId: 'agent-front', kind: 'File', title: 'Price list.pdf', content: '', fileId: 'file-9' };
		await state.download(item);
		expect(downloads).toEqual([['file-9', 'Price list.pdf']]);
		downloadFailures.push(new Error('File could not be downloaded. Please try again.'), 'no');
		await state.download(item);
		expect(state.error).toBe('File could not be downloaded. Please try again.');
		await state.download(item);
		expect(state.error).toBe(MEMORY_TEXT.downloadFailed);
	});
});

describe('learned knowledge', () => {
	const factA: LearnedKnowledgeItem = { id: 'fact-a', agentId: 'agent-front', content: 'Maria prefers mornings.', state: 'suggested', source: 'Maria likes mornings.' };
	const factB: LearnedKnowledgeItem = { id: 'fact-b', agentId: 'agent-front', content: 'Emergencies get the first slot.', state: 'suggested', source: 'Put emergencies first.' };
	const factC: LearnedKnowledgeItem = { id: 'fact-c', agentId: 'agent-scheduler', content: 'Fridays end at 15:00.', state: 'confirmed', source: 'We close early on Fridays.', shareWithCalls: false };

	function learned(agentId = 'agent-front', answer: () => Response | Promise<Response> = () => Response.json([factA, factB, factC])) {
		const backend = new FakeBackend();
		const path = agentId ? `/app/agent-memory?agent=${agentId}` : '/app/agent-memory';
		backend.routes.set(path, answer);
		backend.routes.set('/app/agent-memory', agentId ? () => new Response(null, { status: 200 }) : answer);
		const state = new LearnedKnowledgeState({ request: backend.request, agentId, agents });
		const posts = () => backend.calls.filter((call) => call.method === 'POST').map((call) => call.body);
		return { backend, state, posts };
	}

	it('asks for the chosen agent’s facts, or for every fact without an agent', async () => {
		for (const agentId of ['agent-front', '']) {
			const { backend, state } = learned(agentId);
			await state.load();
			expect(backend.calls.map((call) => call.path)).toEqual([agentId ? '/app/agent-memory?agent=agent-front' : '/app/agent-memory']);
			expect(state.facts).toHaveLength(3);
		}
	});

	it.each([
		{ case: 'a refusal', answer: () => Response.json({ message: 'No.' }, { status: 500 }), error: MEMORY_TEXT.factsNotLoaded },
		{ case: 'an answer that is not a list', answer: () => Response.json({ facts: [] }), error: MEMORY_TEXT.factsNotLoaded },
		{ case: 'an answer that is not JSON', answer: () => new Response('<html>'), error: MEMORY_TEXT.factsNotLoaded },
		{
			case: 'a network failure',
			answer: () => {
				throw new TypeError('Failed to fetch');
			},
			error: MEMORY_TEXT.factsFallback
		}
	])('keeps the previous facts after $case', async ({ answer, error }) => {
		let calls = 0;
		const { state } = learned('agent-front', () => (++calls === 1 ? Response.json([factA]) : answer()));
		await state.load();
		await state.load();
		expect([state.facts.map((fact) => fact.id), state.error]).toEqual([['fact-a'], error]);
	});

	it('sends a confirmation with the fact’s own words after a cancelled correction of another', async () => {
		const { state, posts } = learned();
		await state.load();
		state.startCorrection(factA);
		state.correction = 'Maria prefers mornings before ten.';
		state.cancelCorrection();
		await state.confirm(factB);
		// fact-b is in its agent's call knowledge, so it is shared unless the owner says otherwise.
		expect(posts()).toEqual([{ id: 'fact-b', action: 'confirm', content: 'Emergencies get the first slot.', shareWithCalls: true }]);
		expect(Object.keys(posts()[0] as object)).toEqual(['id', 'action', 'content', 'shareWithCalls']);
	});

	it('sends a correction with its text and the share choice, then ends it', async () => {
		const { state, posts } = learned();
		await state.load();
		state.startCorrection(factA);
		expect([state.correctingId, state.correction, state.shareChoice(factA)]).toEqual(['fact-a', factA.content, false]);
		state.setShareChoice(factA, true);
		state.correction = 'Maria prefers calls before ten.';
		await state.saveCorrection();
		expect(posts()).toEqual([{ id: 'fact-a', action: 'correct', content: 'Maria prefers calls before ten.', shareWithCalls: true }]);
		expect(state.correctingId).toBeNull();
	});

	it('deletes an untouched fact without a share flag', async () => {
		const { state, posts } = learned();
		await state.load();
		await state.remove(factC);
		expect(posts()).toEqual([{ id: 'fact-c', action: 'delete', content: '' }]);
	});

	it('keeps the correction open when an update is refused or fails', async () => {
		const { backend, state } = learned();
		await state.load();
		backend.routes.set('/app/agent-memory', () => Response.json({ message: 'Too long.' }, { status: 400 }));
		state.startCorrection(factA);
		await state.saveCorrection();
		expect([state.error, state.correctingId, state.busy]).toEqual([MEMORY_TEXT.updateRefused, 'fact-a', false]);
		backend.routes.set('/app/agent-memory', () => Promise.reject(new TypeError('Failed to fetch')));
		await state.saveCorrection();
		expect(state.error).toBe(MEMORY_TEXT.updateFallback);
	});
});
