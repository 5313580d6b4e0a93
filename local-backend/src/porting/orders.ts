// The stored side of number ports: one order per agent, its documents, and the outcome of the
// last portability check. Every change of an order raises its version by one, and a change
// made against another version than the stored one is refused.
import { randomBytes } from 'node:crypto';
import type { DB } from '../db.ts';
import { HttpError } from '../http.ts';
import type { PortingForm } from '../../../web/src/lib/data/phone.ts';
import type { ProviderRecord } from './carrier.ts';

export type { PortingForm };

export interface PortingOrder {
	id: string;
	userId: string;
	agentId: string;
	version: number;
	status: string;
	form: PortingForm;
	/** {pin, pac} as sealed JSON; null when no passcode is stored. */
	secrets: string | null;
	provider: ProviderRecord | null;
	/** Part of every document link's signature; a new one voids the links handed out. */
	linkNonce: string;
}

export interface PortingDocumentRow {
	id: string;
	name: string;
	mediaType: string;
	size: number;
}

interface OrderRow {
	id: string;
	user_id: string;
	agent_id: string;
	version: number;
	status: string;
	form: string;
	secrets: string | null;
	provider: string | null;
	link_nonce: string;
}

function fromRow(row: OrderRow): PortingOrder {
	return {
		id: row.id,
		userId: row.user_id,
		agentId: row.agent_id,
		version: row.version,
		status: row.status,
		form: JSON.parse(row.form) as PortingForm,
		secrets: row.secrets,
		provider: row.provider === null ? null : (JSON.parse(row.provider) as ProviderRecord),
		linkNonce: row.link_nonce,
	};
}

export function newLinkNonce(): string {
	return randomBytes(16).toString('base64url');
}

export function orderOfAgent(db: DB, userId: string, agentId: string): PortingOrder | null {
	const row = db.prepare('SELECT * FROM app_porting_order WHERE user_id = ? AND agent_id = ?').get(userId, agentId) as OrderRow | undefined;
	return row ? fromRow(row) : null;
}

/** The agent's order when `orderId` names it; 404 for any other id, the account's or not. */
export function requireOrder(db: DB, userId: string, agentId: string, orderId: unknown): PortingOrder {
	const order = orderOfAgent(db, userId, agentId);
	if (!order || typeof orderId !== 'string' || order.id !== orderId) {
		throw new HttpError(404, 'There is no such porting order.', 'UNKNOWN_ORDER');
	}
	return order;
}

export function insertOrder(db: DB, order: Omit<PortingOrder, 'version'>): number {
	db.prepare(
		`INSERT INTO app_porting_order (id, user_id, agent_id, version, status, form, secrets, provider, link_nonce, updated_at)
		 VALUES (?, ?, ?, 1, ?, ?, ?, ?, ?, ?)`,
	).run(
		order.id,
		order.userId,
		order.agentId,
		order.status,
		JSON.stringify(order.form),
		order.secrets,
		order.provider === null ? null : JSON.stringify(order.provider),
		order.linkNonce,
		new Date().toISOString(),
	);
	return 1;
}

/** Stores the order over the version it was read at; answers the new version, or 409. */
export function updateOrder(db: DB, order: PortingOrder): number {
	const result = db
		.prepare(
			`UPDATE app_porting_order SET version = version + 1, status = ?, form = ?, secrets = ?, provider = ?, link_nonce = ?, updated_at = ?
			 WHERE id = ? AND user_id = ? AND version = ?`,
		)
		.run(
			order.status,
			JSON.stringify(order.form),
			order.secrets,
			order.provider === null ? null : JSON.stringify(order.provider),
			order.linkNonce,
			new Date().toISOString(),
			order.id,
			order.userId,
			order.version,
		);
	if (result.changes === 0) throw staleOrder();
	return order.version + 1;
}

export function staleOrder(): HttpError {
	return new HttpError(409, 'The porting order changed elsewhere. Refresh the draft and try again.', 'STALE_ORDER');
}

export function documentsOf(db: DB, orderId: string): PortingDocumentRow[] {
	return db
		.prepare('SELECT id, name, media_type AS mediaType, length(bytes) AS size FROM app_porting_document WHERE order_id = ? ORDER BY created_at, rowid')
		.all(orderId) as PortingDocumentRow[];
}

export function documentBytes(db: DB, orderId: string, documentId: string): Buffer | null {
	const row = db.prepare('SELECT bytes FROM app_porting_document WHERE id = ? AND order_id = ?').get(documentId, orderId) as { bytes: Buffer } | undefined;
	return row?.bytes ?? null;
}

export function isDocumentIdTaken(db: DB, documentId: string): boolean {
	return db.prepare('SELECT 1 FROM app_porting_document WHERE id = ?').get(documentId) !== undefined;
}

export function insertDocument(db: DB, document: { id: string; userId: string; orderId: string; name: string; mediaType: string; bytes: Buffer }): void {
	db.prepare(
		`INSERT INTO app_porting_document (id, user_id, order_id, name, media_type, bytes, created_at) VALUES (?, ?, ?, ?, ?, ?, ?)`,
	).run(document.id, document.userId, document.orderId, document.name, document.mediaType, document.bytes, new Date().toISOString());
}

export function deleteDocument(db: DB, orderId: string, documentId: string): boolean {
	return db.prepare('DELETE FROM app_porting_document WHERE id = ? AND order_id = ?').run(documentId, orderId).changes > 0;
}

/** Whether the carrier found this agent's current number portable at its last check. */
export function wasFoundPortable(db: DB, userId: string, agentId: string, number: string): boolean {
	const row = db.prepare('SELECT number, eligible FROM app_portability WHERE user_id = ? AND agent_id = ?').get(userId, agentId) as
		| { number: string; eligible: number }
		| undefined;
	return row?.number === number && row.eligible === 1;
}

export function recordPortability(db: DB, userId: string, agentId: string, number: string, eligible: boolean): void {
	db.prepare(
		`INSERT INTO app_portability (user_id, agent_id, number, eligible, checked_at) VALUES (?, ?, ?, ?, ?)
		 ON CONFLICT (user_id, agent_id) DO UPDATE SET number = excluded.number, eligible = excluded.eligible, checked_at = excluded.checked_at`,
	).run(userId, agentId, number, eligible ? 1 : 0, new Date().toISOString());
}
