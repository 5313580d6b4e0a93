import type { IncomingMessage, ServerResponse } from 'node:http';
import { requireUser, type AppContext } from '../context.ts';
import { HttpError, isPlainObject, MiB, readJson, sendJson } from '../http.ts';
import { isDocumentKey, validateDocument } from '../validators.ts';

const documentBodyLimit = MiB;

function googleConnected(app: AppContext, userId: string): boolean {
	return (
		app.db.prepare("SELECT 1 FROM account WHERE userId = ? AND providerId = 'google' LIMIT 1").get(userId) !== undefined
	);
}

/** GET /app/bootstrap */
export async function bootstrap(app: AppContext, req: IncomingMessage, res: ServerResponse): Promise<void> {
	const user = await requireUser(app, req);
	sendJson(res, 200, {
		dashboard: app.documents.snapshot(user.id),
		user,
		googleConnected: googleConnected(app, user.id),
		googleEnabled: true,
	});
}

/** GET and PUT /app/data/{key} */
export async function documentRoute(
	app: AppContext,
	req: IncomingMessage,
	res: ServerResponse,
	rawKey: string,
): Promise<void> {
	const user = await requireUser(app, req);
	if (!isDocumentKey(rawKey)) throw new HttpError(404, 'There is no such document.', 'UNKNOWN_DOCUMENT');
	const key = rawKey;
	if (req.method === 'GET') {
		sendJson(res, 200, app.documents.get(user.id, key));
		return;
	}
	const body = await readJson(req, documentBodyLimit);
	if (!isPlainObject(body)) throw new HttpError(400, 'Expected an object with value and version.', 'INVALID_BODY');
	const extra = Object.keys(body).filter((name) => name !== 'value' && name !== 'version');
	if (extra.length > 0) throw new HttpError(400, `Unknown field: ${extra[0]}.`, 'INVALID_BODY');
	const { value, version } = body;
	if (typeof version !== 'number' || !Number.isSafeInteger(version) || version < 0) {
		throw new HttpError(400, 'version must be the whole number last received.', 'INVALID_BODY');
	}
	const normalised = validateDocument(key, value);
	if (normalised === null) throw new HttpError(422, 'The document is not valid.', 'INVALID_DOCUMENT');
	sendJson(res, 200, app.documents.save(user.id, key, normalised, version));
}
