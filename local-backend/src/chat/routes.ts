// /app/chat: the conversation of an agent, sending a message, following and stopping a job.
import type { IncomingMessage, ServerResponse } from 'node:http';
import { requireUser, type AppContext } from '../context.ts';
import { HttpError, KiB, readJson, sendJson } from '../http.ts';
import type { JobEvent } from './service.ts';

const messageBodyLimit = 128 * KiB;
const heartbeatMs = 15_000;

function agentParam(url: URL): string {
	const agentId = url.searchParams.get('agent');
	if (!agentId) throw new HttpError(400, 'Name the agent with ?agent=.', 'MISSING_AGENT');
	return agentId;
}

function afterParam(url: URL): number {
	const text = url.searchParams.get('after') ?? '0';
	if (!/^\d{1,15}$/.test(text)) throw new HttpError(400, 'after must be the last event id seen.', 'INVALID_AFTER');
	return Number(text);
}

function frame(event: JobEvent): string {
	return `id: ${event.id}\ndata: ${event.data}\n\n`;
}

/** Handles every /app/chat path; false when the path is not one of them. */
export async function chatRoute(app: AppContext, req: IncomingMessage, res: ServerResponse, url: URL): Promise<boolean> {
	const path = url.pathname;
	if (path === '/app/chat') {
		const user = await requireUser(app, req);
		if (req.method === 'GET') {
			sendJson(res, 200, app.chat.list(user.id, agentParam(url)));
		} else if (req.method === 'POST') {
			const job = app.chat.create(user.id, await readJson(req, messageBodyLimit));
			sendJson(res, 202, job);
		} else if (req.method === 'DELETE') {
			app.chat.clear(user.id, agentParam(url));
			res.writeHead(204).end();
		} else {
			throw new HttpError(405, `${req.method} is not allowed here.`, 'METHOD_NOT_ALLOWED');
		}
		return true;
	}
	const match = /^\/app\/chat\/([^/]+)$/.exec(path);
	if (!match || match[1] === 'transcribe') return false;
	const jobId = decodeURIComponent(match[1]);
	const user = await requireUser(app, req);
	if (req.method === 'DELETE') {
		app.chat.stop(user.id, jobId);
		res.writeHead(204).end();
		return true;
	}
	if (req.method !== 'GET') throw new HttpError(405, `${req.method} is not allowed here.`, 'METHOD_NOT_ALLOWED');
	const after = afterParam(url);
	let open = true;
	let heartbeat: ReturnType<typeof setInterval> | undefined;
	const close = () => {
		open = false;
		if (heartbeat) clearInterval(heartbeat);
	};
	const unfollow = app.chat.follow(user.id, jobId, after, {
		send(event) {
			if (!open) return;
			if (!res.headersSent) start();
			res.write(frame(event));
		},
		end() {
			if (!open) return;
			if (!res.headersSent) start();
			close();
			res.end();
		},
	});
	function start(): void {
		res.writeHead(200, {
			'Content-Type': 'text/event-stream; charset=utf-8',
			'Cache-Control': 'no-store',
			'X-Accel-Buffering': 'no',
		});
		res.flushHeaders();
	}
	if (open) {
		if (!res.headersSent) start();
		heartbeat = setInterval(() => res.write(': keep-alive\n\n'), heartbeatMs);
		req.once('close', () => {
			close();
			unfollow();
		});
	}
	return true;
}
