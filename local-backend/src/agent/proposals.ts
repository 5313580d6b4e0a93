// The scripted agent's proposed actions. A chat message that names one of the trigger
// phrases below makes the agent propose that action (an agent job awaiting approval)
// for the exchange; approving it applies the change to the user's documents, which
// raises their versions like any other save.
import { randomUUID } from 'node:crypto';
import { mergePhoneSettings } from '../../../web/src/lib/data/phone.ts';
import { defaultContactRule } from '../../../web/src/lib/data/records.ts';
import type { AppContext } from '../context.ts';
import { HttpError } from '../http.ts';
import { startProposedGroup, type ProposedCallTask } from '../tasks/engine.ts';
import { validateDocument, type DocumentKey } from '../validators.ts';

export type AgentJobStatus = 'awaiting_approval' | 'queued' | 'running' | 'completed' | 'cancelled' | 'failed';

export interface AgentJobRecord {
	id: string;
	executionId: string;
	status: AgentJobStatus;
	error?: string;
	payload: Record<string, unknown> & { type: string };
}

/** The type string of a recurring-task proposal (the client treats any unknown type as one). */
export const recurringTaskType = 'recurring-task';

type Json = Record<string, unknown>;

/** What proposals read and write: the database and the documents. */
export type Store = Pick<AppContext, 'db' | 'documents'>;

interface Documents {
	agent: Json;
	contacts: Json[];
	memories: Json[];
	recurring: Json[];
}

function list(value: unknown): Json[] {
	return Array.isArray(value) ? (value as Json[]) : [];
}

function documentsOf(app: Store, userId: string, agentId: string): Documents | null {
	const agents = list((app.documents.get(userId, 'workspace').value as Json | null)?.agents);
	const agent = agents.find((entry) => entry.id === agentId);
	if (!agent) return null;
	return {
		agent,
		contacts: list(app.documents.get(userId, 'contacts').value),
		memories: list(app.documents.get(userId, 'memories').value).filter((item) => item.agentId === agentId),
		recurring: list(app.documents.get(userId, 'recurring').value).filter((task) => task.agentId === agentId),
	};
}

function tomorrowAt(hour: number): string {
	const date = new Date(Date.now() + 24 * 3600_000);
	date.setUTCHours(hour, 0, 0, 0);
	return date.toISOString();
}

function businessNumber(agent: Json): string {
	return ((agent.phone as Json | undefined)?.businessNumber as string | undefined) || '+12025550143';
}

function contactRule(agent: Json): Json {
	const timezone = ((agent.phone as Json | undefined)?.timezone as string | undefined) ?? 'America/New_York';
	return {
		...defaultContactRule(String(agent.name), timezone),
		days: ['Monday', 'Tuesday', 'Wednesday', 'Thursday', 'Friday'],
		allDay: false
	};
}

type Builder = (documents: Documents) => Json | null;

