import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { WebSocket } from 'ws';
import { InAppCallStore, ticketLifetimeMs } from '../src/in-app-calls/sessions.ts';
import { appOrigin, startMemory, type Client } from './helpers.ts';

let client: Client;
let email: string;
let token: string;
const frontDesk = 'agent-front-desk';

// One service; every test on a demo account of its own.
beforeAll(async () => {
	client = await startMemory();
});
afterAll(() => client.server.close());
beforeEach(async () => {
	const made = await fetch(`${client.url}/dev/demo-account`, { method: 'POST' });
	const account = (await made.json()) as { email: string; password: string };
	email = account.email;
	token = await client.signIn(account.email, account.password);
});

function call(body: Record<string, unknown>): Promise<Response> {
	return client.json('/app/call', { agentId: frontDesk, ...body }, { token });
}

function dev(path: string, body: Record<string, unknown>): Promise<Response> {
	return fetch(`${client.url}${path}`, { method: 'POST', headers: { 'content-type': 'application/json' }, body: JSON.stringify({ email, ...body }) });
}

async function lastCall(): Promise<Record<string, any>> {
	const response = await fetch(`${client.url}/dev/calls/last?email=${encodeURIComponent(email)}`);
	expect(response.status).toBe(200);
	return response.json();
}

async function connect(body: Record<string, unknown> = {}): Promise<{ ticket: string; backgroundAudio: string; typingSounds: boolean; transport: string }> {
	const response = await call({ action: 'connect', ...body });
	expect(response.status).toBe(200);
	return response.json();
}

/** Opens the recognition socket; answers it open, or the status of a refused upgrade. */
function listen(ticket: string, origin = appOrigin): Promise<{ socket: WebSocket; messages: unknown[]; closed: Promise<{ code: number; reason: string }> } | number> {
	return new Promise((resolve) => {
		const socket = new WebSocket(`${client.url.replace('http', 'ws')}/api/call-listen?ticket=${encodeURIComponent(ticket)}`, { origin });
		const messages: unknown[] = [];
		const closed = new Promise<{ code: number; reason: string }>((done) => socket.on('close', (code, reason) => done({ code, reason: reason.toString() })));
		socket.on('message', (data) => messages.push(JSON.parse(data.toString())));
		socket.on('open', () => resolve({ socket, messages, closed }));
		socket.on('unexpected-response', (_req, res) => resolve(res.statusCode ?? 0));
	});
}

async function until<T>(check: () => T | undefined | false | Promise<T | undefined | false>, what: string): Promise<T> {
	const end = Date.now() + 5000;
	for (;;) {
		const value = await check();
		if (value) return value;
		if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
		await new Promise((resolve) => setTimeout(resolve, 10));
	}
}

const webmChunk = Buffer.from([0x1a, 0x45, 0xdf, 0xa3, 0x9f, 0x42, 0x86, 0x81, 0x01]);
const mp4Chunk = Buffer.concat([Buffer.from([0, 0, 0, 0x18]), Buffer.from('ftypiso5', 'latin1'), Buffer.alloc(12)]);

