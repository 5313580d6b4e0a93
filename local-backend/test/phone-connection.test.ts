import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { demoAccount } from '../src/seed.ts';
import { startMemory, type Client } from './helpers.ts';

const frontDesk = 'agent-front-desk';
const scheduler = 'agent-scheduler';
const businessNumber = '+12025550143';
const minute = 60_000;

let client: Client;
let token: string;
let now: number;

async function start(): Promise<void> {
	// An hour ahead of the seeded call history, so the calls placed here are the newest.
	now = Math.floor(Date.now() / 1000) * 1000 + 60 * minute;
	email = demoAccount.email;
	client = await startMemory({ clock: () => new Date(now) });
	token = await client.signIn(demoAccount.email, demoAccount.password);
}

/** A server of its own for each test of the block. */
function freshServer(): void {
	beforeEach(start);
	afterEach(() => client.server.close());
}

/** A new account with the demo workspace on the running server; answers its token. */
async function demoCopy(email: string): Promise<string> {
	const made = await fetch(`${client.url}/dev/demo-account`, { method: 'POST', headers: { 'content-type': 'application/json' }, body: JSON.stringify({ email }) });
	expect(made.status).toBe(201);
	return client.signIn(email, demoAccount.password);
}

type Json = Record<string, any>;

function post(path: string, body?: unknown, as = token): Promise<Response> {
	return client.fetch(path, {
		method: 'POST',
		token: as,
		headers: { 'content-type': 'application/json' },
		...(body !== undefined && { body: JSON.stringify(body) }),
	});
}

async function ok(response: Promise<Response>): Promise<Json> {
	const answer = await response;
	const body = await answer.json();
	expect(answer.status, JSON.stringify(body)).toBeLessThan(300);
	return body;
}

const step = (name: string, body?: unknown, agent = frontDesk, as = token) => post(`/app/telephony/${agent}/forwarding/${name}`, body, as);
const testAction = (body: unknown, agent = frontDesk, as = token) => post(`/app/telephony/${agent}/connection-test`, body, as);
const identity = (body: unknown, agent = frontDesk, as = token) => post(`/app/telephony/${agent}/identity`, body, as);
const outbound = (body: unknown, agent = frontDesk, as = token) => post(`/app/telephony/${agent}/outbound`, body, as);

/** The account the developer controls and the outbox reads are for. */
let email = demoAccount.email;

function dev(path: string, body: Json): Promise<Response> {
	return fetch(client.url + path, { method: 'POST', headers: { 'content-type': 'application/json' }, body: JSON.stringify({ email, ...body }) });
}

async function status(agent = frontDesk, as = token): Promise<Json> {
	return ok(client.fetch(`/app/telephony?agentId=${agent}`, { token: as }));
}

async function testCalls(agent = frontDesk, as = token): Promise<Json[]> {
	return (await ok(client.fetch(`/app/telephony/${agent}/connection-test`, { token: as }))).calls;
}

async function callerId(agent = frontDesk, as = token): Promise<string> {
	const answer = await client.fetch(`/app/telephony/${agent}/identity`, { token: as });
	// Without a saved business number there is nothing to verify.
	return answer.status === 409 ? 'no number' : (await ok(Promise.resolve(answer))).status;
}

async function codes(to = businessNumber): Promise<string[]> {
	const mails = (await (await fetch(`${client.url}/dev/outbox?to=${encodeURIComponent(to)}`)).json()) as Json[];
	return mails.filter((mail) => mail.kind === 'caller-id-code' && mail.account === email).map((mail) => mail.code);
}

async function history(as = token): Promise<Json[]> {
	return (await ok(client.fetch('/app/telephony/calls?agentId=', { token: as }))).calls;
}

async function setPhone(fields: Json, agent = frontDesk, as = token): Promise<void> {
	const current = await ok(client.fetch('/app/data/workspace', { token: as }));
	const entry = current.value.agents.find((candidate: Json) => candidate.id === agent);
	entry.phone = { ...entry.phone, ...fields };
	await ok(client.fetch('/app/data/workspace', { method: 'PUT', token: as, headers: { 'content-type': 'application/json' }, body: JSON.stringify(current) }));
}