// Each trigger phrase, found anywhere in the message (any case), proposes one action.
const proposals: { phrase: string; build: Builder }[] = [
	{
		phrase: 'propose a call task',
		build: ({ agent }) => ({
			type: 'call-task',
			title: 'Compare plumber quotes',
			goal: 'Ask for a quote to replace a kitchen tap this week',
			location: 'Washington, DC',
			scheduledAt: tomorrowAt(14),
			businessNumber: businessNumber(agent),
			retryPolicy: 'retry-once',
			targets: [
				{ name: 'Capitol Plumbing', phone: '+12025550121', sourceUrl: 'https://www.capitolplumbing.example.com/contact' },
				{ name: 'Rapid Rooter', phone: '+12025550122', purpose: 'Ask whether they can come on Saturday' },
			],
		}),
	},
	{
		phrase: 'propose a phone call',
		build: ({ agent }) => ({
			type: 'phone-call',
			to: '+12025550187',
			businessNumber: businessNumber(agent),
			purpose: 'Confirm Maria Lopez’s appointment on Thursday at 10:00.',
		}),
	},
	{
		phrase: 'propose a calendar change',
		build: () => ({
			type: 'calendar',
			title: 'Move the team meeting',
			operation: 'updateEvent',
			event: {
				summary: 'Team meeting',
				start: tomorrowAt(15),
				end: tomorrowAt(16),
				timeZone: 'America/New_York',
				location: 'Front office',
				attendees: ['maria@example.com', 'tom@example.com'],
			},
			email: '',
			role: '',
			accountEmail: 'demo@tolvaris.test',
		}),
	},
	{
		phrase: 'propose a new contact',
		build: ({ agent }) => ({
			type: 'contact',
			operation: 'add',
			contact: { id: `contact-${randomUUID()}`, name: 'Priya Shah', phone: '+1 202 555 0134', rule: contactRule(agent) },
		}),
	},
	{
		phrase: 'propose a contact edit',
		build: ({ contacts }) => {
			const current = contacts[0];
			if (!current) return null;
			return {
				type: 'contact',
				operation: 'edit',
				contact: { ...current, name: `${current.name} (VIP)` },
				expectedContact: current,
			};
		},
	},
	{
		phrase: 'propose removing a contact',
		build: ({ contacts }) => {
			const current = contacts[contacts.length - 1];
			return current ? { type: 'contact', operation: 'delete', contact: current } : null;
		},
	},
	{
		phrase: 'propose new knowledge',
		build: () => ({
			type: 'memory',
			operation: 'add',
			source: 'chat',
			title: 'Emergency appointments',
			reason: 'You mentioned how urgent cases are handled.',
			content: 'Patients in pain are offered the first free slot of the same day.',
		}),
	},
	{
		phrase: 'propose a knowledge edit',
		build: ({ memories }) => {
			const current = memories.find((item) => item.kind === 'Text');
			if (!current) return null;
			return {
				type: 'memory',
				operation: 'edit',
				source: 'chat',
				title: current.title,
				reason: 'You gave newer details.',
				content: `${current.content} Updated on request.`,
				memoryId: current.id,
				expectedMemory: { state: 'saved', content: current.content, shareWithCalls: current.shareWithCalls },
			};
		},
	},
	{
		phrase: 'propose forgetting knowledge',
		build: ({ memories }) => {
			const current = memories[memories.length - 1];
			if (!current) return null;
			return {
				type: 'memory',
				operation: 'delete',
				source: 'chat',
				title: current.title,
				reason: 'You said this no longer applies.',
				content: current.content,
				memoryId: current.id,
				expectedMemory: { state: 'saved', content: current.content },
			};
		},
	},
	{
		phrase: 'propose an agent change',
		build: ({ agent }) => ({
			type: 'agent',
			changes: {
				speed: agent.speed === '0.9' ? '1' : '0.9',
				notifications: !agent.notifications,
				phone: { quietHours: !((agent.phone as Json | undefined)?.quietHours ?? false) },
			},
			expectedAgent: agent,
		}),
	},
	{
		phrase: 'propose renaming the agent',
		build: ({ agent }) => ({ type: 'agent', changes: { name: `${agent.name} Prime`.slice(0, 60) }, expectedAgent: agent }),
	},
	{
		phrase: 'propose new instructions',
		build: ({ agent }) => ({
			type: 'instructions',
			title: 'New instructions',
			instructions: `${agent.instructions ?? ''}\nAlways offer to send a text confirmation after booking.`.trim(),
		}),
	},
	{
		phrase: 'propose a recurring task',
		build: () => ({
			type: recurringTaskType,
			title: 'Monthly supplier check',
			instructions: 'Call our two suppliers and ask whether prices change next month.',
			schedule: 'First Monday of every month at 10:00',
		}),
	},
	{
		phrase: 'propose a task change',
		build: ({ recurring }) => {
			const current = recurring[0];
			if (!current) return null;
			return { type: recurringTaskType, title: current.title, instructions: current.instructions, schedule: 'Every Tuesday at 9:00', expectedTask: current };
		},
	},
	{
		phrase: 'propose stopping a task',
		build: ({ recurring }) => {
			const current = recurring[0];
			if (!current) return null;
			return { type: recurringTaskType, operation: 'delete', title: current.title, instructions: current.instructions, schedule: current.schedule, expectedTask: current };
		},
	},
	{
		phrase: 'propose an unknown action',
		build: () => ({ type: 'browser-session', title: 'Open the supplier portal' }),
	},
];

/** The trigger phrases, for the scripted agent's help text. */
export const proposalPhrases = proposals.map((entry) => entry.phrase);

/**
 * Called by the chat for every message it accepts: records the actions the message asks
 * the agent to propose, tied to the exchange. Answers how many were proposed.
 */
