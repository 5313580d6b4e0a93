import { randomUUID } from 'node:crypto';
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { decideAgentJob, listAgentJobs, proposeActions, proposalPhrases, recurringTaskType } from '../src/agent/proposals.ts';
import type { AppContext } from '../src/context.ts';
import { migrateApp, openDatabase } from '../src/db.ts';
import { DocumentStore } from '../src/documents.ts';
import { startProposedGroup } from '../src/tasks/engine.ts';
import { listGroups } from '../src/tasks/store.ts';
import { demoAccount, demoContacts, demoMemories, demoRecurring, demoWorkspace } from '../src/seed.ts';
import { startMemory, type Client } from './helpers.ts';

const user = 'user-1';
const agentId = 'agent-front-desk';

/** A context with only what the proposals touch: the database and the documents. */
function freshApp(): AppContext {
	const db = openDatabase(null);
	migrateApp(db);
	const documents = new DocumentStore(db);
	documents.create(user, 'workspace', demoWorkspace);
	documents.create(user, 'contacts', demoContacts);
	documents.create(user, 'memories', demoMemories);
	documents.create(user, 'recurring', demoRecurring);
	return { db, documents } as unknown as AppContext;
}

let app: AppContext;
beforeEach(() => {
	app = freshApp();
});

function propose(text: string, executionId = 'exchange-1') {
	proposeActions(app, { userId: user, agentId, executionId, text });
	return listAgentJobs(app, user, agentId).filter((job) => job.executionId === executionId);
}

let exchanges = 0;
function approveOnly(text: string, share?: boolean) {
	const [job] = propose(text, `exchange-approve-${(exchanges += 1)}`);
	return decideAgentJob(app, user, job.id, 'approve', share);
}

describe('proposals', () => {
	it('proposes nothing without a trigger phrase and one job per phrase named', () => {
		expect(propose('How are you?')).toEqual([]);
		const jobs = propose('Please PROPOSE A PHONE CALL and propose a new contact', 'exchange-2');
		expect(jobs.map((job) => [job.payload.type, job.status])).toEqual([
			['phone-call', 'awaiting_approval'],
			['contact', 'awaiting_approval'],
		]);
	});

	it('has a phrase for every payload type the cards know, and one they do not', () => {
		const types = new Set(propose(proposalPhrases.join(' ')).map((job) => job.payload.type));
		expect([...types].sort()).toEqual(['agent', 'browser-session', 'calendar', 'call-task', 'contact', 'instructions', 'memory', 'phone-call', recurringTaskType].sort());
	});

	it('keeps another user’s or agent’s jobs apart', () => {
		propose('propose a phone call');
		expect(listAgentJobs(app, user, 'agent-scheduler')).toEqual([]);
		expect(listAgentJobs(app, 'user-2', agentId)).toEqual([]);
		const [job] = listAgentJobs(app, user, agentId);
		expect(() => decideAgentJob(app, 'user-2', job.id, 'approve', undefined)).toThrow('There is no such action.');
	});
});