/** Quote, order and carrier confirmation: the agent's connection awaits forwarding. */
async function connect(agent = frontDesk, as = token): Promise<string> {
	const { offers } = await ok(step('search', undefined, agent, as));
	await ok(step('order', { quoteId: offers[0].id, acceptCharges: true }, agent, as));
	return (await ok(step('refresh', undefined, agent, as))).connection.routingNumber;
}

async function verify(agent = frontDesk, as = token): Promise<void> {
	await ok(identity({ action: 'request', method: 'sms' }, agent, as));
	const code = (await codes()).at(-1);
	expect(await ok(identity({ action: 'confirm', code }, agent, as))).toEqual({ status: 'verified' });
}

const call = (fields: Json = {}) => ({ id: crypto.randomUUID(), to: '+12025550145', purpose: 'Confirm tomorrow’s appointment.', ...fields });

describe('routing numbers for a forwarded business number', () => {
	freshServer();

	it('quotes the cheapest first, orders the first quote and assigns its number on the carrier’s confirmation', async () => {
		// No body at all, as the interface sends it, and an empty JSON object both work.
		const { offers } = await ok(step('search'));
		expect(offers.map(({ monthly, upfront }: Json) => [monthly, upfront])).toEqual([
			['1.15', '0.50'],
			['1.15', '1.00'],
			['2.00', '0.00'],
		]);
		expect(offers.every((offer: Json) => offer.currency === 'USD' && typeof offer.id === 'string')).toBe(true);
		expect((await ok(step('search', {}))).offers).toHaveLength(3);

		expect(await ok(step('order', { quoteId: offers[0].id, acceptCharges: true }))).toEqual({ connection: { status: 'provisioning' } });
		expect(await status()).toEqual({ connection: { status: 'provisioning' } });

		const { connection } = await ok(step('refresh'));
		expect(connection).toEqual({ status: 'awaiting-forwarding', routingNumber: expect.stringMatching(/^\+120255501\d\d$/) });
		expect(connection.routingNumber).not.toBe(businessNumber);
		expect(await status()).toEqual({ connection });
		// Later refreshes report the connection as it is.
		expect(await ok(step('refresh'))).toEqual({ connection });
	});

	it('sorts scripted offers, quotes in the business number’s country and lists none where it sells none', async () => {
		await setPhone({ businessNumber: '+442079460999', country: 'GB' });
		await dev('/dev/telephony/network', {
			agentId: frontDesk,
			offers: [
				{ currency: 'GBP', upfront: '3.00', monthly: '0.90' },
				{ currency: 'GBP', upfront: '0.00', monthly: '1.20' },
				{ currency: 'GBP', upfront: '0.10', monthly: '0.90' },
			],
		});
		const { offers } = await ok(step('search'));
		expect(offers.map((offer: Json) => `${offer.monthly}/${offer.upfront}`)).toEqual(['0.90/0.10', '0.90/3.00', '1.20/0.00']);
		await ok(step('order', { quoteId: offers[0].id, acceptCharges: true }));
		expect((await ok(step('refresh'))).connection.routingNumber).toMatch(/^\+442079460\d{3}$/);

		await setPhone({ businessNumber: '+33142685300' }, scheduler);
		expect(await ok(step('search', undefined, scheduler))).toEqual({ offers: [] });
		await dev('/dev/telephony/network', { agentId: frontDesk, offers: [] });
		await dev('/dev/telephony/connection', { agentId: frontDesk, status: 'draft', routingNumber: null });
		expect(await ok(step('search'))).toEqual({ offers: [] });
	});
});

