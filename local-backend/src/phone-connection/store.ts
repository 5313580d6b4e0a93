// The state of a forwarded phone connection: the connection record the status endpoint
// reports (app_telephony), what it keeps beside it (app_forwarding: the routing number an
// order waits for, the open test window), the agent's saved phone settings as the routes read
// them, and what the developer controls set for an agent's next step (app_telephony_network).
import type { AppContext } from '../context.ts';
import { isPlainObject } from '../http.ts';
import type { PhoneConnection } from '../routes/telephony.ts';

export type ConnectionStatus = PhoneConnection['status'];

/** The fields of an agent's saved phone record the telephony routes act on. */
export interface SavedPhone {
	businessNumber: string;
	method: string;
	makingCalls: string;
	timezone: string;
	agentName: string;
}

function textOf(value: unknown): string {
	return typeof value === 'string' ? value : '';
}

/** The agent's phone settings as the saved workspace holds them (empty fields when it has none). */
export function savedPhoneOf(app: AppContext, userId: string, agentId: string): SavedPhone {
	const agents = (app.documents.get(userId, 'workspace').value as { agents?: unknown } | null)?.agents;
	const agent = Array.isArray(agents) ? agents.find((entry) => isPlainObject(entry) && entry.id === agentId) : undefined;
	const phone = isPlainObject(agent) && isPlainObject(agent.phone) ? agent.phone : {};
	return {
		businessNumber: textOf(phone.businessNumber),
		method: textOf(phone.method),
		makingCalls: textOf(phone.makingCalls),
		timezone: textOf(phone.timezone) || 'UTC',
		agentName: isPlainObject(agent) ? textOf(agent.name) : '',
	};
}

interface ForwardingRow {
	pending_routing_number: string | null;
	test_window: string | null;
	test_ends_at: string | null;
	test_previous_status: string | null;
}

function readConnection(text: string | null | undefined): PhoneConnection | null {
	if (!text) return null;
	try {
		const value: unknown = JSON.parse(text);
		return isPlainObject(value) && typeof value.status === 'string' ? (value as unknown as PhoneConnection) : null;
	} catch {
		return null;
	}
}

function storedConnection(app: AppContext, userId: string, agentId: string): PhoneConnection | null {
	const row = app.db.prepare('SELECT connection FROM app_telephony WHERE user_id = ? AND agent_id = ?').get(userId, agentId) as
		| { connection: string | null }
		| undefined;
	return readConnection(row?.connection);
}

function forwardingRow(app: AppContext, userId: string, agentId: string): ForwardingRow | undefined {
	return app.db
		.prepare('SELECT pending_routing_number, test_window, test_ends_at, test_previous_status FROM app_forwarding WHERE user_id = ? AND agent_id = ?')
		.get(userId, agentId) as ForwardingRow | undefined;
}

/** Stores the agent's connection (null: none), as the status endpoint reports it. */
export function writeConnection(app: AppContext, userId: string, agentId: string, connection: PhoneConnection | null): void {
	app.db.prepare('INSERT OR IGNORE INTO app_telephony (user_id, agent_id) VALUES (?, ?)').run(userId, agentId);
	app.db
		.prepare('UPDATE app_telephony SET connection = ? WHERE user_id = ? AND agent_id = ?')
		.run(connection === null ? null : JSON.stringify(connection), userId, agentId);
}

function updateForwarding(app: AppContext, userId: string, agentId: string, fields: Partial<ForwardingRow>): void {
	app.db.prepare('INSERT OR IGNORE INTO app_forwarding (user_id, agent_id) VALUES (?, ?)').run(userId, agentId);
	for (const [column, value] of Object.entries(fields)) {
		// Column names come from the ForwardingRow keys above, never from a request.
		app.db.prepare(`UPDATE app_forwarding SET ${column} = ? WHERE user_id = ? AND agent_id = ?`).run(value, userId, agentId);
	}
}

/** Closes the test window (the calls of a closed window no longer count). */
export function closeTestWindow(app: AppContext, userId: string, agentId: string): void {
	updateForwarding(app, userId, agentId, { test_window: null, test_ends_at: null, test_previous_status: null });
}