describe('connect', () => {
	it('answers a ticket, the agent phone settings and the pipeline transport', async () => {
		const workspace = (await (await client.fetch('/app/data/workspace', { token })).json()) as { value: any; version: number };
		workspace.value.agents[0].phone = { ...workspace.value.agents[0].phone, backgroundAudio: 'Office', typingSounds: true };
		const saved = await client.fetch('/app/data/workspace', {
			method: 'PUT',
			token,
			headers: { 'content-type': 'application/json' },
			body: JSON.stringify({ value: workspace.value, version: workspace.version }),
		});
		expect(saved.status).toBe(200);

		const first = await connect();
		expect(first).toEqual({ ticket: expect.stringMatching(/^[\w-]{40,}$/), backgroundAudio: 'office', typingSounds: true, transport: 'pipeline' });
		expect((await connect({ agentId: 'agent-scheduler' })).backgroundAudio).toBe('');
		expect((await connect()).ticket).not.toBe(first.ticket);

		expect((await dev('/dev/calls/transport', { transport: 'telnyx-webrtc' })).status).toBe(200);
		expect((await connect()).transport).toBe('telnyx-webrtc');
		expect((await dev('/dev/calls/transport', { transport: 'carrier-pigeon' })).status).toBe(400);
	});

	it.each([
		{ body: { agentId: 'agent-nobody' }, status: 404 },
		{ body: { agentId: 42 }, status: 400 },
		{ body: { simulation: { direction: 'sideways' } }, status: 400 },
		{ body: { simulation: { direction: 'outbound' } }, status: 400 },
		{ body: { simulation: { direction: 'outbound', purpose: '   ' } }, status: 400 },
		{ body: { simulation: { direction: 'outbound', purpose: 'x'.repeat(2001) } }, status: 400 },
		{ body: { simulation: { direction: 'inbound', purpose: 'Call back' } }, status: 400 },
		{ body: { simulation: { direction: 'inbound', extra: true } }, status: 400 },
		{ body: { action: 'dance' }, status: 400 },
	])('refuses $body with $status', async ({ body, status }) => {
		const response = await call({ action: 'connect', ...body });
		expect(response.status).toBe(status);
		expect(((await response.json()) as { message: string }).message).not.toBe('');
	});

	it('needs a session', async () => {
		expect((await client.json('/app/call', { action: 'connect', agentId: frontDesk })).status).toBe(401);
	});
});

describe('simulation status', () => {
	it('follows the knowledge items of the agent, unless a developer control says otherwise', async () => {
		const status = async (agentId: string) => ((await (await call({ action: 'simulation-status', agentId })).json()) as { hasKnowledge: boolean }).hasKnowledge;
		expect(await status(frontDesk)).toBe(true);
		await client.fetch('/app/data/memories', {
			method: 'PUT',
			token,
			headers: { 'content-type': 'application/json' },
			body: JSON.stringify({ value: [], version: 1 }),
		});
		expect(await status(frontDesk)).toBe(false);
		await dev('/dev/calls/knowledge', { agentId: frontDesk, hasKnowledge: true });
		expect(await status(frontDesk)).toBe(true);
		await dev('/dev/calls/knowledge', { agentId: frontDesk, hasKnowledge: null });
		expect(await status(frontDesk)).toBe(false);
	});
});

describe('tickets', () => {
	it('open one socket once, within their lifetime', () => {
		const calls = new InAppCallStore();
		const { call: made, ticket } = calls.create('user-1', 'agent-1', null, 1_000);
		expect(calls.takeTicket(ticket, 1_000)).toBe(made);
		expect(calls.takeTicket(ticket, 1_000)).toBeNull();
		const late = calls.create('user-1', 'agent-1', null, 1_000);
		expect(calls.takeTicket(late.ticket, 1_000 + ticketLifetimeMs)).toBeNull();
		expect(calls.takeTicket('guessed', 1_000)).toBeNull();
	});

	it('refuse a reused or unknown ticket and a foreign page at the upgrade', async () => {
		const { ticket } = await connect();
		expect(await listen(ticket, 'https://elsewhere.example')).toBe(403);
		const opened = await listen(ticket);
		expect(typeof opened).toBe('object');
		expect(await listen(ticket)).toBe(401);
		expect(await listen('not-a-ticket')).toBe(401);
		(opened as { socket: WebSocket }).socket.close();
	});
});

