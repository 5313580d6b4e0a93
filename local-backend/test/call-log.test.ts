import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { demoCallHistory, seedDemoCalls } from '../src/call-log/demo-calls.ts';
import { migrateApp, openDatabase } from '../src/db.ts';
import { demoAccount } from '../src/seed.ts';
import { startMemory, type Client } from './helpers.ts';

interface Call {
	id: string;
	agentId: string;
	startedAt: string;
	status: string;
	holdState?: string;
	dtmfHistory: string[];
	handoffNumber?: string;
	connectedAt: string;
	endedAt: string;
	hasRecording: boolean;
	hasTranscript: boolean;
	hasSummary: boolean;
	[field: string]: unknown;
}

interface Page {
	calls: Call[];
	next: string | null;
}

let client: Client;
let token: string;

// The summary of an ended call follows a moment after its transcript.
const summaryDelayMs = 300;

beforeAll(async () => {
	client = await startMemory({ calls: { summaryDelayMs } });
	token = await client.signIn(demoAccount.email, demoAccount.password);
});
afterAll(() => client.server.close());

async function page(query: Record<string, string>, as = token): Promise<Page> {
	const response = await client.fetch(`/app/telephony/calls?${new URLSearchParams(query)}`, { token: as });
	expect(response.status, await response.clone().text()).toBe(200);
	return (await response.json()) as Page;
}

/** Follows the cursor to the end; answers every page. */
async function allPages(query: Record<string, string>): Promise<Page[]> {
	const pages = [await page(query)];
	while (pages.at(-1)!.next) pages.push(await page({ ...query, before: pages.at(-1)!.next! }));
	return pages;
}

function controlOn(body: unknown, as: string) {
	return client.json('/app/telephony/calls', body, { token: as });
}

/** A new account with the demo workspace, for tests that change calls. */
async function demoCopy(): Promise<{ email: string; token: string }> {
	const response = await fetch(`${client.url}/dev/demo-account`, { method: 'POST' });
	const { email, password } = (await response.json()) as { email: string; password: string };
	return { email, token: await client.signIn(email, password) };
}

async function raiseOn(body: Record<string, unknown>): Promise<string> {
	const response = await fetch(`${client.url}/dev/live-call`, {
		method: 'POST',
		headers: { 'content-type': 'application/json' },
		body: JSON.stringify(body),
	});
	expect(response.status).toBe(201);
	return ((await response.json()) as { id: string }).id;
}

async function callOn(id: string, as: string): Promise<Call> {
	const [call] = (await page({ agentId: '', q: '', call: id }, as)).calls;
	return call;
}

const seeded = demoCallHistory();