/**
 * The agent's connection now: a test window whose time is up gives the connection back the
 * status it had before the test. Every route that reads the connection reads it here.
 */
export function currentConnection(app: AppContext, userId: string, agentId: string): PhoneConnection | null {
	const connection = storedConnection(app, userId, agentId);
	if (connection?.status !== 'testing') return connection;
	const row = forwardingRow(app, userId, agentId);
	if (!row?.test_ends_at || app.settings.clock().getTime() < Date.parse(row.test_ends_at)) return connection;
	const restored: PhoneConnection = { ...connection, status: (row.test_previous_status as ConnectionStatus | null) ?? 'awaiting-forwarding' };
	app.db.transaction(() => {
		writeConnection(app, userId, agentId, restored);
		closeTestWindow(app, userId, agentId);
	})();
	return restored;
}

/** The id of the test window that is open now, or null. */
export function openTestWindow(app: AppContext, userId: string, agentId: string): string | null {
	if (currentConnection(app, userId, agentId)?.status !== 'testing') return null;
	return forwardingRow(app, userId, agentId)?.test_window ?? null;
}

/**
 * Opens a new test window for a connection in status `from`. A start during a test keeps
 * the status to go back to: the one before the first start.
 */
export function startTestWindow(app: AppContext, userId: string, agentId: string, windowId: string, endsAt: Date, from: ConnectionStatus): void {
	const previous = from === 'testing' ? (forwardingRow(app, userId, agentId)?.test_previous_status ?? 'awaiting-forwarding') : from;
	updateForwarding(app, userId, agentId, { test_window: windowId, test_ends_at: endsAt.toISOString(), test_previous_status: previous });
}

export function pendingRoutingNumber(app: AppContext, userId: string, agentId: string): string | null {
	return forwardingRow(app, userId, agentId)?.pending_routing_number ?? null;
}

export function setPendingRoutingNumber(app: AppContext, userId: string, agentId: string, number: string | null): void {
	updateForwarding(app, userId, agentId, { pending_routing_number: number });
}

/** What the developer control set for an agent's next step; each is used once. */
export interface NetworkScript {
	offers: { currency: string; upfront: string; monthly: string }[] | null;
	callerIdDelivery: 'unconfirmed' | null;
	outbound: string | null;
}

const networkColumns = { offers: 'offers', callerIdDelivery: 'caller_id_delivery', outbound: 'outbound_outcome' } as const;

export function setNetworkScript(app: AppContext, userId: string, agentId: string, script: Partial<NetworkScript>): void {
	app.db.prepare('INSERT OR IGNORE INTO app_telephony_network (user_id, agent_id) VALUES (?, ?)').run(userId, agentId);
	for (const [key, column] of Object.entries(networkColumns)) {
		if (!Object.hasOwn(script, key)) continue;
		const value = script[key as keyof NetworkScript];
		const stored = value === null ? null : key === 'offers' ? JSON.stringify(value) : (value as string);
		app.db.prepare(`UPDATE app_telephony_network SET ${column} = ? WHERE user_id = ? AND agent_id = ?`).run(stored, userId, agentId);
	}
}

/** Takes one scripted value for the next step (it is cleared), or null when none is set. */
export function takeNetworkScript<K extends keyof NetworkScript>(app: AppContext, userId: string, agentId: string, key: K): NetworkScript[K] {
	const column = networkColumns[key];
	const row = app.db.prepare(`SELECT ${column} AS value FROM app_telephony_network WHERE user_id = ? AND agent_id = ?`).get(userId, agentId) as
		| { value: string | null }
		| undefined;
	if (row?.value === null || row?.value === undefined) return null as NetworkScript[K];
	app.db.prepare(`UPDATE app_telephony_network SET ${column} = NULL WHERE user_id = ? AND agent_id = ?`).run(userId, agentId);
	return (key === 'offers' ? JSON.parse(row.value) : row.value) as NetworkScript[K];
}

/** The country a business number belongs to, for the countries routing numbers are sold in. */
export function countryOfNumber(number: string): 'US' | 'GB' | 'ID' | null {
	if (/^\+1\d{10}$/.test(number)) return 'US';
	if (number.startsWith('+44')) return 'GB';
	if (number.startsWith('+62')) return 'ID';
	return null;
}
