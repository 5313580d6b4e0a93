import { randomUUID } from 'node:crypto';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { demoSources, replyPieces, scriptReply } from '../src/chat/agent.ts';
import { RESTARTED_TEXT, STOPPED_TEXT, type ChatJob } from '../src/chat/service.ts';
import { demoAccount } from '../src/seed.ts';
import { startServer } from '../src/server.ts';
import { Client, startMemory } from './helpers.ts';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

const agent = 'agent-front-desk';
let client: Client;
let demo: string;

beforeAll(async () => {
	client = await startMemory({ chat: { stepMs: 5 } });
	demo = await client.signIn(demoAccount.email, demoAccount.password);
});
afterAll(() => client.server.close());

function send(body: Record<string, unknown>, token = demo) {
	return client.json('/app/chat', { id: randomUUID(), agentId: agent, text: 'Hello', fileIds: [], ...body }, { token });
}

async function conversation(agentId = agent, token = demo): Promise<ChatJob[]> {
	const response = await client.fetch(`/app/chat?agent=${encodeURIComponent(agentId)}`, { token });
	expect(response.status).toBe(200);
	return response.json();
}

/** Reads a job's whole stream as raw frames. */
async function readStream(jobId: string, after = 0, token = demo): Promise<{ status: number; type: string | null; text: string }> {
	const response = await client.fetch(`/app/chat/${encodeURIComponent(jobId)}?after=${after}`, {
		token,
		headers: { accept: 'text/event-stream' },
	});
	return { status: response.status, type: response.headers.get('content-type'), text: await response.text() };
}

function frames(text: string): { id: number; data: string }[] {
	return text
		.split('\n\n')
		.filter((frame) => frame.startsWith('id: '))
		.map((frame) => {
			const [idLine, dataLine] = frame.split('\n');
			return { id: Number(idLine.slice(4)), data: dataLine.slice(6) };
		});
}

async function finished(jobId: string, agentId = agent): Promise<ChatJob> {
	for (let attempt = 0; attempt < 200; attempt++) {
		const job = (await conversation(agentId)).find((item) => item.id === jobId);
		if (job && (job.status === 'completed' || job.status === 'failed')) return job;
		await new Promise((resolve) => setTimeout(resolve, 10));
	}
	throw new Error(`job ${jobId} never finished`);
}

describe('sending and following a message', () => {
	it('queues the job under the client id, streams numbered progress and changed frames, and ends completed', async () => {
		const id = randomUUID();
		const response = await send({ id, text: '  What do callers ask?  ' });
		expect(response.status).toBe(202);
		expect((await conversation()).find((job) => job.id === id)).toMatchObject({ input: 'What do callers ask?' });

		const stream = await readStream(id);
		expect(stream.status).toBe(200);
		expect(stream.type).toContain('text/event-stream');
		const events = frames(stream.text);
		expect(events.map((event) => event.id)).toEqual(events.map((_, index) => index + 1));
		const progress = events.filter((event) => event.data.startsWith('{"type":"progress",'));
		expect(progress.map((event) => JSON.parse(event.data).description)).toEqual(scriptReply({ text: 'x', fileNames: [] }).progress);
		expect(events.filter((event) => !event.data.startsWith('{"type":"progress",')).length).toBeGreaterThan(2);

		const job = await finished(id);
		expect(job.status).toBe('completed');
		expect(job.output).toContain('> What do callers ask?');
		expect(job.sources).toEqual(demoSources);
	});

	it('sends only the events after the given id, and ends at once for a finished job', async () => {
		const id = randomUUID();
		await send({ id });
		const all = frames((await readStream(id)).text);
		const later = frames((await readStream(id, 3)).text);
		expect(later).toEqual(all.filter((event) => event.id > 3));
	});

	it('grows the reply while it runs', async () => {
		const id = randomUUID();
		await send({ id, text: 'Tell me more' });
		const seen = new Set<string>();
		for (let attempt = 0; attempt < 400; attempt++) {
			const job = (await conversation()).find((item) => item.id === id)!;
			if (job.status === 'running' && job.output) seen.add(job.output);
			if (job.status === 'completed') break;
			await new Promise((resolve) => setTimeout(resolve, 2));
		}
		expect(seen.size).toBeGreaterThan(0);
		expect(replyPieces('one two three four five six', 4)).toEqual(['one two three four ', 'five six']);
	});

	it.each([
		{ text: 'Please choose a day', field: 'question', value: { question: expect.any(String), choices: ['Monday', 'Wednesday', 'Friday'] } },
		{ text: 'Pick a voice for me', field: 'question', value: expect.objectContaining({ previewText: expect.any(String) }) },
		{ text: 'Start a task for quotes', field: 'taskId', value: expect.stringMatching(/^group-/) },
		{ text: 'This should fail', field: 'error', value: expect.any(String) },
	])('answers "$text" with a $field', async ({ text, field, value }) => {
		const id = randomUUID();
		await send({ id, text });
		const job = await finished(id);
		expect(job[field as keyof ChatJob]).toEqual(value);
		expect(job.status).toBe(field === 'error' ? 'failed' : 'completed');
	});

	it('takes an answer to the last choice question as that choice', async () => {
		const question = randomUUID();
		await send({ id: question, text: 'choose for me' });
		await finished(question);
		const answer = randomUUID();
		await send({ id: answer, text: 'wednesday' });
		expect((await finished(answer)).output).toContain('**Wednesday**');
	});

	it('runs an agent’s jobs one after another', async () => {
		const first = randomUUID();
		const second = randomUUID();
		await send({ id: first, text: 'a long job' });
		await send({ id: second, text: 'Hello' });
		const jobs = await conversation();
		expect(jobs.find((job) => job.id === second)?.status).toBe('queued');
		const done = await finished(second);
		expect(done.status).toBe('completed');
		expect((await conversation()).find((job) => job.id === first)?.status).toBe('completed');
	});
});

