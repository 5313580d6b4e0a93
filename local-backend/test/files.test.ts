import { randomUUID } from 'node:crypto';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { demoAccount, demoGuide } from '../src/seed.ts';
import { transcribedText } from '../src/routes/transcribe.ts';
import { startMemory, type Client } from './helpers.ts';

let client: Client;
let demo: string;
let stranger: string;
beforeAll(async () => {
	client = await startMemory();
	demo = await client.signIn(demoAccount.email, demoAccount.password);
	stranger = await client.newUser('stranger@example.test');
});
afterAll(() => client.server.close());

function upload(id: string, body: BodyInit, headers: Record<string, string>, token = demo) {
	return client.fetch(`/app/files/${id}`, { method: 'PUT', token, body, headers });
}

const frontDesk = { 'x-agent-id': 'agent-front-desk' };

describe('uploads', () => {
	it('stores a file under the client id, lists it for its agent and answers its bytes', async () => {
		const id = randomUUID();
		const name = 'Price list (2026) – final.pdf';
		const put = await upload(id, 'quote text', { ...frontDesk, 'x-file-name': encodeURIComponent(name), 'x-share-with-calls': 'false', 'content-type': 'application/pdf' });
		expect(put.status).toBe(201);

		const listed = await (await client.fetch('/app/files?agent=agent-front-desk', { token: demo })).json();
		expect(listed).toContainEqual({ id, name, size: 10, status: 'ready' });
		const other = await (await client.fetch('/app/files?agent=agent-scheduler', { token: demo })).json();
		expect(other.map((record: { id: string }) => record.id)).not.toContain(id);

		const download = await client.fetch(`/app/files/${id}`, { token: demo });
		expect(download.status).toBe(200);
		expect(download.headers.get('content-type')).toBe('application/octet-stream');
		expect(await download.text()).toBe('quote text');
		// A document has no image preview.
		expect((await client.fetch(`/app/files/${id}?preview`, { token: demo })).status).toBe(404);
	});

	it('keeps a name with path parts as plain data', async () => {
		const id = randomUUID();
		const response = await upload(id, 'x', { ...frontDesk, 'x-file-name': encodeURIComponent('../../etc/passwd.txt') });
		expect(response.status).toBe(400);
		expect(await response.json()).toEqual({ message: 'The file name is not valid.', code: 'INVALID_FILE_NAME' });
	});

	it('serves an image preview with the type of its extension, whatever the uploader sent', async () => {
		const id = randomUUID();
		await upload(id, new Uint8Array([137, 80, 78, 71]), { ...frontDesk, 'x-file-name': 'logo.png', 'content-type': 'text/html' });
		const preview = await client.fetch(`/app/files/${id}?preview`, { token: demo });
		expect(preview.headers.get('content-type')).toBe('image/png');
		expect(new Uint8Array(await preview.arrayBuffer())).toEqual(new Uint8Array([137, 80, 78, 71]));
	});

	it.each([
		{ case: 'no name', headers: frontDesk, body: 'x', status: 400 },
		{ case: 'undecodable name', headers: { ...frontDesk, 'x-file-name': '%E0%A4%A' }, body: 'x', status: 400 },
		{ case: 'unsupported type', headers: { ...frontDesk, 'x-file-name': 'setup.exe' }, body: 'x', status: 415 },
		{ case: 'no agent', headers: { 'x-file-name': 'a.txt' }, body: 'x', status: 400 },
		{ case: 'someone else’s agent', headers: { 'x-file-name': 'a.txt', 'x-agent-id': 'agent-nobody' }, body: 'x', status: 404 },
		{ case: 'bad share flag', headers: { ...frontDesk, 'x-file-name': 'a.txt', 'x-share-with-calls': 'yes' }, body: 'x', status: 400 },
		{ case: 'empty file', headers: { ...frontDesk, 'x-file-name': 'a.txt' }, body: '', status: 400 },
		{ case: 'over 10 MiB', headers: { ...frontDesk, 'x-file-name': 'a.txt' }, body: new Uint8Array(10 * 1024 * 1024 + 1), status: 413 },
	])('refuses $case', async ({ headers, body, status }) => {
		const id = randomUUID();
		expect((await upload(id, body, headers)).status).toBe(status);
		expect((await client.fetch(`/app/files/${id}`, { token: demo })).status).toBe(404);
	});

	it('refuses an id that is not a UUID or is taken', async () => {
		expect((await upload('notes', 'x', { ...frontDesk, 'x-file-name': 'a.txt' })).status).toBe(400);
		const id = randomUUID();
		expect((await upload(id, 'first', { ...frontDesk, 'x-file-name': 'a.txt' })).status).toBe(201);
		expect((await upload(id, 'second', { ...frontDesk, 'x-file-name': 'a.txt' })).status).toBe(409);
		expect(await (await client.fetch(`/app/files/${id}`, { token: demo })).text()).toBe('first');
	});

	it('shows, lends and deletes files only to their owner', async () => {
		const id = randomUUID();
		await upload(id, 'private', { ...frontDesk, 'x-file-name': 'private.txt' });
		expect((await client.fetch(`/app/files/${id}`, { token: stranger })).status).toBe(404);
		expect((await client.fetch(`/app/files/${id}`, { method: 'DELETE', token: stranger })).status).toBe(404);
		expect((await client.fetch('/app/files?agent=agent-front-desk', { token: stranger })).status).toBe(404);
		expect((await client.fetch(`/app/files/${id}`)).status).toBe(401);

		expect((await client.fetch(`/app/files/${id}`, { method: 'DELETE', token: demo })).status).toBe(200);
		expect((await client.fetch(`/app/files/${id}`, { token: demo })).status).toBe(404);
	});
});