describe('decisions', () => {
	it('rejecting changes nothing; deciding twice is refused', () => {
		const before = app.documents.get(user, 'contacts');
		const [job] = propose('propose a new contact');
		expect(decideAgentJob(app, user, job.id, 'reject', undefined).status).toBe('cancelled');
		expect(app.documents.get(user, 'contacts')).toEqual(before);
		expect(() => decideAgentJob(app, user, job.id, 'approve', undefined)).toThrow('This action was already decided.');
	});

	it('adds, edits and deletes contacts with a raised version', () => {
		const start = app.documents.get(user, 'contacts').version;
		expect(approveOnly('propose a new contact').status).toBe('completed');
		const added = app.documents.get(user, 'contacts');
		expect(added.version).toBe(start + 1);
		expect((added.value as { name: string }[]).map((contact) => contact.name)).toContain('Priya Shah');

		approveOnly('propose a contact edit');
		expect((app.documents.get(user, 'contacts').value as { name: string }[])[0].name).toBe('Maria Lopez (VIP)');
	});

	it('deleting a contact turns off transfers to it', () => {
		// Tom transfers to Maria; propose removing the last contact after moving Maria there.
		const contacts = app.documents.get(user, 'contacts');
		const list = contacts.value as { id: string }[];
		app.documents.save(user, 'contacts', [...list.slice(1), list[0]], contacts.version);
		approveOnly('propose removing a contact');
		const left = app.documents.get(user, 'contacts').value as { id: string; rule: { transfer: string } }[];
		expect(left.map((contact) => contact.id)).not.toContain('contact-maria');
		expect(left.find((contact) => contact.id === 'contact-tom')?.rule.transfer).toBe('Off');
	});

	it('saves knowledge with the share choice and lists it in the agent’s call knowledge', () => {
		approveOnly('propose new knowledge', true);
		const memories = app.documents.get(user, 'memories').value as { id: string; title: string; shareWithCalls: boolean }[];
		const added = memories.find((item) => item.title === 'Emergency appointments')!;
		expect(added.shareWithCalls).toBe(true);
		const agent = (app.documents.get(user, 'workspace').value as { agents: { id: string; phone: { knowledgeIds: string[] } }[] }).agents[0];
		expect(agent.phone.knowledgeIds).toContain(added.id);
	});

	it('changes the agent through its phone settings rules', () => {
		const before = app.documents.get(user, 'workspace');
		expect(approveOnly('propose an agent change').status).toBe('completed');
		const after = app.documents.get(user, 'workspace');
		expect(after.version).toBe(before.version + 1);
		const agent = (after.value as { agents: { speed: string; notifications: boolean; phone: { quietHours: boolean } }[] }).agents[0];
		expect(agent).toMatchObject({ speed: '0.9', notifications: false, phone: { quietHours: false } });
	});

	it('schedules, changes and stops recurring tasks', () => {
		approveOnly('propose a recurring task');
		const titles = () => (app.documents.get(user, 'recurring').value as { title: string; schedule: string }[]);
		expect(titles().map((task) => task.title)).toContain('Monthly supplier check');
		approveOnly('propose a task change');
		expect(titles().find((task) => task.title === 'Weekly call summary')?.schedule).toBe('Every Tuesday at 9:00');
		approveOnly('propose stopping a task');
		expect(titles().map((task) => task.title)).not.toContain('Weekly call summary');
	});

	it('starts an approved call task as a task group: scheduled when later, else running', () => {
		expect(approveOnly('propose a call task')).toMatchObject({ status: 'completed' });
		const [group] = listGroups(app.db, user, agentId);
		expect(group).toMatchObject({ title: 'Compare plumber quotes', status: 'queued', category: 'quotes', location: 'Washington, DC', totalSteps: 2 });
		expect(Date.parse(group.scheduledAt!)).toBeGreaterThan(Date.now());
		expect(group.items.map((item) => [item.contactName, item.externalNumber, item.purpose, item.status])).toEqual([
			['Capitol Plumbing', '+12025550121', 'Ask for a quote to replace a kitchen tap this week', 'queued'],
			['Rapid Rooter', '+12025550122', 'Ask whether they can come on Saturday', 'queued'],
		]);

		const now = startProposedGroup(app.db, user, agentId, { title: 'Ask about opening hours', goal: 'Ask when they open', targets: [{ name: 'Corner Shop', phone: '+12025550130' }] });
		expect(now).toMatchObject({ status: 'running', category: 'customer-service' });
		expect(now.scheduledAt).toBeUndefined();
		expect(listAgentJobs(app, 'user-2', agentId)).toEqual([]);
		expect(listGroups(app.db, 'user-2', agentId)).toEqual([]);
	});

	it('fails the job, changing nothing, when its target is gone', () => {
		const [job] = propose('propose a knowledge edit');
		const memories = app.documents.get(user, 'memories');
		app.documents.save(user, 'memories', [], memories.version);
		const decided = decideAgentJob(app, user, job.id, 'approve', undefined);
		expect(decided).toMatchObject({ status: 'failed', error: 'This knowledge no longer exists.' });
		expect(app.documents.get(user, 'memories').value).toEqual([]);
	});

	it('fails an unknown action type', () => {
		expect(approveOnly('propose an unknown action')).toMatchObject({ status: 'failed', error: 'This action is not supported.' });
	});
});