describe('stopping and clearing', () => {
	it('stops a running job, ends its stream and refuses a second stop', async () => {
		const id = randomUUID();
		await send({ id, text: 'a slow one' });
		const stream = readStream(id);
		await new Promise((resolve) => setTimeout(resolve, 30));
		const stop = await client.fetch(`/app/chat/${id}`, { method: 'DELETE', token: demo });
		expect(stop.status).toBe(204);
		expect((await stream).status).toBe(200);
		expect(await finished(id)).toMatchObject({ status: 'failed', error: STOPPED_TEXT });
		expect((await client.fetch(`/app/chat/${id}`, { method: 'DELETE', token: demo })).status).toBe(409);
	});

	it('stops a queued job at once', async () => {
		const running = randomUUID();
		const queued = randomUUID();
		await send({ id: running, text: 'slow please' });
		await send({ id: queued });
		expect((await client.fetch(`/app/chat/${queued}`, { method: 'DELETE', token: demo })).status).toBe(204);
		expect((await conversation()).find((job) => job.id === queued)).toMatchObject({ status: 'failed', error: STOPPED_TEXT });
		await client.fetch(`/app/chat/${running}`, { method: 'DELETE', token: demo });
	});

	it('clears one agent’s conversation only', async () => {
		await send({ id: randomUUID(), agentId: 'agent-scheduler' });
		expect((await conversation('agent-scheduler')).length).toBe(1);
		const cleared = await client.fetch('/app/chat?agent=agent-scheduler', { method: 'DELETE', token: demo });
		expect(cleared.status).toBe(204);
		expect(await conversation('agent-scheduler')).toEqual([]);
		expect((await conversation()).length).toBeGreaterThan(0);
	});
});

describe('refusals', () => {
	it.each([
		{ name: 'a blank text', body: { text: '   ' }, status: 400 },
		{ name: 'an unknown agent', body: { agentId: 'agent-nobody' }, status: 404 },
		{ name: 'an unknown field', body: { extra: 1 }, status: 400 },
		{ name: 'an id of a recurring run', body: { id: 'recurring-1' }, status: 400 },
		{ name: 'a path in the id', body: { id: '../x' }, status: 400 },
		{ name: 'an unknown intent', body: { intent: { type: 'billing' } }, status: 400 },
		{ name: 'a memory on a contacts intent', body: { intent: { type: 'contacts', memoryId: 'memory-hours' } }, status: 400 },
		{ name: 'a file the user does not have', body: { fileIds: ['file-1'] }, status: 400 },
		{ name: 'nine files', body: { fileIds: Array.from({ length: 9 }, (_, i) => `f${i}`) }, status: 400 },
		{ name: 'a text over the limit', body: { text: 'x'.repeat(20_001) }, status: 413 },
	])('refuses $name', async ({ body, status }) => {
		const response = await send(body);
		expect(response.status).toBe(status);
		expect(await response.json()).toEqual({ message: expect.any(String), code: expect.any(String) });
	});

	it('refuses a message id sent twice', async () => {
		const id = randomUUID();
		expect((await send({ id })).status).toBe(202);
		expect((await send({ id })).status).toBe(409);
	});

	it('keeps jobs to their owner and asks for a session', async () => {
		const id = randomUUID();
		await send({ id });
		const other = await client.newUser('chat-other@example.test');
		expect((await readStream(id, 0, other)).status).toBe(404);
		expect((await client.fetch(`/app/chat/${id}`, { method: 'DELETE', token: other })).status).toBe(404);
		expect(await conversation(agent, other)).toEqual([]);
		expect((await client.fetch(`/app/chat?agent=${agent}`)).status).toBe(401);
		expect((await client.fetch(`/app/chat/${id}?after=x`, { token: demo })).status).toBe(400);
		expect((await client.fetch('/app/chat', { token: demo })).status).toBe(400);
	});
});

it('fails the jobs a restart interrupted', async () => {
	const dataDir = mkdtempSync(join(tmpdir(), 'tolvaris-chat-'));
	try {
		const first = new Client(await startServer({ dataDir, port: 0, chat: { stepMs: 10_000 } }));
		const token = await first.signIn(demoAccount.email, demoAccount.password);
		const id = randomUUID();
		await first.json('/app/chat', { id, agentId: agent, text: 'Hi', fileIds: [] }, { token });
		await first.server.close();
		const second = new Client(await startServer({ dataDir, port: 0 }));
		const jobs: ChatJob[] = await (await second.fetch(`/app/chat?agent=${agent}`, { token })).json();
		expect(jobs).toEqual([expect.objectContaining({ id, status: 'failed', error: RESTARTED_TEXT })]);
		await second.server.close();
	} finally {
		rmSync(dataDir, { recursive: true, force: true });
	}
});
