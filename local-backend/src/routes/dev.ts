import { randomBytes } from 'node:crypto';
import type { IncomingMessage, ServerResponse } from 'node:http';
import type { AppContext } from '../context.ts';
import { HttpError, isLoopback, isPlainObject, KiB, readJson, sendJson } from '../http.ts';
import { createDemoAccount, demoAccount } from '../seed.ts';

/** GET /dev/outbox[?to=address]: the mails the stand-in has "sent", oldest first. Loopback only. */
export function outbox(app: AppContext, req: IncomingMessage, res: ServerResponse, url: URL): void {
	if (!isLoopback(req)) throw new HttpError(403, 'Developer endpoints answer on loopback only.', 'FORBIDDEN');
	const to = url.searchParams.get('to')?.trim().toLowerCase();
	const mails = app.outbox.list().filter((mail) => !to || mail.to.toLowerCase() === to);
	sendJson(res, 200, mails);
}

let demoAccounts = 0;

/**
 * POST /dev/demo-account: a new verified account holding the demo workspace, so tests can
 * each work on demo data of their own. Body (optional): {email}. Answers 201 {email, password}
 * (the demo account's password). Loopback only.
 */
export async function createDemoCopy(app: AppContext, req: IncomingMessage, res: ServerResponse): Promise<void> {
	if (!isLoopback(req)) throw new HttpError(403, 'Developer endpoints answer on loopback only.', 'FORBIDDEN');
	const body = req.headers['content-type'] ? await readJson(req, 4 * KiB) : {};
	if (!isPlainObject(body)) throw new HttpError(400, 'Expected a JSON object.', 'INVALID_BODY');
	if (body.email !== undefined && (typeof body.email !== 'string' || !/^[^@\s]{1,64}@[^@\s]{1,190}$/.test(body.email))) {
		throw new HttpError(400, 'email must be an e-mail address.', 'INVALID_BODY');
	}
	demoAccounts += 1;
	const email = (body.email as string | undefined) ?? `demo-${demoAccounts}-${randomBytes(4).toString('hex')}@tolvaris.test`;
	const taken = app.db.prepare('SELECT 1 FROM user WHERE lower(email) = lower(?)').get(email);
	if (taken) throw new HttpError(409, 'An account with that e-mail address exists.', 'USER_EXISTS');
	await createDemoAccount(app.auth, app.db, app.documents, { ...demoAccount, email });
	sendJson(res, 201, { email, password: demoAccount.password });
}
