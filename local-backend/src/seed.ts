// The demo workspace a fresh stand-in starts with: one verified account, two agents with
// phone settings, contacts, recurring tasks, memories (one of them a stored PDF), the product
// document, a call history (call-log/demo-calls.ts), call tasks with follow-ups
// (tasks/demo-tasks.ts), and learned facts awaiting review.
import { randomUUID } from 'node:crypto';
import { seedFacts } from './agent/memory.ts';
import type { Auth } from './auth.ts';
import type { DB } from './db.ts';
import type { DocumentStore } from './documents.ts';
import { defaultPhoneSettings } from '../../web/src/lib/data/phone.ts';
import { defaultContactRule } from '../../web/src/lib/data/records.ts';
import { defaultPreferences } from '../../web/src/lib/data/product.ts';
import { seedDemoCalls } from './call-log/demo-calls.ts';
import { seedDemoTasks } from './tasks/demo-tasks.ts';
import { textPdf } from './pdf.ts';

export const demoAccount = {
	email: 'demo@tolvaris.test',
	password: 'tolvaris-demo-2026',
	name: 'Demo Owner',
};

const timezone = 'America/New_York';
const frontDesk = 'agent-front-desk';
const scheduler = 'agent-scheduler';

function phone(overrides: Record<string, unknown>) {
	return { ...structuredClone(defaultPhoneSettings), timezone, ...overrides };
}

export const demoWorkspace = {
	agents: [
		{
			id: frontDesk,
			name: 'Front Desk',
			instructions:
				'You answer the phone for Northgate Dental Studio. Greet callers warmly, answer questions about opening hours and prices, and take a message when nobody can come to the phone.',
			language: 'English',
			voice: 'Female American',
			speed: '1',
			color: 'var(--color-logo-gold)',
			shape: 'square',
			emotion: 0,
			notifications: true,
			proactivity: 'Standard',
			phone: phone({
				businessNumber: '+12025550143',
				handoffNumber: '+12025550199',
				carrier: 'Verizon',
				fallback: 'handoff',
				quietHours: true,
				knowledgeIds: ['memory-hours', 'memory-prices'],
			}),
		},
		{
			id: scheduler,
			name: 'Scheduler',
			instructions:
				'You book, move and confirm appointments. Always repeat the date and time back to the caller before you finish.',
			language: 'Auto-detect',
			voice: 'Male British',
			speed: '1.1',
			color: 'var(--color-chart-1)',
			shape: 'cloud',
			emotion: 2,
			notifications: false,
			proactivity: 'Chill',
			phone: phone({ makingCalls: 'Ask each time', incoming: 'Never answer' }),
			members: [frontDesk],
		},
	],
	messages: {},
	customVoices: [],
	active: frontDesk,
	editor: null,
	model: 'Auto',
	permission: 'Ask before actions',
};

function rule(overrides: Record<string, unknown>) {
	return { ...defaultContactRule('Front Desk', timezone), ...overrides };
}

export const demoContacts = [
	{ id: 'contact-maria', name: 'Maria Lopez', phone: '+1 (202) 555-0187', rule: rule({ transfer: 'Me' }) },
	{
		id: 'contact-tom',
		name: 'Tom Becker',
		phone: '+1 202 555 0112',
		rule: rule({ days: ['Monday', 'Tuesday', 'Wednesday', 'Thursday', 'Friday'], allDay: false, assistant: 'Scheduler', transfer: 'contact-maria' }),
	},
	{ id: 'contact-spam', name: 'Unknown telemarketer', phone: '+1 202 555 0166', rule: rule({ action: 'Block calls' }) },
];

export const demoRecurring = [
	{
		id: 'recurring-weekly-summary',
		agentId: frontDesk,
		title: 'Weekly call summary',
		instructions: 'Summarise last week’s calls: who called, what they wanted and what is still open.',
		schedule: 'Every Monday at 9:00',
	},
	{
		id: 'recurring-confirm-appointments',
		agentId: scheduler,
		title: 'Confirm tomorrow’s appointments',
		instructions: 'Call every patient booked for tomorrow and confirm the time. Offer to move the appointment if needed.',
		schedule: 'Every weekday at 16:00',
	},
];

