// The workspace data controls of the settings: export, import, clearing calls and deleting the
// account.
import type { IncomingMessage, ServerResponse } from 'node:http';
import { accountCalls, clearEndedCalls, deleteAccountRows } from '../account-data.ts';
import { requireRecentSession, requireSession, requireUser, type AppContext } from '../context.ts';
import { HttpError, isPlainObject, MiB, readJson, sendJson } from '../http.ts';
import { documentKeys, validateDocument, type DocumentKey } from '../validators.ts';

/** The largest request body the data controls take, an import included. */
export const maxBackupBytes = 5 * MiB;
export const exportFormat = 'tolvaris-workspace-export';
export const exportFormatVersion = 1;

export interface WorkspaceExport {
	format: typeof exportFormat;
	formatVersion: typeof exportFormatVersion;
	exportedAt: string;
	documents: Record<DocumentKey, unknown>;
	calls: unknown[];
}

function buildExport(app: AppContext, userId: string): WorkspaceExport {
	const snapshot = app.documents.snapshot(userId);
	return {
		format: exportFormat,
		formatVersion: exportFormatVersion,
		exportedAt: new Date().toISOString(),
		documents: Object.fromEntries(documentKeys.map((key) => [key, snapshot[key].value])) as Record<DocumentKey, unknown>,
		calls: accountCalls(app.db, userId),
	};
}

/** The five documents of a backup, each normalised by the shared validators; 400 when one fails. */
function backupDocuments(backup: unknown): Record<DocumentKey, unknown> {
	if (!isPlainObject(backup) || backup.format !== exportFormat || backup.formatVersion !== exportFormatVersion) {
		throw new HttpError(400, 'This file is not a Tolvaris workspace export.', 'INVALID_BACKUP');
	}
	const documents = backup.documents;
	if (!isPlainObject(documents)) throw new HttpError(400, 'The backup holds no documents.', 'INVALID_BACKUP');
	const values = {} as Record<DocumentKey, unknown>;
	for (const key of documentKeys) {
		if (!Object.hasOwn(documents, key)) throw new HttpError(400, `The backup has no ${key} document.`, 'INVALID_BACKUP');
		const value = documents[key];
		// A document the account never wrote is exported as null and imported as such.
		const normalised = value === null ? null : validateDocument(key, value);
		if (normalised === null && value !== null) {
			throw new HttpError(400, `The ${key} document of the backup is not valid.`, 'INVALID_BACKUP');
		}
		values[key] = normalised;
	}
	return values;
}

function expectedVersions(value: unknown): Record<DocumentKey, number> {
	const valid =
		isPlainObject(value) &&
		documentKeys.every((key) => typeof value[key] === 'number' && Number.isSafeInteger(value[key]) && (value[key] as number) >= 0);
	if (!valid) throw new HttpError(400, 'versions must give the version of every document.', 'INVALID_BODY');
	return value as Record<DocumentKey, number>;
}

async function readControlBody(req: IncomingMessage): Promise<Record<string, unknown>> {
	let body: unknown;
	try {
		body = await readJson(req, maxBackupBytes);
	} catch (error) {
		if (error instanceof HttpError && error.status === 413) {
			throw new HttpError(413, 'The workspace backup is larger than 5 MB.', 'PAYLOAD_TOO_LARGE');
		}
		throw error;
	}
	if (!isPlainObject(body)) throw new HttpError(400, 'Expected a JSON object with an action.', 'INVALID_BODY');
	return body;
}

/** GET and POST /app/data-controls */
export async function dataControlsRoute(app: AppContext, req: IncomingMessage, res: ServerResponse): Promise<void> {
	if (req.method === 'GET') {
		const user = await requireUser(app, req);
		const date = new Date().toISOString().slice(0, 10);
		sendJson(res, 200, buildExport(app, user.id), {
			'Content-Disposition': `attachment; filename="tolvaris-workspace-${date}.json"`,
		});
		return;
	}
	const session = await requireSession(app, req);
	const userId = session.user.id;
	const body = await readControlBody(req);
	switch (body.action) {
		case 'import': {
			const values = backupDocuments(body.backup);
			const versions = app.documents.replaceAll(userId, values, expectedVersions(body.versions));
			sendJson(res, 200, { versions });
			return;
		}
		case 'clear-calls':
			sendJson(res, 200, { cleared: clearEndedCalls(app.db, userId) });
			return;
		case 'delete-account':
			if (body.confirmation !== 'DELETE') {
				throw new HttpError(400, 'Type DELETE to confirm the deletion.', 'CONFIRMATION_REQUIRED');
			}
			requireRecentSession(app, session, 'Sign in again to delete your account: your session is no longer recent.');
			deleteAccountRows(app.db, userId);
			app.calendarAuthorizations.forget(userId);
			sendJson(res, 200, { deleted: true });
			return;
		default:
			throw new HttpError(400, 'action must be "import", "clear-calls" or "delete-account".', 'INVALID_BODY');
	}
}