export function proposeActions(app: Store, exchange: { userId: string; agentId: string; executionId: string; text: string }): number {
	const text = exchange.text.toLowerCase();
	const wanted = proposals.filter((entry) => text.includes(entry.phrase));
	if (wanted.length === 0) return 0;
	const documents = documentsOf(app, exchange.userId, exchange.agentId);
	if (!documents) return 0;
	const insert = app.db.prepare(
		`INSERT INTO app_agent_job (id, user_id, agent_id, execution_id, status, error, payload, created_at)
		 VALUES (?, ?, ?, ?, 'awaiting_approval', NULL, ?, ?)`,
	);
	let count = 0;
	for (const entry of wanted) {
		const payload = entry.build(structuredClone(documents));
		if (!payload) continue;
		insert.run(`job-${randomUUID()}`, exchange.userId, exchange.agentId, exchange.executionId, JSON.stringify(payload), new Date().toISOString());
		count += 1;
	}
	return count;
}

interface JobRow {
	id: string;
	agent_id: string;
	execution_id: string;
	status: AgentJobStatus;
	error: string | null;
	payload: string;
}

function toRecord(row: JobRow): AgentJobRecord {
	return {
		id: row.id,
		executionId: row.execution_id,
		status: row.status,
		...(row.error !== null && { error: row.error }),
		payload: JSON.parse(row.payload),
	};
}

export function listAgentJobs(app: Store, userId: string, agentId: string): AgentJobRecord[] {
	const rows = app.db
		.prepare('SELECT * FROM app_agent_job WHERE user_id = ? AND agent_id = ? ORDER BY created_at, rowid')
		.all(userId, agentId) as JobRow[];
	return rows.map(toRecord);
}

/** A change that cannot be applied as proposed; the job fails with this text. */
class Refusal extends Error {}

function save(app: Store, userId: string, key: DocumentKey, value: unknown, version: number): void {
	const normalised = validateDocument(key, value);
	if (normalised === null) throw new Refusal('The change would leave invalid data.');
	try {
		app.documents.save(userId, key, normalised, version);
	} catch (error) {
		if (error instanceof HttpError && error.status === 409) throw new Refusal('The data changed meanwhile. Ask again.');
		throw error;
	}
}

function editAgent(app: Store, userId: string, agentId: string, edit: (agent: Json) => void): void {
	const workspace = app.documents.get(userId, 'workspace');
	const value = structuredClone(workspace.value) as Json | null;
	const agent = list(value?.agents).find((entry) => entry.id === agentId);
	if (!value || !agent) throw new Refusal('This agent no longer exists.');
	edit(agent);
	save(app, userId, 'workspace', value, workspace.version);
}

function editList(app: Store, userId: string, key: DocumentKey, edit: (items: Json[]) => Json[]): void {
	const document = app.documents.get(userId, key);
	save(app, userId, key, edit(structuredClone(list(document.value))), document.version);
}

function indexOf(items: Json[], id: unknown, missing: string): number {
	const index = items.findIndex((item) => item.id === id);
	if (index === -1) throw new Refusal(missing);
	return index;
}

function applyContact(app: Store, userId: string, payload: Json): void {
	const contact = payload.contact as Json;
	editList(app, userId, 'contacts', (contacts) => {
		if (payload.operation === 'add') return [...contacts, contact];
		const index = indexOf(contacts, contact.id, 'This contact no longer exists.');
		if (payload.operation === 'edit') {
			contacts[index] = contact;
			return contacts;
		}
		// Transfers to a removed contact are turned off with it.
		return contacts
			.filter((_, at) => at !== index)
			.map((other) => ((other.rule as Json).transfer === contact.id ? { ...other, rule: { ...(other.rule as Json), transfer: 'Off' } } : other));
	});
}

