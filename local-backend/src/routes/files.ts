// Files shared with an agent: chat attachments and knowledge files. The bytes live in
// SQLite beside their record; the name the client sends is data only and never becomes
// part of a filesystem path. A document also becomes a File item of the agent's context
// library (the `memories` document), stored in the same transaction.
import { randomUUID } from 'node:crypto';
import type { IncomingMessage, ServerResponse } from 'node:http';
import { isDocumentFile, isDocumentOrImage, isImageFile, maxFileBytes } from '../../../web/src/lib/data/files.ts';
import { maxRecords, validateMemories } from '../../../web/src/lib/data/records.ts';
import { requireUser, type AppContext } from '../context.ts';
import { HttpError, readBody, sendJson } from '../http.ts';

export interface StoredFileRecord {
	id: string;
	name: string;
	size: number;
	status: string;
	error?: string;
}

export const uuidPattern = /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/i;
const maxNameLength = 255;

/** The ids of the user's agents, from their saved workspace. */
export function agentIdsOf(app: AppContext, userId: string): Set<string> {
	const agents = (app.documents.get(userId, 'workspace').value as { agents?: unknown } | null)?.agents;
	if (!Array.isArray(agents)) return new Set();
	return new Set(agents.map((agent) => (agent as { id?: unknown })?.id).filter((id): id is string => typeof id === 'string'));
}

export function requireOwnAgent(app: AppContext, userId: string, agentId: string | null | undefined): string {
	if (!agentId) throw new HttpError(400, 'Choose an agent.', 'AGENT_REQUIRED');
	if (!agentIdsOf(app, userId).has(agentId)) throw new HttpError(404, 'There is no such agent.', 'UNKNOWN_AGENT');
	return agentId;
}

/** The display name from the URI-encoded x-file-name header, or a 400. */
export function displayNameFrom(header: string | string[] | undefined): string {
	if (typeof header !== 'string' || header === '') throw new HttpError(400, 'x-file-name is required.', 'INVALID_FILE_NAME');
	let name: string;
	try {
		name = decodeURIComponent(header);
	} catch {
		throw new HttpError(400, 'x-file-name must be URI-encoded.', 'INVALID_FILE_NAME');
	}
	name = name.trim();
	// Control characters and path separators have no place in a display name.
	if (name === '' || name.length > maxNameLength || /[\u0000-\u001f\u007f/\\]/.test(name)) {
		throw new HttpError(400, 'The file name is not valid.', 'INVALID_FILE_NAME');
	}
	return name;
}

/** The file name from the x-file-name header: a display name of a type the library takes. */
export function fileNameFrom(header: string | string[] | undefined): string {
	const name = displayNameFrom(header);
	if (!isDocumentOrImage(name)) throw new HttpError(415, 'Unsupported file type.', 'UNSUPPORTED_FILE_TYPE');
	return name;
}

function shareFrom(header: string | string[] | undefined): boolean | null {
	if (header === undefined) return null;
	if (header === 'true') return true;
	if (header === 'false') return false;
	throw new HttpError(400, 'x-share-with-calls must be "true" or "false".', 'INVALID_SHARE');
}

function toRecord(row: { id: string; name: string; size: number }): StoredFileRecord {
	return { id: row.id, name: row.name, size: row.size, status: 'ready' };
}

/** The records of the given file ids that belong to the user, in the given order. */
export function fileRecordsOf(app: Pick<AppContext, 'db'>, userId: string, ids: readonly string[]): StoredFileRecord[] {
	const select = app.db.prepare('SELECT id, name, size FROM app_file WHERE id = ? AND user_id = ?');
	return ids.flatMap((id) => {
		const row = select.get(id, userId) as { id: string; name: string; size: number } | undefined;
		return row ? [toRecord(row)] : [];
	});
}