describe('the connection test', () => {
	freshServer();

	it('opens a 20-minute window, lists the calls that reach the agent in it and becomes ready on confirmation', async () => {
		await connect();
		expect((await dev('/dev/telephony/test-call', { agentId: frontDesk })).status).toBe(409);
		expect(await ok(testAction({ action: 'start' }))).toMatchObject({ connection: { status: 'testing' } });
		expect(await testCalls()).toEqual([]);

		now += minute;
		const raised = await ok(dev('/dev/telephony/test-call', { agentId: frontDesk, externalNumber: '+12025550177' }));
		expect(await testCalls()).toEqual([{ id: raised.id, externalNumber: '+12025550177', startedAt: new Date(now).toISOString() }]);

		const confirmed = await ok(testAction({ action: 'confirm', sessionId: raised.id, calledBusinessNumber: true, heardAudio: true }));
		expect(confirmed.connection.status).toBe('ready');
		expect((await status()).connection.status).toBe('ready');
		expect(await testCalls()).toEqual([]);

		expect((await ok(testAction({ action: 'pause' }))).connection.status).toBe('paused');
		// A new test from "paused" goes back to "paused" when its window runs out.
		await ok(testAction({ action: 'start' }));
		await ok(testAction({ action: 'start' }));
		now += 20 * minute;
		expect((await status()).connection.status).toBe('paused');
	});

	it('gives the connection back its earlier status when the window runs out, voiding its calls', async () => {
		await connect();
		await ok(testAction({ action: 'start' }));
		const raised = await ok(dev('/dev/telephony/test-call', { agentId: frontDesk }));
		now += 20 * minute - 1;
		expect((await status()).connection.status).toBe('testing');
		now += 1;
		expect(await testCalls()).toEqual([]);
		expect((await status()).connection).toMatchObject({ status: 'awaiting-forwarding', routingNumber: expect.any(String) });
		const late = await testAction({ action: 'confirm', sessionId: raised.id, calledBusinessNumber: true, heardAudio: true });
		expect(late.status).toBe(409);
		expect((await status()).connection.status).toBe('awaiting-forwarding');
	});
});

describe('caller ID of the saved business number', () => {
	freshServer();

	it('sends a code to the number and verifies it; the status belongs to that number', async () => {
		expect(await callerId()).toBe('unverified');
		expect(await ok(identity({ action: 'request', method: 'sms' }))).toEqual({ status: 'pending' });
		const [code] = await codes();
		expect(code).toMatch(/^\d{6}$/);
		const mail = ((await (await fetch(`${client.url}/dev/outbox?to=${encodeURIComponent(businessNumber)}`)).json()) as Json[]).at(-1)!;
		expect(mail).toMatchObject({ kind: 'caller-id-code', to: businessNumber, channel: 'sms', account: demoAccount.email });
		expect(mail.text).toContain(code);

		expect(await ok(identity({ action: 'confirm', code }))).toEqual({ status: 'verified' });
		expect(await ok(identity({ action: 'check' }))).toEqual({ status: 'verified' });
		// A new business number starts unverified; the old one stays verified.
		await setPhone({ businessNumber: '+12025550150' });
		expect(await callerId()).toBe('unverified');
		await setPhone({ businessNumber });
		expect(await callerId()).toBe('verified');
	});

	it('reports an unconfirmed delivery as uncertain, and the code still works', async () => {
		await dev('/dev/telephony/network', { agentId: frontDesk, callerIdDelivery: 'unconfirmed' });
		expect(await ok(identity({ action: 'request', method: 'call' }))).toEqual({ status: 'uncertain' });
		const mails = (await (await fetch(`${client.url}/dev/outbox?to=${encodeURIComponent(businessNumber)}`)).json()) as Json[];
		expect(mails.at(-1)).toMatchObject({ channel: 'call' });
		expect(await ok(identity({ action: 'confirm', code: mails.at(-1)!.code }))).toEqual({ status: 'verified' });
	});

	it('refuses wrong, expired and old-number codes and keeps the status; five wrong tries void the code', async () => {
		const confirm = async (code: string) => {
			const answer = await identity({ action: 'confirm', code });
			return { status: answer.status, message: ((await answer.json()) as Json).message };
		};
		await ok(identity({ action: 'request', method: 'sms' }));
		const [first] = await codes();
		const wrong = first === '000000' ? '111111' : '000000';
		expect(await confirm(wrong)).toEqual({ status: 400, message: 'That code is not right. Check it and try again.' });
		expect(await callerId()).toBe('pending');

		now += 10 * minute;
		expect(await confirm(first)).toEqual({ status: 400, message: 'This code has expired. Request a new one.' });
		expect(await callerId()).toBe('pending');

		await ok(identity({ action: 'request', method: 'sms' }));
		const second = (await codes()).at(-1)!;
		for (let attempt = 1; attempt < 5; attempt += 1) expect((await confirm(second === '000000' ? '111111' : '000000')).status).toBe(400);
		expect(await confirm(second === '222222' ? '333333' : '222222')).toEqual({ status: 400, message: 'Too many wrong codes. Request a new one.' });
		expect((await confirm(second)).status).toBe(400);
		expect(await callerId()).toBe('pending');

		// A code sent to the old number does not verify the new one.
		await ok(identity({ action: 'request', method: 'sms' }));
		const third = (await codes()).at(-1)!;
		await setPhone({ businessNumber: '+12025550150' });
		expect((await confirm(third)).status).toBe(400);
		expect(await callerId()).toBe('unverified');
		await setPhone({ businessNumber });
		expect(await callerId()).toBe('pending');
	});
});