describe('the context library of uploads', () => {
	async function demoCopy(): Promise<string> {
		const { email, password } = await (await fetch(`${client.url}/dev/demo-account`, { method: 'POST' })).json();
		return client.signIn(email, password);
	}

	async function memories(token: string): Promise<{ value: Record<string, unknown>[]; version: number }> {
		return (await client.fetch('/app/data/memories', { token })).json();
	}

	it('appends a document’s File item and raises the version; an image adds none', async () => {
		const token = await demoCopy();
		const before = await memories(token);
		const id = randomUUID();
		const name = 'Price list (2026).PDF';
		const headers = { ...frontDesk, 'x-file-name': encodeURIComponent(name), 'x-share-with-calls': 'true' };
		expect((await upload(id, 'prices', headers, token)).status).toBe(201);
		const after = await memories(token);
		expect(after.version).toBe(before.version + 1);
		expect(after.value.slice(0, -1)).toEqual(before.value);
		const item = after.value.at(-1)!;
		expect(Object.keys(item)).toEqual(['id', 'agentId', 'kind', 'title', 'content', 'fileId', 'shareWithCalls']);
		expect(item).toMatchObject({ agentId: 'agent-front-desk', kind: 'File', title: name, content: '', fileId: id, shareWithCalls: true });

		// Without the share header the item is not shared; an image is no knowledge.
		await upload(randomUUID(), 'notes', { ...frontDesk, 'x-file-name': 'notes.md' }, token);
		expect((await memories(token)).value.at(-1)).toMatchObject({ title: 'notes.md', shareWithCalls: false });
		const version = (await memories(token)).version;
		await upload(randomUUID(), new Uint8Array([137, 80, 78, 71]), { ...frontDesk, 'x-file-name': 'logo.png' }, token);
		expect((await memories(token)).version).toBe(version);
	});

	it('seeds each demo copy with a File item of Front Desk and its own stored PDF', async () => {
		const tokens = [await demoCopy(), await demoCopy()];
		const guides = await Promise.all(tokens.map(async (token) => (await memories(token)).value.find((item) => item.kind === 'File')!));
		expect(guides[0]).toMatchObject({ id: 'memory-guide', agentId: 'agent-front-desk', title: demoGuide.name, content: '', shareWithCalls: false });
		expect(guides[0].fileId).not.toBe(guides[1].fileId);
		const file = await client.fetch(`/app/files/${guides[0].fileId}`, { token: tokens[0] });
		const bytes = Buffer.from(await file.arrayBuffer());
		expect(bytes.subarray(0, 8).toString('latin1')).toBe('%PDF-1.4');
		expect(bytes.toString('latin1')).toContain('(New patient guide) Tj');
		// Another copy's guide is not this account's file.
		expect((await client.fetch(`/app/files/${guides[0].fileId}`, { token: tokens[1] })).status).toBe(404);
		expect((await client.fetch(`/app/files/${guides[0].fileId}`, { method: 'DELETE', token: tokens[0] })).status).toBe(200);
		expect((await client.fetch(`/app/files/${guides[0].fileId}`, { token: tokens[0] })).status).toBe(404);
		expect((await client.fetch(`/app/files/${guides[1].fileId}`, { token: tokens[1] })).status).toBe(200);
	});

	it('refuses the upload that would be the library’s 1001st item and stores nothing', async () => {
		const token = await demoCopy();
		const current = await memories(token);
		const full = Array.from({ length: 1000 }, (_, index) => ({ id: `note-${index}`, agentId: 'agent-scheduler', kind: 'Text', title: `Note ${index}`, content: 'Kept.' }));
		const put = await client.json('/app/data/memories', { value: full, version: current.version }, { method: 'PUT', token });
		expect(put.status).toBe(200);
		const id = randomUUID();
		const refused = await upload(id, 'one more', { ...frontDesk, 'x-file-name': 'more.txt' }, token);
		expect(refused.status).toBe(409);
		expect(await refused.json()).toEqual({ message: 'The context library holds up to 1000 items.', code: 'LIBRARY_FULL' });
		expect((await client.fetch(`/app/files/${id}`, { token })).status).toBe(404);
		const listed = (await (await client.fetch('/app/files?agent=agent-front-desk', { token })).json()) as { name: string }[];
		expect(listed.map((file) => file.name)).toEqual([demoGuide.name]);
		expect((await memories(token)).version).toBe(current.version + 1);
		// Images are not knowledge and still go through.
		expect((await upload(randomUUID(), new Uint8Array([1]), { ...frontDesk, 'x-file-name': 'photo.jpg' }, token)).status).toBe(201);
	});
});

describe('transcription', () => {
	it('answers the text of a recording', async () => {
		const response = await client.fetch('/app/chat/transcribe', { method: 'POST', token: demo, body: new Uint8Array([26, 69, 223, 163]), headers: { 'content-type': 'audio/webm;codecs=opus' } });
		expect(response.status).toBe(200);
		expect(await response.json()).toEqual({ text: transcribedText });
	});

	it.each([
		{ case: 'an empty recording', type: 'audio/webm', body: new Uint8Array(0), status: 400 },
		{ case: 'a body that is not audio', type: 'text/plain', body: new Uint8Array([1]), status: 415 },
		{ case: 'a recording over 10 MiB', type: 'audio/webm', body: new Uint8Array(10 * 1024 * 1024 + 1), status: 413 },
	])('refuses $case', async ({ type, body, status }) => {
		const response = await client.fetch('/app/chat/transcribe', { method: 'POST', token: demo, body, headers: { 'content-type': type } });
		expect(response.status).toBe(status);
	});
});
