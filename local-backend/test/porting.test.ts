import Database from 'better-sqlite3';
import { randomUUID } from 'node:crypto';
import { mkdtempSync, rmSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { defaultPortingForm } from '../../web/src/lib/data/phone.ts';
import { startServer } from '../src/server.ts';
import { Client, startMemory } from './helpers.ts';

const scheduler = 'agent-scheduler';
const pdf = (text = 'signed') => new TextEncoder().encode(`%PDF-1.4\n% ${text}\n%%EOF\n`);
/** A PDF of exactly this many bytes. */
function pdfOfSize(size: number): Uint8Array<ArrayBuffer> {
	const bytes = new Uint8Array(size);
	bytes.set(pdf());
	return bytes;
}
const png = new Uint8Array([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0, 0, 0, 13]);
const pin = 'PIN-7319-secret';
const pac = 'PAC-ABC123456';

interface Order {
	id: string;
	version: number;
	status: string;
	form: typeof defaultPortingForm;
	documents: { id: string; name: string; url: string }[];
	secretsSaved: boolean;
	provider: null | {
		sync: string;
		prepared: boolean;
		status?: string;
		scheduledAt?: string;
		supportReference?: string;
		notice?: string;
		requirements: { id: string; name: string; fieldType: string; acceptableValues: string[]; status: string; hasValue: boolean }[];
		actions: { id: string; type: string; status: string; url?: string }[];
	};
}

/** One account holding the demo workspace, with helpers over its Scheduler agent. */
class Account {
	constructor(
		readonly client: Client,
		readonly token: string,
		readonly email: string,
	) {}

	static async demo(client: Client): Promise<Account> {
		const { email, password } = await (await fetch(`${client.url}/dev/demo-account`, { method: 'POST' })).json();
		return new Account(client, await client.signIn(email, password), email);
	}

	fetch(path: string, init: RequestInit = {}) {
		return this.client.fetch(path, { ...init, token: this.token });
	}

	json(path: string, body: unknown, method = 'POST') {
		return this.client.json(path, body, { method, token: this.token });
	}

	/** Saves Scheduler's phone record with this number and method. */
	async phone(businessNumber: string, method = 'porting') {
		const current = await (await this.fetch('/app/data/workspace')).json();
		const agent = current.value.agents.find((entry: { id: string }) => entry.id === scheduler);
		agent.phone = { ...agent.phone, businessNumber, method };
		const saved = await this.json('/app/data/workspace', { value: current.value, version: current.version }, 'PUT');
		expect(saved.status).toBe(200);
	}

	portability() {
		return this.fetch(`/app/telephony/${scheduler}/portability`, { method: 'POST' });
	}

	async order(): Promise<Order> {
		const response = await this.fetch(`/app/telephony/${scheduler}/porting`);
		expect(response.status).toBe(200);
		return response.json();
	}

	save(body: { id: string | null; version: number; form?: unknown; secrets?: unknown }) {
		return this.json(`/app/telephony/${scheduler}/porting`, { form: { ...defaultPortingForm, holderName: 'Ada Park' }, ...body }, 'PUT');
	}

	upload(orderId: string, bytes: Uint8Array<ArrayBuffer>, { name = 'bill.pdf', id = randomUUID() as string } = {}) {
		return this.fetch(`/app/telephony/${scheduler}/documents/${id}?orderId=${encodeURIComponent(orderId)}`, {
			method: 'PUT',
			headers: { 'content-type': 'application/pdf', 'x-file-name': encodeURIComponent(name) },
			body: bytes,
		});
	}

	async act(action: string, extra: Record<string, unknown> = {}, order?: Order) {
		const current = order ?? (await this.order());
		return this.json(`/app/telephony/${scheduler}/porting/actions`, { id: current.id, version: current.version, action, ...extra });
	}

	dev(event: string, extra: Record<string, unknown> = {}) {
		return fetch(`${this.client.url}/dev/telephony/porting`, {
			method: 'POST',
			headers: { 'content-type': 'application/json' },
			body: JSON.stringify({ email: this.email, agentId: scheduler, event, ...extra }),
		});
	}

	/** A saved draft with passcodes, found portable: the carrier record exists, not prepared. */
	async draft(number = '+12025550123'): Promise<Order> {
		await this.phone(number);
		expect((await this.portability()).status).toBe(200);
		expect((await this.save({ id: null, version: 0, secrets: { pin, pac: '' } })).status).toBe(200);
		return this.order();
	}

	/** A draft the carrier has prepared, with a bill and a signed authorization uploaded. */
	async prepared(number?: string): Promise<Order> {
		const draft = await this.draft(number);
		expect((await this.upload(draft.id, pdf('bill'), { name: 'bill.pdf' })).status).toBe(201);
		expect((await this.upload(draft.id, pdf('loa'), { name: 'signed loa.pdf' })).status).toBe(201);
		expect((await this.act('prepare')).status).toBe(200);
		expect((await this.act('refresh')).status).toBe(200);
		return this.order();
	}

	/** Everything the carrier asks for sent, ready to submit. */
	async complete(): Promise<Order> {
		return this.sendAll(await this.prepared());
	}

	/** Answers every textual requirement (the saved PIN where any value goes), sends the bill and the authorization. */
	async sendAll(order: Order): Promise<Order> {
		const [bill, loa] = order.documents;
		for (const requirement of order.provider!.requirements.filter((entry) => entry.fieldType === 'textual')) {
			const extra = requirement.acceptableValues.length > 0 ? { source: 'text', value: requirement.acceptableValues[0] } : { source: 'pin', value: '' };
			expect((await this.act('fulfill', { requirementId: requirement.id, ...extra })).status).toBe(200);
		}
		expect((await this.act('send-document', { documentId: bill.id, purpose: 'bill' })).status).toBe(200);
		expect((await this.act('send-document', { documentId: loa.id, purpose: 'loa' })).status).toBe(200);
		return this.order();
	}
}

/** The order without its freshly signed links, to compare two reads. */
function withoutLinks(order: Order) {
	return { ...order, documents: order.documents.map(({ id, name }) => ({ id, name })) };
}

let client: Client;
beforeAll(async () => {
	client = await startMemory();
});
afterAll(() => client.server.close());

describe('the porting draft', () => {
	it('is 404 before the first save, then keeps the form and raises the version on every change', async () => {
		const account = await Account.demo(client);
		await account.phone('+12025550123');
		expect((await account.fetch(`/app/telephony/${scheduler}/porting`)).status).toBe(404);

		const form = { ...defaultPortingForm, holderName: 'Ada Park', lineType: 'multi', associatedNumbers: ['+12025550124', '+12025550125'], partialPort: true };
		const created = await account.save({ id: null, version: 0, form });
		expect(created.status).toBe(200);
		const { id, version } = await created.json();
		expect(version).toBe(1);
		expect(await account.order()).toEqual({ id, version: 1, status: 'draft', form, documents: [], secretsSaved: false, provider: null });

		const updated = await account.save({ id, version: 1, form: { ...form, city: 'Springfield' } });
		expect(await updated.json()).toEqual({ id, version: 2 });
		expect((await account.order()).form.city).toBe('Springfield');
	});

	it('replaces both passcodes only when secrets come, and never answers them', async () => {
		const account = await Account.demo(client);
		await account.phone('+12025550123');
		const { id } = await (await account.save({ id: null, version: 0, secrets: { pin, pac } })).json();
		let order = await account.order();
		expect(order.secretsSaved).toBe(true);
		expect(JSON.stringify(order)).not.toContain(pin);

		// No secrets: the stored ones stay.
		await account.save({ id, version: order.version });
		order = await account.order();
		expect(order.secretsSaved).toBe(true);
		// Both blank: none are kept.
		await account.save({ id, version: order.version, secrets: { pin: '', pac: '' } });
		expect((await account.order()).secretsSaved).toBe(false);
	});

	it.each([
		{ case: 'a text over 500', form: { holderName: 'x'.repeat(501) } },
		{ case: 'a billing number over 24', form: { billingNumber: '1'.repeat(25) } },
		{ case: 'an unknown line type', form: { lineType: 'pbx' } },
		{ case: 'associated numbers not a list', form: { associatedNumbers: '+12025550124' } },
		{ case: 'a blank associated number', form: { associatedNumbers: [' '] } },
		{ case: 'a switch that is not a boolean', form: { partialPort: 'yes' } },
		{ case: 'a missing field', form: { city: undefined } },
		{ case: 'a PIN over 100', secrets: { pin: 'x'.repeat(101), pac: '' } },
		{ case: 'secrets without pac', secrets: { pin: '1234' } },
	])('refuses $case with 400 and keeps the stored draft', async ({ form, secrets }) => {
		const account = await Account.demo(client);
		const before = await account.draft();
		const response = await account.save({ id: before.id, version: before.version, form: { ...before.form, ...form }, secrets });
		expect(response.status).toBe(400);
		expect(withoutLinks(await account.order())).toEqual(withoutLinks(before));
	});

	it('needs the saved porting method and number', async () => {
		const account = await Account.demo(client);
		await account.phone('+12025550123', 'forwarding');
		expect((await account.save({ id: null, version: 0 })).status).toBe(409);
		await account.phone('', 'porting');
		expect((await account.save({ id: null, version: 0 })).status).toBe(409);
		expect((await account.fetch(`/app/telephony/${scheduler}/porting`)).status).toBe(404);
	});
});

describe('portability', () => {
	it.each([
		{ number: '+12025550123', result: { eligible: true, country: 'US', lineType: 'local' } },
		{ number: '+18885550123', result: { eligible: true, country: 'US', lineType: 'toll-free' } },
		{ number: '+447700900123', result: { eligible: true, country: 'GB', lineType: 'mobile' } },
		{ number: '+442079460123', result: { eligible: true, country: 'GB', lineType: 'geographic' } },
		{ number: '+62215550123', result: { eligible: false, country: 'ID', lineType: 'unknown', reason: expect.any(String) } },
	])('$number', async ({ number, result }) => {
		const account = await Account.demo(client);
		await account.phone(number);
		const response = await account.portability();
		expect(response.status).toBe(200);
		expect(await response.json()).toEqual(result);
	});

	it('gives an order of an eligible number a carrier record, whichever comes first', async () => {
		const checkedFirst = await Account.demo(client);
		expect((await checkedFirst.draft()).provider).toMatchObject({ sync: 'ready', prepared: false, requirements: [], actions: [] });

		const savedFirst = await Account.demo(client);
		await savedFirst.phone('+12025550123');
		await savedFirst.save({ id: null, version: 0 });
		expect((await savedFirst.order()).provider).toBeNull();
		await savedFirst.portability();
		const order = await savedFirst.order();
		expect(order.provider?.sync).toBe('ready');
		expect(order.version).toBe(2);

		const ineligible = await Account.demo(client);
		await ineligible.draft('+62215550123');
		expect((await ineligible.order()).provider).toBeNull();
	});

	it('needs a saved number', async () => {
		const account = await Account.demo(client);
		expect((await account.portability()).status).toBe(409);
	});
});

describe('documents', () => {
	it('are stored by id with their type from the bytes, behind signed links of another origin', async () => {
		const account = await Account.demo(client);
		const draft = await account.draft();
		const name = 'Bill – März 2026.png';
		const id = randomUUID();
		// The uploader's claimed type does not matter; the bytes do.
		expect((await account.upload(draft.id, png, { name, id })).status).toBe(201);
		const order = await account.order();
		expect(order.version).toBe(draft.version + 1);
		expect(order.documents).toEqual([{ id, name, url: expect.any(String) }]);

		const link = new URL(order.documents[0].url);
		expect(link.origin).not.toBe(client.url);
		expect(link.hostname).toBe('127.0.0.1');
		const download = await fetch(link, { headers: { origin: 'tolvaris-app://localhost' } });
		expect(download.status).toBe(200);
		expect(download.headers.get('content-type')).toBe('image/png');
		expect(download.headers.get('access-control-allow-origin')).toBe('*');
		expect(download.headers.get('access-control-allow-credentials')).toBeNull();
		expect(new Uint8Array(await download.arrayBuffer())).toEqual(png);

		const tampered = new URL(link);
		tampered.searchParams.set('expires', String(Number(link.searchParams.get('expires')) + 60_000));
		expect((await fetch(tampered)).status).toBe(403);
	});

	it('refuse expired links; the next order load signs working ones', async () => {
		const account = await Account.demo(client);
		const draft = await account.draft();
		await account.upload(draft.id, pdf());
		const before = (await account.order()).documents[0].url;
		expect((await account.dev('expire-links')).status).toBe(200);
		const expired = await fetch(before);
		expect(expired.status).toBe(403);
		expect(await expired.json()).toEqual({ message: 'This link has expired.' });
		const fresh = (await account.order()).documents[0].url;
		expect((await fetch(fresh)).status).toBe(200);
	});

	it('are removed by id, raising the version; a second removal is 404', async () => {
		const account = await Account.demo(client);
		const draft = await account.draft();
		const id = randomUUID();
		await account.upload(draft.id, pdf(), { id });
		const { url } = (await account.order()).documents[0];
		const removed = await account.fetch(`/app/telephony/${scheduler}/documents/${id}`, { method: 'DELETE' });
		expect(removed.status).toBe(204);
		const order = await account.order();
		expect(order.documents).toEqual([]);
		expect(order.version).toBe(draft.version + 2);
		expect((await fetch(url)).status).toBe(403);
		expect((await account.fetch(`/app/telephony/${scheduler}/documents/${id}`, { method: 'DELETE' })).status).toBe(404);
	});

	it('go with the account, whose links then stop working', async () => {
		const account = await Account.demo(client);
		const draft = await account.draft();
		await account.upload(draft.id, pdf());
		const { url } = (await account.order()).documents[0];
		const deleted = await account.json('/app/data-controls', { action: 'delete-account', confirmation: 'DELETE' });
		expect(deleted.status).toBe(200);
		expect((await fetch(url)).status).toBe(403);
	});

	it('take exactly 10 MiB', async () => {
		const account = await Account.demo(client);
		const draft = await account.draft();
		expect((await account.upload(draft.id, pdfOfSize(10 * 1024 * 1024))).status).toBe(201);
	});
});

describe('the carrier review', () => {
	it('prepares, takes the requirements, submits and completes the port', async () => {
		const account = await Account.demo(client);
		const draft = await account.draft();
		await account.upload(draft.id, pdf('bill'));
		await account.upload(draft.id, pdf('loa'));
		expect((await account.act('prepare')).status).toBe(200);
		let order = await account.order();
		expect(order.provider).toMatchObject({ sync: 'creating', prepared: false });
		expect(order.provider?.supportReference).toMatch(/^TLV-/);

		await account.act('refresh');
		order = await account.order();
		const provider = order.provider!;
		expect(provider).toMatchObject({ sync: 'ready', prepared: true, status: 'carrier-review' });
		expect(order.status).toBe('carrier-review');
		expect(provider.requirements.map((entry) => [entry.name, entry.fieldType, entry.hasValue])).toEqual([
			['Account PIN', 'textual', false],
			['Service type', 'textual', false],
			['Copy of bill', 'document', false],
		]);
		expect(provider.requirements[1].acceptableValues).toEqual(['business', 'residential']);
		expect(provider.actions).toHaveLength(2);
		expect(provider.actions.filter((action) => action.url?.startsWith('https://'))).toHaveLength(1);

		const authorization = await account.fetch(`/app/telephony/${scheduler}/porting/loa?orderId=${order.id}`);
		expect(authorization.headers.get('content-type')).toBe('application/pdf');
		const letter = Buffer.from(await authorization.arrayBuffer()).toString('latin1');
		expect(letter.startsWith('%PDF-1.4')).toBe(true);
		expect(letter.trimEnd().endsWith('%%EOF')).toBe(true);
		expect(letter).toContain('(Account holder: Ada Park)');
		// The cross-reference table points at each object exactly.
		const xref = Number(/startxref\n(\d+)/.exec(letter)![1]);
		expect(letter.slice(xref, xref + 4)).toBe('xref');
		for (const [index, offset] of [...letter.matchAll(/^(\d{10}) 00000 n $/gm)].entries()) {
			expect(letter.slice(Number(offset[1])).startsWith(`${index + 1} 0 obj`)).toBe(true);
		}

		order = await account.sendAll(order);
		expect(order.provider!.requirements.every((entry) => entry.hasValue && entry.status === '')).toBe(true);
		expect((await account.act('submit', { attested: true })).status).toBe(200);
		order = await account.order();
		expect([order.status, order.provider?.status]).toEqual(['submitted', 'submitted']);

		expect((await account.dev('schedule', { scheduledAt: '2026-06-02 09:00 EDT' })).status).toBe(200);
		order = await account.order();
		expect([order.status, order.provider?.scheduledAt]).toEqual(['port-scheduled', '2026-06-02 09:00 EDT']);
		expect((await account.dev('complete')).status).toBe(200);
		expect((await account.order()).status).toBe('ported');
		const telephony = await (await account.fetch(`/app/telephony?agentId=${scheduler}`)).json();
		expect(telephony.connection).toEqual({ status: 'ready' });
		// A closed port takes no more requests, but can still be looked at.
		expect((await account.act('cancel')).status).toBe(409);
		expect((await account.act('refresh')).status).toBe(200);
	});

	it('asks a UK mobile number for its PAC, which the saved passcode answers', async () => {
		const account = await Account.demo(client);
		await account.phone('+447700900123');
		await account.portability();
		await account.save({ id: null, version: 0, secrets: { pin: '', pac } });
		await account.act('prepare');
		await account.act('refresh');
		const requirement = (await account.order()).provider!.requirements.find((entry) => entry.name === 'Porting authorisation code')!;
		expect(requirement.fieldType).toBe('textual');
		expect((await account.act('fulfill', { requirementId: requirement.id, source: 'pin', value: '' })).status).toBe(409);
		expect((await account.act('fulfill', { requirementId: requirement.id, source: 'pac', value: '' })).status).toBe(200);
	});

	it('holds every request but a refresh while an answer is lost', async () => {
		const account = await Account.demo(client);
		await account.prepared();
		expect((await account.dev('lose-answer')).status).toBe(200);
		expect((await account.order()).provider?.sync).toBe('uncertain');
		for (const action of ['prepare', 'cancel', 'submit']) {
			expect((await account.act(action, { attested: true })).status).toBe(409);
		}
		await account.act('refresh');
		expect((await account.order()).provider?.sync).toBe('ready');
	});

	it('cancels once asked and confirmed', async () => {
		const account = await Account.demo(client);
		await account.prepared();
		await account.act('cancel');
		expect((await account.order()).status).toBe('cancel-requested');
		expect((await account.dev('complete')).status).toBe(409);
		expect((await account.dev('confirm-cancel')).status).toBe(200);
		expect((await account.order()).status).toBe('cancelled');
		expect((await account.act('prepare')).status).toBe(409);
	});

	describe('refuses, changing nothing', () => {
		let other: Account;
		let otherOrder: Order;
		beforeAll(async () => {
			other = await Account.demo(client);
			otherOrder = await other.complete();
		});

		interface Case {
			case: string;
			status: number;
			/** The stage of the account's order: a draft not yet checked, a draft, prepared, everything sent. */
			fixture: 'unchecked' | 'draft' | 'prepared' | 'complete';
			/** Steps that succeed before the refused request. */
			before?: (account: Account, order: Order) => Promise<void>;
			refused: (account: Account, order: Order) => Promise<Response>;
		}
		const expectOk = async (response: Promise<Response>) => expect((await response).status).toBe(200);
		const cases: Case[] = [
			{ case: 'a save at a stale version', status: 409, fixture: 'draft', refused: (account, order) => account.save({ id: order.id, version: order.version - 1 }) },
			{ case: 'a second new order', status: 409, fixture: 'draft', refused: (account) => account.save({ id: null, version: 0 }) },
			{ case: 'an action at a stale version', status: 409, fixture: 'prepared', refused: (account, order) => account.act('prepare', {}, { ...order, version: order.version - 1 }) },
			{ case: 'an action before the carrier took the number', status: 409, fixture: 'unchecked', refused: (account) => account.act('prepare') },
			{ case: 'submit unattested', status: 400, fixture: 'complete', refused: (account) => account.act('submit') },
			{ case: 'submit attested false', status: 400, fixture: 'complete', refused: (account) => account.act('submit', { attested: false }) },
			{
				case: 'submit while the carrier is creating',
				status: 409,
				fixture: 'complete',
				before: (account) => expectOk(account.act('prepare')),
				refused: (account) => account.act('submit', { attested: true }),
			},
			{
				case: 'submit with a requirement missing',
				status: 409,
				fixture: 'prepared',
				before: (account, order) => expectOk(account.act('send-document', { documentId: order.documents[1].id, purpose: 'loa' })),
				refused: (account) => account.act('submit', { attested: true }),
			},
			{
				case: 'submit without an authorization sent',
				status: 409,
				fixture: 'prepared',
				before: async (account, order) => {
					for (const requirement of order.provider!.requirements) {
						if (requirement.fieldType === 'document') await expectOk(account.act('send-document', { documentId: order.documents[0].id, purpose: requirement.id }));
						else await expectOk(account.act('fulfill', { requirementId: requirement.id, source: 'text', value: requirement.acceptableValues[0] ?? '4412' }));
					}
				},
				refused: (account) => account.act('submit', { attested: true }),
			},
			{
				case: '"pin" with no saved PIN',
				status: 409,
				fixture: 'prepared',
				before: async (account, order) => expectOk(account.save({ id: order.id, version: order.version, secrets: { pin: '', pac: '' } })),
				refused: (account, order) => account.act('fulfill', { requirementId: order.provider!.requirements[0].id, source: 'pin', value: '' }),
			},
			{
				case: 'a value outside the accepted ones',
				status: 400,
				fixture: 'prepared',
				refused: (account, order) => account.act('fulfill', { requirementId: order.provider!.requirements[1].id, source: 'text', value: 'wholesale' }),
			},
			{
				case: 'a text requirement with no value',
				status: 400,
				fixture: 'prepared',
				refused: (account, order) => account.act('fulfill', { requirementId: order.provider!.requirements[0].id, source: 'text', value: '' }),
			},
			{
				case: 'an authorization that is not a PDF',
				status: 400,
				fixture: 'prepared',
				before: async (account, order) => expect((await account.upload(order.id, png, { name: 'photo.png' })).status).toBe(201),
				refused: async (account) => account.act('send-document', { documentId: (await account.order()).documents[2].id, purpose: 'loa' }),
			},
			{ case: 'another account’s order', status: 404, fixture: 'draft', refused: (account) => account.save({ id: otherOrder.id, version: otherOrder.version }) },
			{ case: 'an action on another account’s order', status: 404, fixture: 'prepared', refused: (account) => account.act('refresh', {}, otherOrder) },
			{
				case: 'another account’s document',
				status: 404,
				fixture: 'prepared',
				refused: (account) => account.act('send-document', { documentId: otherOrder.documents[0].id, purpose: 'bill' }),
			},
			{
				case: 'another account’s requirement',
				status: 404,
				fixture: 'prepared',
				refused: (account) => account.act('fulfill', { requirementId: otherOrder.provider!.requirements[1].id, source: 'text', value: 'business' }),
			},
			{ case: 'an upload to another account’s order', status: 404, fixture: 'draft', refused: (account) => account.upload(otherOrder.id, pdf()) },
			{ case: 'a taken document id', status: 409, fixture: 'draft', refused: (account, order) => account.upload(order.id, pdf(), { id: otherOrder.documents[0].id }) },
			{ case: 'bytes that are no PDF, JPEG or PNG', status: 415, fixture: 'draft', refused: (account, order) => account.upload(order.id, new TextEncoder().encode('<html>bill</html>')) },
			{ case: '10 MiB + 1', status: 413, fixture: 'draft', refused: (account, order) => account.upload(order.id, pdfOfSize(10 * 1024 * 1024 + 1)) },
			{ case: 'a name with a path separator', status: 400, fixture: 'draft', refused: (account, order) => account.upload(order.id, pdf(), { name: '../bill.pdf' }) },
			{ case: 'a document id that is no UUID', status: 400, fixture: 'draft', refused: (account, order) => account.upload(order.id, pdf(), { id: 'bill' }) },
			{
				case: 'removing another account’s document',
				status: 404,
				fixture: 'draft',
				refused: (account) => account.fetch(`/app/telephony/${scheduler}/documents/${otherOrder.documents[0].id}`, { method: 'DELETE' }),
			},
		];

		it.each(cases)('$case: $status', async ({ fixture, before, refused, status }) => {
			const account = await Account.demo(client);
			let order: Order;
			if (fixture === 'unchecked') {
				await account.phone('+12025550123');
				await account.save({ id: null, version: 0 });
				order = await account.order();
			} else order = fixture === 'draft' ? await account.draft() : fixture === 'prepared' ? await account.prepared() : await account.complete();
			await before?.(account, order);
			const stored = withoutLinks(await account.order());
			expect((await refused(account, order)).status).toBe(status);
			expect(withoutLinks(await account.order())).toEqual(stored);
			expect(withoutLinks(await other.order())).toEqual(withoutLinks(otherOrder));
		});
	});
});

describe('secrets at rest', () => {
	let dataDir: string;
	beforeAll(() => {
		dataDir = mkdtempSync(join(tmpdir(), 'tolvaris-porting-'));
	});
	afterAll(() => rmSync(dataDir, { recursive: true, force: true }));

	it('keeps passcodes and sent values sealed with a key beside the auth secret, and out of every answer and package', async () => {
		let server = await startServer({ dataDir, port: 0 });
		let account = await Account.demo(new Client(server));
		const order = await account.prepared();
		const serviceType = order.provider!.requirements.find((entry) => entry.name === 'Service type')!;
		const secretValue = 'business';
		await account.act('fulfill', { requirementId: serviceType.id, source: 'text', value: secretValue });
		expect(statSync(join(dataDir, 'porting-key')).mode & 0o777).toBe(0o600);

		const zip = Buffer.from(await (await account.fetch(`/app/telephony/${scheduler}/porting/package?orderId=${order.id}`)).arrayBuffer());
		const names = zipNames(zip);
		expect(names).toEqual(['README.txt', 'order.json', ...order.documents.map((document) => `documents/${document.id}.pdf`)]);
		expect(zip.includes(pin)).toBe(false);
		expect(JSON.stringify(await account.order())).not.toContain(pin);

		await server.close();
		const db = new Database(join(dataDir, 'tolvaris.sqlite'), { readonly: true });
		const tables = (db.prepare("SELECT name FROM sqlite_master WHERE type = 'table'").all() as { name: string }[]).map((row) => row.name);
		const dump = tables.map((table) => JSON.stringify(db.prepare(`SELECT * FROM "${table}"`).all())).join('\n');
		db.close();
		expect(dump).toContain('Ada Park');
		expect(dump).not.toContain(pin);
		expect(dump).not.toMatch(/"value":"business"/);

		// The same data folder opens the same passcodes after a restart.
		server = await startServer({ dataDir, port: 0 });
		account = new Account(new Client(server), await new Client(server).signIn(account.email, 'tolvaris-demo-2026'), account.email);
		const pinRequirement = (await account.order()).provider!.requirements.find((entry) => entry.name === 'Account PIN')!;
		expect((await account.act('fulfill', { requirementId: pinRequirement.id, source: 'pin', value: '' })).status).toBe(200);
		await server.close();
	});
});

/** The entry names of a ZIP, read from its local headers (stored entries only). */
function zipNames(zip: Buffer): string[] {
	const names: string[] = [];
	let offset = 0;
	while (zip.readUInt32LE(offset) === 0x04034b50) {
		expect(zip.readUInt16LE(offset + 8)).toBe(0);
		const size = zip.readUInt32LE(offset + 18);
		const nameLength = zip.readUInt16LE(offset + 26);
		names.push(zip.subarray(offset + 30, offset + 30 + nameLength).toString('utf8'));
		offset += 30 + nameLength + size;
	}
	expect(zip.readUInt32LE(offset)).toBe(0x02014b50);
	return names;
}