describe('outgoing business calls', () => {
	freshServer();

	it('records a requested call as an outgoing call; a repeated id answers the first outcome and places no second call', async () => {
		await verify();
		const body = call();
		const first = await ok(outbound(body));
		expect(first).toEqual({ outcome: 'requested', callId: expect.stringMatching(/^call-out-/) });
		const [newest] = await history();
		expect(newest).toMatchObject({
			id: first.callId,
			agentId: frontDesk,
			direction: 'outgoing',
			externalNumber: '+12025550145',
			taskTitle: 'Confirm tomorrow’s appointment.',
			status: 'requested',
		});

		expect(await ok(outbound(body))).toEqual(first);
		expect(await ok(outbound({ ...body, purpose: '  Confirm tomorrow’s appointment. ' }))).toEqual(first);
		const reused = await outbound({ ...body, to: '+12025550146' });
		expect(reused.status).toBe(409);
		expect((await history()).filter((entry) => entry.direction === 'outgoing' && entry.status === 'requested')).toHaveLength(1);
	});

	it('answers the carrier’s outcome: failed calls end at once', async () => {
		await verify();
		await dev('/dev/telephony/network', { agentId: frontDesk, outbound: 'failed' });
		const failed = await ok(outbound(call()));
		expect(failed.outcome).toBe('failed');
		expect((await history())[0]).toMatchObject({ id: failed.callId, status: 'failed', endedAt: new Date(now).toISOString() });
		await dev('/dev/telephony/network', { agentId: frontDesk, outbound: 'uncertain' });
		expect((await ok(outbound(call()))).outcome).toBe('uncertain');
		expect((await ok(outbound(call()))).outcome).toBe('requested');
	});

	it('lets a ported number call once its connection is ready', async () => {
		await setPhone({ method: 'porting' });
		expect((await outbound(call())).status).toBe(409);
		await dev('/dev/telephony/connection', { agentId: frontDesk, status: 'ready', routingNumber: businessNumber });
		expect((await ok(outbound(call()))).outcome).toBe('requested');
	});
});

