import type { IncomingMessage, ServerResponse } from 'node:http';

/** A refusal with the status and the ApiError body the client reads ({message, code}). */
export class HttpError extends Error {
	constructor(
		readonly status: number,
		message: string,
		readonly code?: string,
	) {
		super(message);
	}
}

export function sendJson(res: ServerResponse, status: number, body: unknown, headers: Record<string, string> = {}): void {
	const text = JSON.stringify(body);
	res.writeHead(status, {
		'Content-Type': 'application/json; charset=utf-8',
		'Content-Length': Buffer.byteLength(text),
		'Cache-Control': 'no-store',
		...headers,
	});
	res.end(text);
}

export function sendError(res: ServerResponse, error: unknown): void {
	if (res.headersSent) {
		res.destroy();
		return;
	}
	if (error instanceof HttpError) {
		sendJson(res, error.status, { message: error.message, ...(error.code && { code: error.code }) });
		return;
	}
	console.error(error);
	sendJson(res, 500, { message: 'Internal server error.', code: 'INTERNAL_SERVER_ERROR' });
}

export const KiB = 1024;
export const MiB = 1024 * KiB;

/** Reads the whole body, refusing with 413 once it grows past `limit` bytes. */
export async function readBody(req: IncomingMessage, limit: number): Promise<Buffer> {
	const declared = Number(req.headers['content-length']);
	if (Number.isFinite(declared) && declared > limit) {
		req.resume();
		throw new HttpError(413, 'Request body is too large.', 'PAYLOAD_TOO_LARGE');
	}
	const chunks: Buffer[] = [];
	let size = 0;
	for await (const chunk of req) {
		const buffer = chunk as Buffer;
		size += buffer.length;
		if (size > limit) {
			req.resume();
			throw new HttpError(413, 'Request body is too large.', 'PAYLOAD_TOO_LARGE');
		}
		chunks.push(buffer);
	}
	return Buffer.concat(chunks);
}

function mediaType(req: IncomingMessage): string {
	return (req.headers['content-type'] ?? '').split(';')[0].trim().toLowerCase();
}

/** Reads a JSON body: 415 for another content type, 400 for malformed JSON, 413 past the limit. */
export async function readJson(req: IncomingMessage, limit: number): Promise<unknown> {
	if (mediaType(req) !== 'application/json') {
		req.resume();
		throw new HttpError(415, 'Expected a JSON body (Content-Type: application/json).', 'UNSUPPORTED_MEDIA_TYPE');
	}
	const body = await readBody(req, limit);
	try {
		return JSON.parse(body.toString('utf8'));
	} catch {
		throw new HttpError(400, 'The request body is not valid JSON.', 'INVALID_JSON');
	}
}

/** Reads an application/x-www-form-urlencoded body. */
export async function readForm(req: IncomingMessage, limit: number): Promise<URLSearchParams> {
	if (mediaType(req) !== 'application/x-www-form-urlencoded') {
		req.resume();
		throw new HttpError(415, 'Expected a form-encoded body.', 'UNSUPPORTED_MEDIA_TYPE');
	}
	const body = await readBody(req, limit);
	return new URLSearchParams(body.toString('utf8'));
}

export function isPlainObject(value: unknown): value is Record<string, unknown> {
	return typeof value === 'object' && value !== null && !Array.isArray(value);
}

/** True for connections from this machine's loopback interface. */
export function isLoopback(req: IncomingMessage): boolean {
	const address = req.socket.remoteAddress ?? '';
	return address === '127.0.0.1' || address === '::1' || address === '::ffff:127.0.0.1';
}