describe('the call list', () => {
	it.each([
		{ agentId: '', count: 56, pages: [20, 20, 16] },
		{ agentId: 'agent-front-desk', count: 46, pages: [20, 20, 6] },
		{ agentId: 'agent-scheduler', count: 10, pages: [10] },
	])('pages $count calls of "$agentId" newest first, without gaps or repeats', async ({ agentId, count, pages }) => {
		const answers = await allPages({ agentId, q: '' });
		expect(answers.map((answer) => answer.calls.length)).toEqual(pages);
		const calls = answers.flatMap((answer) => answer.calls);
		const expected = seeded.map((call) => call.record).filter((record) => !agentId || record.agentId === agentId);
		expect(new Set(calls.map((call) => call.id))).toEqual(new Set(expected.map((record) => record.id)));
		expect(calls).toHaveLength(count);
		const starts = calls.map((call) => call.startedAt);
		expect(starts).toEqual([...starts].sort().reverse());
	});

	it('keeps a held cursor exact when newer calls arrive between pages', async () => {
		const copy = await demoCopy();
		const query = { agentId: 'agent-front-desk', q: '' };
		const first = await page(query, copy.token);
		const raised = await raiseOn({ email: copy.email });
		const pages = [first];
		while (pages.at(-1)!.next) pages.push(await page({ ...query, before: pages.at(-1)!.next! }, copy.token));
		const ids = pages.flatMap((answer) => answer.calls).map((call) => call.id);
		expect(ids).not.toContain(raised);
		expect(new Set(ids).size).toBe(46);
		expect((await page(query, copy.token)).calls[0].id).toBe(raised);
	});

	it.each(['not a cursor', 'bm90IGpzb24', Buffer.from('["only one"]').toString('base64url'), Buffer.from('{"a":1}').toString('base64url')])(
		'refuses the cursor %j',
		async (before) => {
			const response = await client.fetch(`/app/telephony/calls?${new URLSearchParams({ agentId: '', q: '', before })}`, { token });
			expect(response.status).toBe(400);
		},
	);

	it.each([
		{ q: 'maria', ids: ['call-demo-1', 'call-fd-voicemail', 'call-fd-019', 'call-fd-030', 'call-fd-041', 'call-sch-9', 'call-fd-hold'], note: 'contact or task, any case' },
		{ q: '555-0133', ids: ['call-demo-2'], note: 'number by its digits' },
		{ q: 'AUTOCLAVE', ids: ['call-demo-2', 'call-sch-2'], note: 'task title' },
		{ q: 'schedul', count: 10, note: 'agent name' },
		{ q: '+4930', ids: ['call-fd-berlin'], note: 'number as written' },
		{ q: 'nobody by that name', ids: [], note: 'nothing' },
	])('searches $note: "$q"', async ({ q, ids, count }) => {
		const found = (await allPages({ agentId: '', q })).flatMap((answer) => answer.calls.map((call) => call.id));
		if (ids) expect(found.sort()).toEqual([...ids].sort());
		else expect(found).toHaveLength(count);
	});

	it('answers one call for `call`, also inside the agent filter and search', async () => {
		expect((await page({ agentId: '', q: '', call: 'call-demo-1' })).calls.map((call) => call.id)).toEqual(['call-demo-1']);
		expect((await page({ agentId: 'agent-scheduler', q: '', call: 'call-demo-1' })).calls).toEqual([]);
		expect(await page({ agentId: '', q: '', call: 'call-unknown' })).toEqual({ calls: [], next: null });
	});

	it('reports media flags and the fields the list draws', async () => {
		const byId = new Map((await allPages({ agentId: '', q: '' })).flatMap((answer) => answer.calls).map((call) => [call.id, call]));
		const flags = (id: string) => {
			const call = byId.get(id)!;
			return [call.hasRecording, call.hasTranscript, call.hasSummary];
		};
		expect(flags('call-demo-1')).toEqual([true, true, true]);
		expect(flags('call-fd-recorded')).toEqual([true, false, false]);
		expect(flags('call-fd-keys')).toEqual([false, true, false]);
		expect(flags('call-fd-handoff')).toEqual([true, false, true]);
		expect(flags('call-fd-silent')).toEqual([false, false, false]);
		expect(byId.get('call-fd-hold')).toMatchObject({ status: 'completed', holdState: 'on-hold' });
		expect(byId.get('call-demo-3')).toMatchObject({ status: 'missed', connectedAt: '', urgentFlagged: true });
		expect([...byId.values()].filter((call) => call.hasRecording)).toHaveLength(10);
	});

	it.each([
		{ query: { agentId: 'agent-nobody', q: '' }, status: 404 },
		{ query: { agentId: '', q: 'x'.repeat(201) }, status: 400 },
	])('refuses $query with $status', async ({ query, status }) => {
		expect((await client.fetch(`/app/telephony/calls?${new URLSearchParams(query)}`, { token })).status).toBe(status);
	});

	it('shows another account none of these calls, and needs a session', async () => {
		const other = await client.newUser('calls-other@tolvaris.test');
		expect(await page({ agentId: '', q: '' }, other)).toEqual({ calls: [], next: null });
		expect((await client.fetch('/app/telephony/calls?agentId=agent-front-desk&q=', { token: other })).status).toBe(404);
		expect((await client.fetch('/app/telephony/calls?agentId=&q=')).status).toBe(401);
		for (const kind of ['recording', 'transcript']) {
			expect((await client.fetch(`/app/telephony/calls/call-demo-1/${kind}`, { token: other })).status).toBe(404);
		}
	});
});

