// Document storage on an origin of its own, as a cloud bucket with pre-signed links: the
// backend hands out short-lived signed addresses, and this server answers a GET of one with
// the bytes, to any origin (CORS "*") and without cookies or tokens.
import { createHmac, randomBytes, timingSafeEqual } from 'node:crypto';
import { createServer, type IncomingMessage, type Server, type ServerResponse } from 'node:http';
import type { AddressInfo } from 'node:net';
import type { DB } from '../db.ts';

/** How long a document link works. */
export const linkLifetimeMs = 15 * 60 * 1000;

export interface DocumentStorage {
	origin: string;
	/** A signed link to one stored document, valid for `linkLifetimeMs` or until the order's links are renewed. */
	link(documentId: string, linkNonce: string, now?: number): string;
	close(): Promise<void>;
}

interface StoredBytes {
	media_type: string;
	bytes: Buffer;
	link_nonce: string;
}

function sign(key: Buffer, documentId: string, expires: string, nonce: string): Buffer {
	return createHmac('sha256', key).update(`${documentId}\n${expires}\n${nonce}`).digest();
}

function answer(res: ServerResponse, status: number, message: string): void {
	const text = JSON.stringify({ message });
	res.writeHead(status, {
		'Content-Type': 'application/json; charset=utf-8',
		'Content-Length': Buffer.byteLength(text),
		'Access-Control-Allow-Origin': '*',
		'Cache-Control': 'no-store',
	});
	res.end(text);
}

function serve(db: DB, key: Buffer, req: IncomingMessage, res: ServerResponse): void {
	if (req.method !== 'GET' && req.method !== 'HEAD') return answer(res, 405, 'Only GET is allowed here.');
	const url = new URL(req.url ?? '/', 'http://storage');
	const match = /^\/porting-documents\/([0-9a-f-]{36})$/.exec(url.pathname);
	const expires = url.searchParams.get('expires') ?? '';
	const signature = Buffer.from(url.searchParams.get('signature') ?? '', 'base64url');
	if (!match || !/^\d{1,15}$/.test(expires)) return answer(res, 404, 'Not found.');
	const row = db
		.prepare(
			`SELECT d.media_type, d.bytes, o.link_nonce FROM app_porting_document d
			 JOIN app_porting_order o ON o.id = d.order_id WHERE d.id = ?`,
		)
		.get(match[1]) as StoredBytes | undefined;
	const expected = sign(key, match[1], expires, row?.link_nonce ?? '');
	const valid = row !== undefined && signature.length === expected.length && timingSafeEqual(signature, expected);
	if (!valid || Number(expires) < Date.now()) return answer(res, 403, 'This link has expired.');
	res.writeHead(200, {
		'Content-Type': row.media_type,
		'Content-Length': row.bytes.length,
		'Content-Disposition': 'attachment',
		'Access-Control-Allow-Origin': '*',
		'X-Content-Type-Options': 'nosniff',
		'Cache-Control': 'private, no-store',
	});
	res.end(req.method === 'HEAD' ? undefined : row.bytes);
}

/** Starts the storage origin on 127.0.0.1 (port 0: a free one). */
export async function startDocumentStorage(db: DB, port: number): Promise<DocumentStorage> {
	// Links die with the process that signed them.
	const key = randomBytes(32);
	const server: Server = createServer((req, res) => {
		try {
			serve(db, key, req, res);
		} catch (error) {
			console.error(error);
			if (!res.headersSent) answer(res, 500, 'Internal server error.');
		}
	});
	await new Promise<void>((resolve, reject) => {
		server.once('error', reject);
		server.listen(port, '127.0.0.1', () => {
			server.off('error', reject);
			resolve();
		});
	});
	const origin = `http://127.0.0.1:${(server.address() as AddressInfo).port}`;
	return {
		origin,
		link(documentId, linkNonce, now = Date.now()) {
			const expires = String(now + linkLifetimeMs);
			const signature = sign(key, documentId, expires, linkNonce).toString('base64url');
			return `${origin}/porting-documents/${documentId}?expires=${expires}&signature=${signature}`;
		},
		close: () =>
			new Promise<void>((resolve) => {
				server.close(() => resolve());
				server.closeAllConnections();
			}),
	};
}