describe('refusals change nothing', () => {
	interface Gate {
		name: string;
		/** Brings the account into the state of the case; its answer goes to send. */
		prepare?: () => Promise<any>;
		send: (prepared: any) => Promise<Response>;
		status: number;
	}

	let other: string;
	const quote = async (as = token) => (await ok(step('search', undefined, frontDesk, as))).offers[0].id as string;
	const testing = async () => {
		await connect();
		await ok(testAction({ action: 'start' }));
		return (await ok(dev('/dev/telephony/test-call', { agentId: frontDesk }))).id as string;
	};
	const confirmation = (sessionId: string, fields: Json = {}) => ({ action: 'confirm', sessionId, calledBusinessNumber: true, heardAudio: true, ...fields });
	const order = (quoteId: string) => step('order', { quoteId, acceptCharges: true });

	const gates: Gate[] = [
		{ name: 'a quote for another method', prepare: () => setPhone({ method: 'porting' }), send: () => step('search'), status: 409 },
		{ name: 'a quote without a business number', prepare: () => setPhone({ businessNumber: '' }), send: () => step('search'), status: 409 },
		{ name: 'a quote with a connection', prepare: () => connect(), send: () => step('search'), status: 409 },
		{ name: 'an unknown step', send: () => step('cancel'), status: 404 },
		{ name: 'a body of another type', send: () => client.fetch(`/app/telephony/${frontDesk}/forwarding/search`, { method: 'POST', token, body: 'x' }), status: 415 },
		{ name: 'an order without the charges approved', prepare: () => quote(), send: (id) => step('order', { quoteId: id, acceptCharges: 'yes' }), status: 400 },
		{ name: 'an order of an unknown quote', prepare: () => quote(), send: () => order('quote-nobody'), status: 404 },
		{ name: 'an order of another account’s quote', prepare: () => quote(other), send: (id) => order(id), status: 404 },
		{
			name: 'an order of another agent’s quote',
			prepare: async () => (await setPhone({ businessNumber: '+12025550151' }, scheduler), (await ok(step('search', undefined, scheduler))).offers[0].id),
			send: (id) => order(id),
			status: 404,
		},
		{
			name: 'an order of an expired quote',
			prepare: async () => {
				const id = await quote();
				now += 5 * minute;
				return id;
			},
			send: (id) => order(id),
			status: 409,
		},
		{
			name: 'a second order of one quote',
			prepare: async () => {
				const id = await quote();
				await ok(order(id));
				await dev('/dev/telephony/connection', { agentId: frontDesk, status: 'draft' });
				return id;
			},
			send: (id) => order(id),
			status: 409,
		},
		{
			name: 'an order after the business number changed',
			prepare: async () => {
				const id = await quote();
				await setPhone({ businessNumber: '+12025550150' });
				return id;
			},
			send: (id) => order(id),
			status: 409,
		},
		{ name: 'a refresh without a connection', send: () => step('refresh'), status: 409 },
		{ name: 'a test without a routing number', prepare: () => dev('/dev/telephony/connection', { agentId: frontDesk, status: 'draft' }), send: () => testAction({ action: 'start' }), status: 409 },
		{ name: 'a test while provisioning', prepare: async () => ok(order(await quote())), send: () => testAction({ action: 'start' }), status: 409 },
		{ name: 'a pause while provisioning', prepare: async () => ok(order(await quote())), send: () => testAction({ action: 'pause' }), status: 409 },
		{
			name: 'a test while closing',
			prepare: async () => dev('/dev/telephony/connection', { agentId: frontDesk, status: 'closing', routingNumber: await connect() }),
			send: () => testAction({ action: 'start' }),
			status: 409,
		},
		{ name: 'another test action', prepare: () => connect(), send: () => testAction({ action: 'reset' }), status: 400 },
		{ name: 'a confirmation without a window', prepare: () => connect(), send: () => testAction(confirmation('test-call-1')), status: 409 },
		{ name: 'a confirmation without heard audio', prepare: testing, send: (id) => testAction(confirmation(id, { heardAudio: false })), status: 400 },
		{ name: 'a confirmation without the called number', prepare: testing, send: (id) => testAction(confirmation(id, { calledBusinessNumber: 'yes' })), status: 400 },
		{ name: 'a confirmation of an unknown call', prepare: testing, send: () => testAction(confirmation('test-call-nobody')), status: 404 },
		{
			name: 'a confirmation of another account’s call',
			prepare: async () => {
				await testing();
				await connect(frontDesk, other);
				await ok(testAction({ action: 'start' }, frontDesk, other));
				return (await ok(dev('/dev/telephony/test-call', { agentId: frontDesk, email: 'other@tolvaris.test' }))).id;
			},
			send: (id) => testAction(confirmation(id)),
			status: 404,
		},
		{
			name: 'a confirmation of a call of an earlier window',
			prepare: async () => {
				const earlier = await testing();
				await ok(testAction({ action: 'start' }));
				return earlier;
			},
			send: (id) => testAction(confirmation(id)),
			status: 404,
		},
		{ name: 'a code by another method', send: () => identity({ action: 'request', method: 'mail' }), status: 400 },
		{ name: 'a code for no business number', prepare: () => setPhone({ businessNumber: '' }), send: () => identity({ action: 'request', method: 'sms' }), status: 409 },
		{ name: 'a code for a verified number', prepare: () => verify(), send: () => identity({ action: 'request', method: 'sms' }), status: 409 },
		{ name: 'a code of three digits', prepare: () => identity({ action: 'request', method: 'sms' }), send: () => identity({ action: 'confirm', code: '123' }), status: 400 },
		{ name: 'a code with letters', prepare: () => identity({ action: 'request', method: 'sms' }), send: () => identity({ action: 'confirm', code: '12a456' }), status: 400 },
		{ name: 'a confirmation before any code', send: () => identity({ action: 'confirm', code: '123456' }), status: 400 },
		{ name: 'another identity action', send: () => identity({ action: 'revoke' }), status: 400 },
		{ name: 'a call while calls are never made', prepare: async () => (await verify(), setPhone({ makingCalls: 'Never' })), send: () => outbound(call()), status: 403 },
		{ name: 'a call without a business number', prepare: () => setPhone({ businessNumber: '' }), send: () => outbound(call()), status: 409 },
		{ name: 'a forwarded call from an unverified number', send: () => outbound(call()), status: 409 },
		{ name: 'a forwarded call with the code only pending', prepare: () => identity({ action: 'request', method: 'sms' }), send: () => outbound(call()), status: 409 },
		{
			name: 'a ported call before the connection is ready',
			prepare: async () => (await setPhone({ method: 'porting' }), dev('/dev/telephony/connection', { agentId: frontDesk, status: 'testing', routingNumber: businessNumber })),
			send: () => outbound(call()),
			status: 409,
		},
		{ name: 'a recipient not in E.164', prepare: () => verify(), send: () => outbound(call({ to: '202 555 0145' })), status: 400 },
		{ name: 'a blank purpose', prepare: () => verify(), send: () => outbound(call({ purpose: '   ' })), status: 400 },
		{ name: 'a purpose over 1000 characters', prepare: () => verify(), send: () => outbound(call({ purpose: 'x'.repeat(1001) })), status: 400 },
		{ name: 'a request id that is no UUID', prepare: () => verify(), send: () => outbound(call({ id: 'call-1' })), status: 400 },
		{ name: 'a request id used for another call', prepare: async () => (await verify(), (await ok(outbound(call({ id: '6f1c1f4e-58a3-4d53-9a55-0d3b0b3c1c11' })))).callId), send: () => outbound(call({ id: '6f1c1f4e-58a3-4d53-9a55-0d3b0b3c1c11', to: '+12025550146' })), status: 409 },
		{ name: 'a call of an agent the account does not have', send: () => outbound(call(), 'agent-nobody'), status: 404 },
		{ name: 'a quote without signing in', send: () => client.fetch(`/app/telephony/${frontDesk}/forwarding/search`, { method: 'POST' }), status: 401 },
	];

	async function snapshot() {
		return {
			frontDesk: await status(),
			scheduler: await status(scheduler),
			calls: await testCalls(),
			callerId: await callerId(),
			history: (await history()).map((entry) => [entry.id, entry.status]),
			codes: await codes(),
			theirs: await status(frontDesk, other),
			theirCalls: await testCalls(frontDesk, other),
		};
	}

	// One server for the table; each case works on a demo account of its own beside the other account.
	let cases = 0;
	beforeAll(async () => {
		await start();
		other = await demoCopy('other@tolvaris.test');
	});
	afterAll(() => client.server.close());
	beforeEach(async () => {
		cases += 1;
		email = `owner-${cases}@tolvaris.test`;
		token = await demoCopy(email);
		await dev('/dev/telephony', { email: 'other@tolvaris.test', agentId: frontDesk, connection: null });
	});

	it.each(gates)('$name: $status', async ({ prepare, send, status: expected }) => {
		const prepared = await prepare?.();
		const before = await snapshot();
		const refused = await send(prepared);
		expect(refused.status).toBe(expected);
		expect(((await refused.json()) as Json).message).toEqual(expect.any(String));
		expect(await snapshot()).toEqual(before);
	});
});
