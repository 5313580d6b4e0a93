import Database from 'better-sqlite3';
import { join } from 'node:path';

export type DB = Database.Database;

export function openDatabase(dataDir: string | null): DB {
	const db = new Database(dataDir ? join(dataDir, 'tolvaris.sqlite') : ':memory:');
	db.pragma('journal_mode = WAL');
	db.pragma('foreign_keys = ON');
	db.pragma('busy_timeout = 5000');
	return db;
}

// The app's own tables, beside the auth library's. Append new steps; never edit an applied one.
const migrations: { name: string; sql: string }[] = [
	{
		name: '001-documents-calls-tasks',
		sql: `
			CREATE TABLE app_document (
				user_id TEXT NOT NULL,
				key TEXT NOT NULL,
				value TEXT NOT NULL,
				version INTEGER NOT NULL,
				updated_at TEXT NOT NULL,
				PRIMARY KEY (user_id, key)
			);
			CREATE TABLE app_call (
				id TEXT PRIMARY KEY,
				user_id TEXT NOT NULL,
				agent_id TEXT NOT NULL,
				started_at TEXT NOT NULL,
				record TEXT NOT NULL
			);
			CREATE INDEX app_call_user ON app_call (user_id, started_at);
			CREATE TABLE app_task (
				id TEXT PRIMARY KEY,
				user_id TEXT NOT NULL,
				agent_id TEXT NOT NULL,
				kind TEXT NOT NULL CHECK (kind IN ('group', 'follow-up')),
				version INTEGER NOT NULL DEFAULT 1,
				record TEXT NOT NULL
			);
			CREATE INDEX app_task_user ON app_task (user_id, agent_id);
		`,
	},
	{
		name: '002-chat-jobs',
		sql: `
			CREATE TABLE app_chat_job (
				seq INTEGER PRIMARY KEY AUTOINCREMENT,
				id TEXT NOT NULL UNIQUE,
				user_id TEXT NOT NULL,
				agent_id TEXT NOT NULL,
				record TEXT NOT NULL,
				created_at TEXT NOT NULL
			);
			CREATE INDEX app_chat_job_agent ON app_chat_job (user_id, agent_id, seq);
		`,
	},
	{
		name: '003-files-agent-jobs',
		sql: `
			CREATE TABLE app_file (
				id TEXT PRIMARY KEY,
				user_id TEXT NOT NULL,
				agent_id TEXT NOT NULL,
				name TEXT NOT NULL,
				media_type TEXT NOT NULL,
				size INTEGER NOT NULL,
				share_with_calls INTEGER,
				bytes BLOB NOT NULL,
				created_at TEXT NOT NULL
			);
			CREATE INDEX app_file_owner ON app_file (user_id, agent_id, created_at);
			CREATE TABLE app_agent_job (
				id TEXT PRIMARY KEY,
				user_id TEXT NOT NULL,
				agent_id TEXT NOT NULL,
				execution_id TEXT NOT NULL,
				status TEXT NOT NULL,
				error TEXT,
				payload TEXT NOT NULL,
				created_at TEXT NOT NULL
			);
			CREATE INDEX app_agent_job_owner ON app_agent_job (user_id, agent_id, created_at);
		`,
	},
	{
		// Calls and tasks are looked up per account, so their ids need only be unique within
		// one: every demo account can hold the same seeded ids.
		name: '004-account-scoped-call-task-ids',
		sql: `
			CREATE TABLE app_call_scoped (
				id TEXT NOT NULL,
				user_id TEXT NOT NULL,
				agent_id TEXT NOT NULL,
				started_at TEXT NOT NULL,
				record TEXT NOT NULL,
				PRIMARY KEY (user_id, id)
			);
			INSERT INTO app_call_scoped (id, user_id, agent_id, started_at, record)
				SELECT id, user_id, agent_id, started_at, record FROM app_call;
			DROP TABLE app_call;
			ALTER TABLE app_call_scoped RENAME TO app_call;
			CREATE INDEX app_call_user ON app_call (user_id, started_at);
			CREATE TABLE app_task_scoped (
				id TEXT NOT NULL,
				user_id TEXT NOT NULL,
				agent_id TEXT NOT NULL,
				kind TEXT NOT NULL CHECK (kind IN ('group', 'follow-up')),
				version INTEGER NOT NULL DEFAULT 1,
				record TEXT NOT NULL,
				PRIMARY KEY (user_id, id)
			);
			INSERT INTO app_task_scoped (id, user_id, agent_id, kind, version, record)
				SELECT id, user_id, agent_id, kind, version, record FROM app_task;
			DROP TABLE app_task;
			ALTER TABLE app_task_scoped RENAME TO app_task;
			CREATE INDEX app_task_user ON app_task (user_id, agent_id);
		`,
	},
	{
		name: '005-calendar-connection',
		sql: `
			CREATE TABLE app_calendar (
				user_id TEXT PRIMARY KEY,
				email TEXT,
				calendars TEXT NOT NULL,
				error TEXT,
				updated_at TEXT NOT NULL
			);
		`,
	},
	{
		name: '006-agent-facts',
		sql: `
			CREATE TABLE app_agent_fact (
				id TEXT NOT NULL,
				user_id TEXT NOT NULL,
				agent_id TEXT NOT NULL,
				content TEXT NOT NULL,
				state TEXT NOT NULL CHECK (state IN ('suggested', 'confirmed')),
				source TEXT NOT NULL,
				replaces_id TEXT,
				share_with_calls INTEGER,
				created_at TEXT NOT NULL,
				PRIMARY KEY (user_id, id)
			);
			CREATE INDEX app_agent_fact_owner ON app_agent_fact (user_id, agent_id, created_at);
		`,
	},
	{
		// What a call left behind, per account and call; recording bytes once per content, so
		// many accounts can share one recording.
		name: '007-call-media',
		sql: `
			CREATE TABLE app_blob (
				hash TEXT PRIMARY KEY,
				media_type TEXT NOT NULL,
				bytes BLOB NOT NULL
			);
			CREATE TABLE app_call_media (
				user_id TEXT NOT NULL,
				call_id TEXT NOT NULL,
				recording TEXT REFERENCES app_blob (hash),
				transcript TEXT,
				summary TEXT,
				summary_at TEXT,
				PRIMARY KEY (user_id, call_id)
			);
		`,
	},
	{
		// The phone connection of each agent as the telephony service reports it, and the phone
		// settings an account kept from before settings lived on agents, until they are assigned.
		name: '008-telephony-status',
		sql: `
			CREATE TABLE app_telephony (
				user_id TEXT NOT NULL,
				agent_id TEXT NOT NULL,
				connection TEXT,
				number_locked INTEGER,
				PRIMARY KEY (user_id, agent_id)
			);
			CREATE TABLE app_legacy_phone (
				user_id TEXT PRIMARY KEY,
				record TEXT NOT NULL,
				pending INTEGER NOT NULL
			);
		`,
	},
	{
		// What a forwarded connection keeps beside its status: the routing number an order waits
		// for, the open connection-test window and the calls that reached the agent in it, the
		// routing quotes, caller-ID verification per agent and number, the outgoing calls asked
		// for (by the client's request id) and what the developer controls set for the next step.
		name: '009-phone-forwarding',
		sql: `
			CREATE TABLE app_forwarding (
				user_id TEXT NOT NULL,
				agent_id TEXT NOT NULL,
				pending_routing_number TEXT,
				test_window TEXT,
				test_ends_at TEXT,
				test_previous_status TEXT,
				PRIMARY KEY (user_id, agent_id)
			);
			CREATE TABLE app_routing_quote (
				user_id TEXT NOT NULL,
				id TEXT NOT NULL,
				agent_id TEXT NOT NULL,
				business_number TEXT NOT NULL,
				routing_number TEXT NOT NULL,
				currency TEXT NOT NULL,
				upfront TEXT NOT NULL,
				monthly TEXT NOT NULL,
				position INTEGER NOT NULL,
				expires_at TEXT NOT NULL,
				ordered_at TEXT,
				PRIMARY KEY (user_id, id)
			);
			CREATE TABLE app_test_call (
				user_id TEXT NOT NULL,
				id TEXT NOT NULL,
				agent_id TEXT NOT NULL,
				test_window TEXT NOT NULL,
				external_number TEXT NOT NULL,
				started_at TEXT NOT NULL,
				PRIMARY KEY (user_id, id)
			);
			CREATE INDEX app_test_call_window ON app_test_call (user_id, agent_id, test_window, started_at);
			CREATE TABLE app_caller_id (
				user_id TEXT NOT NULL,
				agent_id TEXT NOT NULL,
				number TEXT NOT NULL,
				status TEXT NOT NULL,
				code_hash TEXT,
				code_expires_at TEXT,
				wrong_tries INTEGER NOT NULL DEFAULT 0,
				PRIMARY KEY (user_id, agent_id, number)
			);
			CREATE TABLE app_outbound_request (
				user_id TEXT NOT NULL,
				id TEXT NOT NULL,
				agent_id TEXT NOT NULL,
				request TEXT NOT NULL,
				outcome TEXT NOT NULL,
				call_id TEXT NOT NULL,
				PRIMARY KEY (user_id, id)
			);
			CREATE TABLE app_telephony_network (
				user_id TEXT NOT NULL,
				agent_id TEXT NOT NULL,
				offers TEXT,
				caller_id_delivery TEXT,
				outbound_outcome TEXT,
				PRIMARY KEY (user_id, agent_id)
			);
		`,
	},
	{
		// Number ports: one order per agent with its documents (bytes by id, never by a sent
		// name), and the outcome of each portability check. Passcodes and values sent to the
		// carrier are stored encrypted.
		name: '010-number-porting',
		sql: `
			CREATE TABLE app_porting_order (
				id TEXT PRIMARY KEY,
				user_id TEXT NOT NULL,
				agent_id TEXT NOT NULL,
				version INTEGER NOT NULL,
				status TEXT NOT NULL,
				form TEXT NOT NULL,
				secrets TEXT,
				provider TEXT,
				link_nonce TEXT NOT NULL,
				updated_at TEXT NOT NULL,
				UNIQUE (user_id, agent_id)
			);
			CREATE TABLE app_porting_document (
				id TEXT PRIMARY KEY,
				user_id TEXT NOT NULL,
				order_id TEXT NOT NULL,
				name TEXT NOT NULL,
				media_type TEXT NOT NULL,
				bytes BLOB NOT NULL,
				created_at TEXT NOT NULL
			);
			CREATE INDEX app_porting_document_order ON app_porting_document (order_id, created_at);
			CREATE TABLE app_portability (
				user_id TEXT NOT NULL,
				agent_id TEXT NOT NULL,
				number TEXT NOT NULL,
				eligible INTEGER NOT NULL,
				checked_at TEXT NOT NULL,
				PRIMARY KEY (user_id, agent_id)
			);
		`,
	},
];

export function migrateApp(db: DB): void {
	db.exec('CREATE TABLE IF NOT EXISTS app_migration (name TEXT PRIMARY KEY, applied_at TEXT NOT NULL)');
	const applied = new Set(
		(db.prepare('SELECT name FROM app_migration').all() as { name: string }[]).map((row) => row.name),
	);
	const record = db.prepare('INSERT INTO app_migration (name, applied_at) VALUES (?, ?)');
	for (const step of migrations) {
		if (applied.has(step.name)) continue;
		db.transaction(() => {
			db.exec(step.sql);
			record.run(step.name, new Date().toISOString());
		})();
	}
}