function applyMemory(app: Store, userId: string, agentId: string, payload: Json, share: boolean | undefined): void {
	let memoryId = payload.memoryId as string | undefined;
	editList(app, userId, 'memories', (items) => {
		if (payload.operation === 'add') {
			memoryId = `memory-${randomUUID()}`;
			return [...items, { id: memoryId, agentId, kind: 'Text', title: payload.title, content: payload.content, shareWithCalls: share ?? false }];
		}
		const index = indexOf(items, memoryId, 'This knowledge no longer exists.');
		if (payload.operation === 'delete') return items.filter((_, at) => at !== index);
		items[index] = { ...items[index], content: payload.content, ...(share !== undefined && { shareWithCalls: share }) };
		return items;
	});
	// The agent's phone settings list the knowledge it may use on calls.
	const phoneKey = (items: unknown) => (Array.isArray(items) ? (items as string[]) : []);
	if (payload.operation === 'delete' || share !== undefined) {
		const keep = payload.operation !== 'delete' && share === true;
		const workspace = app.documents.get(userId, 'workspace');
		const agent = list((workspace.value as Json | null)?.agents).find((entry) => entry.id === agentId);
		const phone = agent?.phone as Json | undefined;
		if (!phone || phoneKey(phone.knowledgeIds).includes(memoryId!) === keep) return;
		editAgent(app, userId, agentId, (target) => {
			const ids = phoneKey((target.phone as Json).knowledgeIds).filter((id) => id !== memoryId);
			(target.phone as Json).knowledgeIds = keep ? [...ids, memoryId!] : ids;
		});
	}
}

function applyAgentChange(app: Store, userId: string, agentId: string, payload: Json): void {
	const changes = (payload.changes ?? {}) as Json;
	editAgent(app, userId, agentId, (agent) => {
		for (const [key, value] of Object.entries(changes)) {
			if (key === 'phone') {
				const merged = mergePhoneSettings(agent.phone, value);
				if (!merged) throw new Refusal('The phone settings change is not valid.');
				agent.phone = merged;
			} else if (['name', 'instructions', 'voice', 'speed', 'notifications', 'proactivity'].includes(key)) {
				agent[key] = value;
			}
		}
	});
}

function applyRecurring(app: Store, userId: string, agentId: string, payload: Json): void {
	const expected = payload.expectedTask as Json | undefined;
	editList(app, userId, 'recurring', (tasks) => {
		if (!expected) {
			return [...tasks, { id: `task-${randomUUID()}`, agentId, title: payload.title, instructions: payload.instructions, schedule: payload.schedule }];
		}
		const index = indexOf(tasks, expected.id, 'This task no longer exists.');
		if (payload.operation === 'delete') return tasks.filter((_, at) => at !== index);
		tasks[index] = { ...tasks[index], title: payload.title, instructions: payload.instructions, schedule: payload.schedule };
		return tasks;
	});
}

function apply(app: Store, userId: string, agentId: string, payload: Json, share: boolean | undefined): void {
	switch (payload.type) {
		case 'contact':
			return applyContact(app, userId, payload);
		case 'memory':
			return applyMemory(app, userId, agentId, payload, share);
		case 'agent':
			return applyAgentChange(app, userId, agentId, payload);
		case 'instructions':
			return editAgent(app, userId, agentId, (agent) => {
				agent.instructions = payload.instructions;
			});
		case recurringTaskType:
			return applyRecurring(app, userId, agentId, payload);
		case 'call-task':
			startProposedGroup(app.db, userId, agentId, payload as unknown as ProposedCallTask);
			return;
		case 'phone-call':
		case 'calendar':
			// A single call and the calendar live outside the documents; the stand-in only records the approval.
			return;
		default:
			throw new Refusal('This action is not supported.');
	}
}

/**
 * Records the owner's decision on an awaiting job. An approval is applied at once:
 * the job ends "completed", or "failed" with the reason when the change no longer fits.
 */
export function decideAgentJob(app: Store, userId: string, id: string, action: 'approve' | 'reject', share: boolean | undefined): AgentJobRecord {
	const row = app.db.prepare('SELECT * FROM app_agent_job WHERE id = ? AND user_id = ?').get(id, userId) as JobRow | undefined;
	if (!row) throw new HttpError(404, 'There is no such action.', 'UNKNOWN_JOB');
	if (row.status !== 'awaiting_approval') throw new HttpError(409, 'This action was already decided.', 'JOB_DECIDED');
	const update = app.db.prepare('UPDATE app_agent_job SET status = ?, error = ? WHERE id = ?');
	if (action === 'reject') {
		update.run('cancelled', null, id);
	} else {
		try {
			app.db.transaction(() => apply(app, userId, row.agent_id, JSON.parse(row.payload), share))();
			update.run('completed', null, id);
		} catch (error) {
			if (!(error instanceof Refusal)) throw error;
			update.run('failed', error.message, id);
		}
	}
	return toRecord(app.db.prepare('SELECT * FROM app_agent_job WHERE id = ?').get(id) as JobRow);
}