describe('over HTTP', () => {
	let client: Client;
	let demo: string;
	beforeAll(async () => {
		client = await startMemory();
		demo = await client.signIn(demoAccount.email, demoAccount.password);
	});
	afterAll(() => client.server.close());

	it('lists an owned agent’s jobs and refuses others', async () => {
		const list = await client.fetch('/app/agent-jobs?agent=agent-front-desk', { token: demo });
		expect(list.status).toBe(200);
		expect(await list.json()).toEqual([]);
		expect((await client.fetch('/app/agent-jobs?agent=agent-nobody', { token: demo })).status).toBe(404);
		expect((await client.fetch('/app/agent-jobs?agent=agent-front-desk')).status).toBe(401);
	});

	it.each([
		{ body: { id: 'job-x', action: 'approve' }, status: 404 },
		{ body: { id: 'job-x', action: 'maybe' }, status: 400 },
		{ body: { action: 'approve' }, status: 400 },
		{ body: { id: 'job-x', action: 'approve', shareWithCalls: 'yes' }, status: 400 },
	])('answers $status for $body', async ({ body, status }) => {
		expect((await client.json('/app/agent-jobs', body, { token: demo })).status).toBe(status);
	});
});

describe('through the chat', () => {
	let client: Client;
	let demo: string;
	beforeAll(async () => {
		client = await startMemory({ chat: { stepMs: 1 } });
		demo = await client.signIn(demoAccount.email, demoAccount.password);
	});
	afterAll(() => client.server.close());

	async function jobsOf(agent: string): Promise<{ id: string; executionId: string; status: string; payload: { type: string } }[]> {
		return (await client.fetch(`/app/agent-jobs?agent=${agent}`, { token: demo })).json();
	}

	async function until<T>(read: () => Promise<T>, done: (value: T) => boolean): Promise<T> {
		for (let tries = 0; tries < 200; tries++) {
			const value = await read();
			if (done(value)) return value;
			await new Promise((resolve) => setTimeout(resolve, 10));
		}
		throw new Error('timed out');
	}

	it('proposes when the exchange completes; an approval raises the document’s version', async () => {
		const id = randomUUID();
		const sent = await client.json('/app/chat', { id, agentId: 'agent-front-desk', text: 'Please propose a new contact and propose a phone call', fileIds: [] }, { token: demo });
		expect(sent.status).toBe(202);
		const jobs = await until(() => jobsOf('agent-front-desk'), (list) => list.length === 2);
		expect(jobs.map((job) => [job.executionId, job.payload.type])).toEqual([[id, 'phone-call'], [id, 'contact']]);
		const conversation = await (await client.fetch('/app/chat?agent=agent-front-desk', { token: demo })).json();
		expect(conversation.at(-1)).toMatchObject({ id, status: 'completed', output: expect.stringContaining('for your approval') });

		const before = await (await client.fetch('/app/data/contacts', { token: demo })).json();
		expect((await client.json('/app/agent-jobs', { id: jobs[1].id, action: 'approve' }, { token: demo })).status).toBe(200);
		expect((await client.json('/app/agent-jobs', { id: jobs[0].id, action: 'reject' }, { token: demo })).status).toBe(200);
		const after = await (await client.fetch('/app/data/contacts', { token: demo })).json();
		expect(after.version).toBe(before.version + 1);
		expect((await jobsOf('agent-front-desk')).map((job) => job.status)).toEqual(['cancelled', 'completed']);
	});

	it('attaches the sender’s stored files to a message, and only theirs', async () => {
		const fileId = randomUUID();
		await client.fetch(`/app/files/${fileId}`, { method: 'PUT', token: demo, body: 'menu', headers: { 'x-file-name': 'menu.txt', 'x-agent-id': 'agent-front-desk' } });
		const sent = await client.json('/app/chat', { id: randomUUID(), agentId: 'agent-front-desk', text: 'Read this', fileIds: [fileId] }, { token: demo });
		expect(await sent.json()).toMatchObject({ files: [{ id: fileId, name: 'menu.txt', size: 4, status: 'ready' }] });
		const stranger = await client.newUser('other@example.test');
		const refused = await client.json('/app/chat', { id: randomUUID(), agentId: 'agent-front-desk', text: 'x', fileIds: [fileId] }, { token: stranger });
		expect(refused.status).toBe(404); // the stranger has no such agent either
	});
});