describe('step-in controls', () => {
	// On an account of their own, so the list above keeps the seeded calls only.
	let owner: { email: string; token: string };
	beforeAll(async () => {
		owner = await demoCopy();
	});
	const raise = (body: Record<string, unknown> = {}) => raiseOn({ email: owner.email, ...body });
	const control = (body: unknown, as?: string) => controlOn(body, as ?? owner.token);
	const callById = (id: string) => callOn(id, owner.token);
	const transcriptOf = (id: string) => client.fetch(`/app/telephony/calls/${id}/transcript`, { token: owner.token });

	it('change the running call: hold, resume, keys, handoff and hang-up', async () => {
		const id = await raise({ contactName: 'Dana Reyes' });
		const steps: [Record<string, unknown>, Record<string, unknown>, Partial<Call>][] = [
			[{ action: 'hold' }, { ok: true }, { holdState: 'on-hold' }],
			[{ action: 'resume' }, { ok: true }, { holdState: undefined }],
			[{ action: 'send-dtmf', digits: '1' }, { ok: true }, { dtmfHistory: ['1'] }],
			[{ action: 'send-dtmf', digits: '#' }, { ok: true }, { dtmfHistory: ['1', '#'] }],
			[{ action: 'join' }, { ok: true, outcome: 'dialing' }, { handoffNumber: '+12025550199' }],
			[{ action: 'take-over' }, { ok: true, outcome: 'dialing' }, { handoffNumber: '+12025550199' }],
		];
		for (const [body, answer, change] of steps) {
			const response = await control({ sessionId: id, ...body });
			expect(response.status).toBe(200);
			expect(await response.json()).toMatchObject(answer);
			const call = await callById(id);
			expect(call.status).toBe('in-progress');
			for (const [field, value] of Object.entries(change)) expect(call[field], field).toEqual(value);
		}

		expect(await (await control({ sessionId: id, action: 'hang-up' })).json()).toMatchObject({ ok: true });
		const ended = await callById(id);
		expect(ended).toMatchObject({ status: 'completed', hasTranscript: true, hasSummary: false });
		expect(ended.endedAt).not.toBe('');
		const early = (await (await transcriptOf(id)).json()) as { summary?: string; text: string };
		expect(early.summary).toBeUndefined();
		expect(early.text).toContain('Dana Reyes:');
		await expect.poll(async () => (await callById(id)).hasSummary, { timeout: 3000 }).toBe(true);
		const late = (await (await transcriptOf(id)).json()) as { summary: string };
		expect(late.summary).toMatch(/^Dana Reyes spoke with Front Desk/);

		// An ended call refuses every control with a message and stays as it is.
		const refused = await control({ sessionId: id, action: 'hold' });
		expect(refused.status).toBe(200);
		expect(await refused.json()).toEqual({ ok: false, outcome: 'unavailable', message: 'This call has already ended.' });
		expect((await callById(id)).holdState).toBeUndefined();
	});

	it('refuses a handoff when the agent has no handoff number', async () => {
		const id = await raise({ agentId: 'agent-scheduler' });
		const answer = (await (await control({ sessionId: id, action: 'join' })).json()) as { ok: boolean; outcome: string; message: string };
		expect(answer).toMatchObject({ ok: false, outcome: 'unavailable' });
		expect(answer.message).toMatch(/handoff number/);
		expect((await callById(id)).handoffNumber).toBeUndefined();
	});

	it.each([
		{ body: { action: 'hold' }, status: 400, bare: true },
		{ body: { sessionId: 42, action: 'hold' }, status: 400, bare: true },
		{ body: { action: 'dance' }, status: 400 },
		{ body: { action: 'send-dtmf' }, status: 400 },
		{ body: { action: 'send-dtmf', digits: '12' }, status: 400 },
		{ body: { action: 'send-dtmf', digits: 'a' }, status: 400 },
		{ body: { action: 'send-dtmf', digits: 1 }, status: 400 },
		{ body: { action: 'hold', digits: '1' }, status: 400 },
		{ body: { sessionId: 'call-unknown', action: 'hold' }, status: 404, bare: true },
		{ body: ['hold'], status: 400, bare: true },
	])('refuses $body with $status and changes nothing', async ({ body, status, bare }) => {
		const id = await raise();
		const before = await callById(id);
		const sent = bare ? body : { sessionId: id, ...body };
		expect((await control(sent)).status).toBe(status);
		expect(await callById(id)).toEqual(before);
	});

	it('refuses a malformed body and another account’s call', async () => {
		const id = await raise();
		const before = await callById(id);
		const text = await client.fetch('/app/telephony/calls', { method: 'POST', token: owner.token, headers: { 'content-type': 'application/json' }, body: '{"sessionId":' });
		expect(text.status).toBe(400);
		const other = await client.newUser('controls-other@tolvaris.test');
		expect((await control({ sessionId: id, action: 'hang-up' }, other)).status).toBe(404);
		expect(await callById(id)).toEqual(before);
	});

	it('raises quiet and connecting calls; a connecting call hung up is missed, with no transcript', async () => {
		const id = await raise({ urgent: false, status: 'connecting' });
		const alerts = (await (await client.fetch('/app/telephony/calls?urgent=live', { token: owner.token })).json()) as { alerts: { id: string }[] };
		expect(alerts.alerts.map((alert) => alert.id)).not.toContain(id);
		expect(await callById(id)).toMatchObject({ status: 'connecting', connectedAt: '', urgentFlagged: false });
		await control({ sessionId: id, action: 'hang-up' });
		expect(await callById(id)).toMatchObject({ status: 'missed', connectedSeconds: 0, hasTranscript: false });
		expect((await transcriptOf(id)).status).toBe(404);
	});

	it.each([{ urgent: 'yes' }, { status: 'completed' }])('the dev control refuses %j', async (body) => {
		const response = await fetch(`${client.url}/dev/live-call`, { method: 'POST', headers: { 'content-type': 'application/json' }, body: JSON.stringify(body) });
		expect(response.status).toBe(400);
	});
});

