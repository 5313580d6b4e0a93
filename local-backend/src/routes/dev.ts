import type { IncomingMessage, ServerResponse } from 'node:http';
import type { AppContext } from '../context.ts';
import { HttpError, isLoopback, sendJson } from '../http.ts';

/** GET /dev/outbox[?to=address]: the mails the stand-in has "sent", oldest first. Loopback only. */
export function outbox(app: AppContext, req: IncomingMessage, res: ServerResponse, url: URL): void {
	if (!isLoopback(req)) throw new HttpError(403, 'Developer endpoints answer on loopback only.', 'FORBIDDEN');
	const to = url.searchParams.get('to')?.trim().toLowerCase();
	const mails = app.outbox.list().filter((mail) => !to || mail.to.toLowerCase() === to);
	sendJson(res, 200, mails);
}