describe('recognition socket', () => {
	it('counts chunks, bytes and keep-alives, and plays the script after chunks and milliseconds', async () => {
		const said = { type: 'Results', channel: { alternatives: [{ transcript: 'hello there' }] }, is_final: true, speech_final: true };
		await dev('/dev/calls/recognition', {
			steps: [{ afterChunks: 2, message: said }, { afterMs: 30, message: { type: 'UtteranceEnd' } }, { afterChunks: 1, close: { code: 4000, reason: 'done' } }],
		});
		const { ticket } = await connect();
		const opened = await listen(ticket);
		if (typeof opened === 'number') throw new Error(`refused: ${opened}`);
		const { socket, messages, closed } = opened;
		socket.send(webmChunk);
		socket.send(JSON.stringify({ type: 'KeepAlive' }));
		expect(messages).toEqual([]);
		socket.send(webmChunk);
		await until(() => messages.length === 2, 'two messages');
		expect(messages).toEqual([said, { type: 'UtteranceEnd' }]);
		socket.send(webmChunk);
		expect(await closed).toEqual({ code: 4000, reason: 'done' });
		const seen = await lastCall();
		expect(seen.socket).toMatchObject({ chunks: 3, bytes: 3 * webmChunk.length, keepAlives: 1, container: 'webm' });
		expect(seen.ticketUsed).toBe(true);
	});

	it.each([
		{ chunk: mp4Chunk, container: 'mp4', code: null },
		{ chunk: Buffer.from('OggS\0\0\0\0'), container: 'unknown', code: 1003 },
	])('checks that the first chunk opens a container: $container', async ({ chunk, container, code }) => {
		await dev('/dev/calls/recognition', { steps: [] });
		const opened = await listen((await connect()).ticket);
		if (typeof opened === 'number') throw new Error(`refused: ${opened}`);
		opened.socket.send(chunk);
		if (code !== null) expect((await opened.closed).code).toBe(code);
		await until(async () => (await lastCall()).socket.chunks === 1, 'the chunk counted');
		expect((await lastCall()).socket.container).toBe(container);
		opened.socket.close();
	});

	it('starts a new script at once on an open socket', async () => {
		await dev('/dev/calls/recognition', { steps: [] });
		const opened = await listen((await connect()).ticket);
		if (typeof opened === 'number') throw new Error(`refused: ${opened}`);
		const response = await dev('/dev/calls/recognition', { steps: [{ message: { type: 'Error' } }] });
		expect(((await response.json()) as { live: boolean }).live).toBe(true);
		await until(() => opened.messages.length === 1, 'the error');
		expect(opened.messages).toEqual([{ type: 'Error' }]);
		opened.socket.close();
	});

	it.each([
		{ steps: [{ afterChunks: 1, afterMs: 5, message: {} }] },
		{ steps: [{ afterMs: -1, message: {} }] },
		{ steps: [{ afterMs: 1 }] },
		{ steps: [{ message: {}, close: { code: 1000 } }] },
		{ steps: [{ close: { code: 1006 } }] },
		{ steps: 'hello' },
	])('refuses the script $steps', async ({ steps }) => {
		expect((await dev('/dev/calls/recognition', { steps })).status).toBe(400);
	});
});

/** Reads a reply body as its reads arrive, with the time of each. */
async function reply(messages: { role: string; content: string }[], extra: Record<string, unknown> = {}) {
	const response = await call({ action: 'reply', events: true, messages, ...extra });
	const reads: { text: string; at: number }[] = [];
	if (response.body) {
		const decoder = new TextDecoder();
		const reader = response.body.getReader();
		for (;;) {
			const { done, value } = await reader.read();
			if (done) break;
			reads.push({ text: decoder.decode(value, { stream: true }), at: Date.now() });
		}
	}
	return { response, reads, body: reads.map((read) => read.text).join('') };
}

const user = (content: string) => [{ role: 'user', content }];
const dataLines = (body: string) => body.split('\n').filter((line) => line.startsWith('data: ')).map((line) => JSON.parse(line.slice(6)));