/** PUT /app/files/{uuid} */
async function upload(app: AppContext, req: IncomingMessage, res: ServerResponse, userId: string, id: string): Promise<void> {
	if (!uuidPattern.test(id)) throw new HttpError(400, 'The file id must be a UUID.', 'INVALID_FILE_ID');
	const name = fileNameFrom(req.headers['x-file-name']);
	const agentId = requireOwnAgent(app, userId, req.headers['x-agent-id'] as string | undefined);
	const share = shareFrom(req.headers['x-share-with-calls']);
	const owner = app.db.prepare('SELECT user_id FROM app_file WHERE id = ?').get(id.toLowerCase()) as { user_id: string } | undefined;
	if (owner) {
		req.resume();
		throw new HttpError(409, 'A file with this id exists already.', 'FILE_EXISTS');
	}
	const bytes = await readBody(req, maxFileBytes).catch((error: unknown) => {
		if (error instanceof HttpError && error.status === 413) {
			throw new HttpError(413, 'Choose a non-empty file up to 10 MB.', 'FILE_TOO_LARGE');
		}
		throw error;
	});
	if (bytes.length === 0) throw new HttpError(400, 'Choose a non-empty file up to 10 MB.', 'EMPTY_FILE');
	const mediaType = (req.headers['content-type'] ?? '').split(';')[0].trim().toLowerCase() || 'application/octet-stream';
	const fileId = id.toLowerCase();
	app.db.transaction(() => {
		app.db
			.prepare(
				`INSERT INTO app_file (id, user_id, agent_id, name, media_type, size, share_with_calls, bytes, created_at)
				 VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)`,
			)
			.run(fileId, userId, agentId, name, mediaType, bytes.length, share === null ? null : Number(share), bytes, new Date().toISOString());
		if (isDocumentFile(name)) addKnowledgeItem(app, userId, { agentId, name, fileId, share });
	})();
	sendJson(res, 201, toRecord({ id: fileId, name, size: bytes.length }));
}

/** Appends a document's File item to the library, or refuses the upload with a reason. */
function addKnowledgeItem(app: AppContext, userId: string, file: { agentId: string; name: string; fileId: string; share: boolean | null }): void {
	const library = app.documents.get(userId, 'memories');
	const items = Array.isArray(library.value) ? library.value : [];
	if (items.length >= maxRecords) {
		throw new HttpError(409, `The context library holds up to ${maxRecords} items.`, 'LIBRARY_FULL');
	}
	const item = {
		id: randomUUID(),
		agentId: file.agentId,
		kind: 'File',
		title: file.name,
		content: '',
		fileId: file.fileId,
		shareWithCalls: file.share ?? false,
	};
	const next = validateMemories([...items, item]);
	if (next === null) throw new HttpError(422, 'This file cannot be added to the context library.', 'INVALID_DOCUMENT');
	app.documents.save(userId, 'memories', next, library.version);
}

// Previews carry the type their extension names, never one the uploader sent.
const imageTypes: Record<string, string> = { jpg: 'image/jpeg', jpeg: 'image/jpeg', png: 'image/png', gif: 'image/gif', webp: 'image/webp' };

function download(app: AppContext, res: ServerResponse, userId: string, id: string, preview: boolean): void {
	const row = app.db.prepare('SELECT name, bytes FROM app_file WHERE id = ? AND user_id = ?').get(id.toLowerCase(), userId) as
		| { name: string; bytes: Buffer }
		| undefined;
	if (!row) throw new HttpError(404, 'There is no such file.', 'UNKNOWN_FILE');
	if (preview && !isImageFile(row.name)) throw new HttpError(404, 'This file has no preview.', 'NO_PREVIEW');
	res.writeHead(200, {
		'Content-Type': preview ? imageTypes[row.name.slice(row.name.lastIndexOf('.') + 1).toLowerCase()] : 'application/octet-stream',
		'Content-Length': row.bytes.length,
		'Content-Disposition': `attachment; filename*=UTF-8''${encodeURIComponent(row.name)}`,
		'X-Content-Type-Options': 'nosniff',
		'Cache-Control': 'no-store',
	});
	res.end(row.bytes);
}

/** GET /app/files?agent= */
export async function listFiles(app: AppContext, req: IncomingMessage, res: ServerResponse, url: URL): Promise<void> {
	const user = await requireUser(app, req);
	const agentId = requireOwnAgent(app, user.id, url.searchParams.get('agent'));
	const rows = app.db
		.prepare('SELECT id, name, size FROM app_file WHERE user_id = ? AND agent_id = ? ORDER BY created_at, rowid')
		.all(user.id, agentId) as { id: string; name: string; size: number }[];
	sendJson(res, 200, rows.map(toRecord));
}

/** PUT, GET and DELETE /app/files/{id} */
export async function fileRoute(app: AppContext, req: IncomingMessage, res: ServerResponse, url: URL, id: string): Promise<void> {
	const user = await requireUser(app, req);
	if (req.method === 'PUT') return upload(app, req, res, user.id, id);
	if (req.method === 'GET') return download(app, res, user.id, id, url.searchParams.has('preview'));
	const removed = app.db.prepare('DELETE FROM app_file WHERE id = ? AND user_id = ?').run(id.toLowerCase(), user.id);
	if (removed.changes === 0) throw new HttpError(404, 'There is no such file.', 'UNKNOWN_FILE');
	sendJson(res, 200, {});
}