/** Reads a PCM WAV header; answers its format and length. */
function readWav(bytes: Buffer) {
	expect(bytes.toString('ascii', 0, 4)).toBe('RIFF');
	expect(bytes.readUInt32LE(4)).toBe(bytes.length - 8);
	expect(bytes.toString('ascii', 8, 16)).toBe('WAVEfmt ');
	const format = { pcm: bytes.readUInt16LE(20), channels: bytes.readUInt16LE(22), rate: bytes.readUInt32LE(24), bits: bytes.readUInt16LE(34) };
	expect(bytes.readUInt32LE(28)).toBe((format.rate * format.channels * format.bits) / 8);
	expect(bytes.toString('ascii', 36, 40)).toBe('data');
	const dataBytes = bytes.readUInt32LE(40);
	expect(dataBytes).toBe(bytes.length - 44);
	return { ...format, seconds: dataBytes / 2 / format.rate, samples: new Int16Array(bytes.buffer.slice(bytes.byteOffset + 44, bytes.byteOffset + bytes.length)) };
}

describe('recordings and transcripts', () => {
	it('serves every seeded recording as an 8 kHz 16-bit mono WAV of its length, each its own sound', async () => {
		const recorded = seeded.filter((call) => call.recordingSeconds);
		expect(recorded.map((call) => call.recordingSeconds)).toContain(61.9);
		const heard = new Set<string>();
		for (const { record, recordingSeconds } of recorded) {
			const response = await client.fetch(`/app/telephony/calls/${encodeURIComponent(record.id)}/recording`, { token });
			expect(response.status).toBe(200);
			expect(response.headers.get('content-type')).toBe('audio/wav');
			const wav = readWav(Buffer.from(await response.arrayBuffer()));
			expect(wav).toMatchObject({ pcm: 1, channels: 1, rate: 8000, bits: 16 });
			expect(wav.seconds).toBeCloseTo(recordingSeconds!, 3);
			// Not silence: speech-like bursts reach a fair level.
			expect(Math.max(...wav.samples.subarray(0, 40_000).map(Math.abs))).toBeGreaterThan(3000);
			heard.add(Buffer.from(wav.samples.subarray(0, 8000).buffer.slice(0)).toString('base64'));
		}
		expect(heard.size).toBe(recorded.length);
	});

	it.each([
		{ id: 'call-fd-spaces', body: { summary: '    ', text: expect.stringMatching(/^Front Desk: .+\nAisha Khan: .+\n/) } },
		{ id: 'call-fd-keys', body: { text: expect.stringContaining('Claim 4471') } },
		{ id: 'call-fd-handoff', body: { summary: expect.stringContaining('dentist on call') } },
	])('answers the transcript of $id', async ({ id, body }) => {
		const response = await client.fetch(`/app/telephony/calls/${id}/transcript`, { token });
		expect(await response.json()).toEqual(body);
	});

	it.each([
		['call-fd-silent', 'transcript'],
		['call-fd-keys', 'recording'],
		['call-unknown', 'recording'],
	])('answers 404 for %s without a %s', async (id, kind) => {
		expect((await client.fetch(`/app/telephony/calls/${id}/${kind}`, { token })).status).toBe(404);
	});

	it('stores each seeded recording once however many accounts hold it', () => {
		const db = openDatabase(null);
		try {
			migrateApp(db);
			for (const userId of ['user-a', 'user-b', 'user-c']) seedDemoCalls(db, userId);
			const count = (sql: string) => (db.prepare(sql).get() as { n: number }).n;
			expect(count('SELECT count(*) AS n FROM app_blob')).toBe(10);
			expect(count('SELECT count(*) AS n FROM app_call_media WHERE recording IS NOT NULL')).toBe(30);
			expect(count('SELECT count(*) AS n FROM app_call')).toBe(3 * 56);
		} finally {
			db.close();
		}
	});
});