export const demoMemories = [
	{
		id: 'memory-hours',
		agentId: frontDesk,
		kind: 'Text',
		title: 'Opening hours',
		content: 'Monday to Friday 8:00 to 18:00, Saturday 9:00 to 13:00, closed on Sundays and public holidays.',
		shareWithCalls: true,
	},
	{
		id: 'memory-prices',
		agentId: frontDesk,
		kind: 'Text',
		title: 'Prices',
		content: 'Check-up and cleaning $120. Whitening from $350. New patients get the first check-up at half price.',
		shareWithCalls: true,
	},
	// A File item: its `fileId` is set per account by `seedDemoData`, next to the stored file.
	{
		id: 'memory-guide',
		agentId: frontDesk,
		kind: 'File',
		title: 'New patient guide.pdf',
		content: '',
		fileId: 'demo-guide',
		shareWithCalls: false,
	},
	{
		id: 'memory-parking',
		agentId: scheduler,
		kind: 'Text',
		title: 'Parking',
		content: 'Free parking behind the building; the entrance is on Elm Street.',
		shareWithCalls: false,
	},
];

export const demoProduct = {
	version: 2,
	calls: [],
	tasks: [],
	connections: {
		Phone: 'Connected',
		Browser: 'Disconnected',
		iMessage: 'Disconnected',
		WhatsApp: 'Disconnected',
		Gmail: 'Disconnected',
		Calendar: 'Disconnected',
	},
	permission: 'Ask each time',
	incoming: 'Answer missed calls',
	notifications: true,
	memories: true,
	connectorPermissions: { Phone: 'Always', Calendar: 'Ask each time' },
	preferences: {
		...structuredClone(defaultPreferences),
		account: {
			name: demoAccount.name,
			email: demoAccount.email,
			phone: '+12025550143',
			alternatePhone: '',
			forwardingPhone: '+12025550199',
			carrier: 'Verizon',
		},
		timezone,
		instructions: 'We are a small dental practice; keep answers short and friendly.',
	},
};

function hasUsers(db: DB): boolean {
	return db.prepare('SELECT 1 FROM user LIMIT 1').get() !== undefined;
}

export interface DemoCredentials {
	email: string;
	password: string;
	name: string;
}

/**
 * The demo workspace written for one account: its documents, calls and tasks. Ids of rows
 * are scoped to the account (the tables key them by user and id), so every demo account
 * holds the same ids.
 */
/** The stored file behind the demo's File item: a one-page guide for new patients. */
export const demoGuide = {
	name: 'New patient guide.pdf',
	bytes: textPdf('New patient guide', [
		'Welcome to the practice. Please arrive ten minutes before your first appointment.',
		'Bring a photo ID, your insurance card and a list of the medicines you take.',
		'The first check-up takes about 45 minutes and includes X-rays when needed.',
		'Parking is free behind the building; the entrance is on Elm Street.',
		'To cancel or move an appointment, call us at least 24 hours ahead.',
	]),
};

/** The demo library of one account, its File item pointing at that account's stored file. */
export function demoMemoriesOf(fileId: string): typeof demoMemories {
	return demoMemories.map((item) => (item.kind === 'File' ? { ...item, fileId } : item));
}

export function seedDemoData(db: DB, documents: DocumentStore, userId: string): void {
	// File ids are unique across accounts, so each copy stores the guide under a new one.
	const guideId = randomUUID();
	documents.create(userId, 'workspace', demoWorkspace);
	documents.create(userId, 'product', demoProduct);
	documents.create(userId, 'contacts', demoContacts);
	documents.create(userId, 'recurring', demoRecurring);
	documents.create(userId, 'memories', demoMemoriesOf(guideId));
	db.transaction(() => {
		seedDemoCalls(db, userId);
		seedDemoTasks(db, userId);
		seedFacts(db, userId);
		db.prepare(
			`INSERT INTO app_file (id, user_id, agent_id, name, media_type, size, share_with_calls, bytes, created_at)
			 VALUES (?, ?, ?, ?, 'application/pdf', ?, 0, ?, ?)`,
		).run(guideId, userId, frontDesk, demoGuide.name, demoGuide.bytes.length, demoGuide.bytes, new Date().toISOString());
	})();
}

/** Creates a verified account with a password and the demo workspace; answers its user id. */
export async function createDemoAccount(auth: Auth, db: DB, documents: DocumentStore, credentials: DemoCredentials): Promise<string> {
	const context = await auth.$context;
	const user = await context.internalAdapter.createUser({
		email: credentials.email,
		name: credentials.name,
		emailVerified: true,
	}, { method: 'email-password' });
	await context.internalAdapter.linkAccount({
		userId: user.id,
		providerId: 'credential',
		accountId: user.id,
		password: await context.password.hash(credentials.password),
	});
	seedDemoData(db, documents, user.id);
	return user.id;
}

/** Seeds the demo account and its workspace when the database holds no user yet. */
export async function seedDemo(auth: Auth, db: DB, documents: DocumentStore): Promise<boolean> {
	if (hasUsers(db)) return false;
	await createDemoAccount(auth, db, documents, demoAccount);
	return true;
}
