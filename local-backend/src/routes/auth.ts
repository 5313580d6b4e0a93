import type { IncomingMessage, ServerResponse } from 'node:http';
import type { AppContext } from '../context.ts';
import { HttpError, KiB, readBody, sendJson } from '../http.ts';

const authBodyLimit = 64 * KiB;

/** GET /api/auth/config: what the auth pages need before anyone signs in. */
export function authConfig(res: ServerResponse): void {
	sendJson(res, 200, { googleEnabled: true });
}

/** Everything else under /api/auth goes to the auth library. */
export async function forwardToAuth(app: AppContext, req: IncomingMessage, res: ServerResponse, url: URL): Promise<void> {
	const method = req.method ?? 'GET';
	const hasBody = method !== 'GET' && method !== 'HEAD';
	const body = hasBody ? await readBody(req, authBodyLimit) : undefined;
	const type = req.headers['content-type'] ?? '';
	if (body && body.length > 0 && type.toLowerCase().startsWith('application/json')) {
		try {
			JSON.parse(body.toString('utf8'));
		} catch {
			throw new HttpError(400, 'The request body is not valid JSON.', 'INVALID_JSON');
		}
	}
	const headers = new Headers();
	for (const [name, value] of Object.entries(req.headers)) {
		if (value === undefined || name.startsWith(':')) continue;
		for (const item of Array.isArray(value) ? value : [value]) headers.append(name, item);
	}
	const request = new Request(new URL(url.pathname + url.search, app.baseURL), {
		method,
		headers,
		body: body && body.length > 0 ? new Uint8Array(body) : undefined,
	});
	const response = await app.auth.handler(request);
	const outgoing: Record<string, string | string[]> = {};
	response.headers.forEach((value, name) => {
		if (name !== 'set-cookie') outgoing[name] = value;
	});
	const cookies = response.headers.getSetCookie();
	if (cookies.length > 0) outgoing['set-cookie'] = cookies;
	// The server's own CORS answer wins over the library's.
	for (const name of Object.keys(outgoing)) if (name.startsWith('access-control-')) delete outgoing[name];
	for (const [name, value] of Object.entries(outgoing)) if (!res.hasHeader(name)) res.setHeader(name, value);
	res.statusCode = response.status;
	res.end(Buffer.from(await response.arrayBuffer()));
}