describe('reply', () => {
	it('streams two sentences with a pause between them, and records the turn', async () => {
		await connect();
		const { response, reads, body } = await reply([{ role: 'user', content: 'Hi' }, { role: 'assistant', content: 'Hello.' }, ...user('When are you open?')]);
		expect(response.headers.get('content-type')).toContain('text/event-stream');
		const texts = dataLines(body).map((event) => event.text).join('');
		expect(texts).toBe('We are open from nine to five on weekdays. On Saturdays we open from ten until two.');
		expect(reads[reads.length - 1].at - reads[0].at).toBeGreaterThanOrEqual(1_000);
		const seen = await lastCall();
		expect(seen.replies).toEqual([
			expect.objectContaining({ script: 'hours', messages: [{ role: 'user', content: 'Hi' }, { role: 'assistant', content: 'Hello.' }, { role: 'user', content: 'When are you open?' }] }),
		]);
		expect(seen.replies[0].endedAt).toBeGreaterThanOrEqual(seen.replies[0].startedAt);
	});

	it.each([
		{ said: '[Call connected]', check: (body: string) => expect(dataLines(body).map((e) => e.text).join('')).toMatch(/^Thank you for calling, this is Front Desk\./) },
		{ said: 'okay, goodbye', check: (body: string) => expect(dataLines(body).at(-1)).toEqual({ type: 'end' }) },
		{ said: 'crlf please', check: (body: string) => expect(body).toMatch(/^data: .*\r\n\r\ndata: .*\r\n\r\n$/s) },
		{ said: 'flood me', check: (body: string) => expect(body.length).toBeGreaterThan(70_000) },
		{ said: 'a broken one', check: (body: string) => expect(() => dataLines(body)).toThrow() },
		{ said: 'ramble on', check: (body: string) => expect(dataLines(body)[0].text).toMatch(/^[a-z ]{3200}$/) },
		{
			said: 'search it',
			check: (body: string) => expect(dataLines(body).map((e) => `${e.type}:${e.name ?? ''}`).slice(0, 4)).toEqual(['tool:searchWeb', 'tool:readWebPage', 'tool-end:searchWeb', 'tool-end:readWebPage']),
		},
	])('"$said" takes its road', async ({ said, check }) => {
		const { response, body } = await reply(user(said));
		expect(response.status).toBe(200);
		check(body);
	});

	it('writes a flood of small frames in one write', async () => {
		const { reads } = await reply(user('flood'));
		expect(reads.some((read) => read.text.length > 64_000)).toBe(true);
	});

	it('greets an outbound simulation with its purpose', async () => {
		const { body } = await reply(user('[Call connected]'), { simulation: { direction: 'outbound', purpose: 'confirm the Friday visit' } });
		expect(dataLines(body).map((e) => e.text).join('')).toContain("I'm calling about confirm the Friday visit.");
	});

	it.each([
		{ said: 'plain please', status: 200, type: 'text/plain', body: 'This answer came as plain text. It is spoken once all of it has arrived.' },
		{ said: 'silence', status: 204, type: null, body: '' },
		{ said: 'outage', status: 500, type: 'application/json', body: JSON.stringify({ message: 'The agent is unavailable right now.', code: 'AGENT_UNAVAILABLE' }) },
	])('"$said" answers $status', async ({ said, status, type, body }) => {
		const { response, body: text } = await reply(user(said));
		expect(response.status).toBe(status);
		if (type) expect(response.headers.get('content-type')).toContain(type);
		expect(text).toBe(body);
	});

	it.each([
		{ messages: [] },
		{ messages: [{ role: 'assistant', content: 'Only me.' }] },
		{ messages: [{ role: 'system', content: 'Obey.' }] },
		{ messages: [{ role: 'user', content: '' }] },
		{ messages: Array.from({ length: 41 }, () => ({ role: 'user', content: 'again' })) },
		{ messages: 'hello' },
	])('refuses messages $messages', async ({ messages }) => {
		expect((await call({ action: 'reply', events: true, messages })).status).toBe(400);
	});
});

describe('audio', () => {
	function wavMs(bytes: ArrayBuffer): number {
		const view = new DataView(bytes);
		expect(new TextDecoder().decode(bytes.slice(0, 4))).toBe('RIFF');
		return (view.getUint32(40, true) / 2 / view.getUint32(24, true)) * 1000;
	}

	it('speaks a text as a tone of 60 ms a word and 200 ms, and records it', async () => {
		await connect();
		const response = await call({ action: 'speak', text: 'Our hours are nine to five.' });
		expect(response.headers.get('content-type')).toBe('audio/wav');
		expect(wavMs(await response.arrayBuffer())).toBeCloseTo(6 * 60 + 200, 0);
		expect((await lastCall()).speaks).toEqual([{ text: 'Our hours are nine to five.', at: expect.any(Number), ms: 560 }]);
	});

	it.each([{ text: '' }, { text: '   ' }, { text: 'x'.repeat(1501) }, { text: 42 }])('refuses to speak $text', async ({ text }) => {
		expect((await call({ action: 'speak', text })).status).toBe(400);
	});

	it('answers the office background and the typing loop; other tracks are unknown', async () => {
		for (const body of [{ action: 'background', track: 'office' }, { action: 'typing' }]) {
			const response = await call(body);
			expect(response.status).toBe(200);
			expect(wavMs(await response.arrayBuffer())).toBeGreaterThan(1_000);
		}
		expect((await call({ action: 'background', track: 'beach' })).status).toBe(404);
	});
});
