// The stand-in's WebSocket endpoints: one upgrade handler on the HTTP server that routes by
// path. A route admits an upgrade (and then gets the open socket) or refuses it with a status;
// pages of origins that are not allowed are refused before any route sees them.
import type { IncomingMessage, Server } from 'node:http';
import type { Duplex } from 'node:stream';
import { WebSocketServer, type WebSocket } from 'ws';

export type SocketAdmission = { refuse: number; message: string } | { accept: (socket: WebSocket) => void };

export interface SocketRoute {
	/** An exact path, or a pattern whose groups reach `admit`. */
	path: string | RegExp;
	admit(req: IncomingMessage, url: URL, groups: string[]): SocketAdmission | Promise<SocketAdmission>;
}

const reasons: Record<number, string> = { 400: 'Bad Request', 401: 'Unauthorized', 403: 'Forbidden', 404: 'Not Found', 409: 'Conflict', 500: 'Internal Server Error' };

function refuse(socket: Duplex, status: number, message: string): void {
	if (socket.destroyed) return;
	const body = JSON.stringify({ message });
	socket.end(
		`HTTP/1.1 ${status} ${reasons[status] ?? 'Error'}\r\nConnection: close\r\nContent-Type: application/json; charset=utf-8\r\n` +
			`Content-Length: ${Buffer.byteLength(body)}\r\n\r\n${body}`,
	);
}

function matchRoute(routes: SocketRoute[], path: string): { route: SocketRoute; groups: string[] } | null {
	for (const route of routes) {
		if (typeof route.path === 'string') {
			if (route.path === path) return { route, groups: [] };
			continue;
		}
		const match = route.path.exec(path);
		if (match) return { route, groups: match.slice(1) };
	}
	return null;
}

/** Serves `routes` on the server's upgrades; answers the function that closes every socket. */
export function attachSockets(server: Server, baseURL: string, allowedOrigins: Set<string>, routes: SocketRoute[]): () => void {
	const sockets = new WebSocketServer({ noServer: true, maxPayload: 1024 * 1024 });
	server.on('upgrade', (req: IncomingMessage, socket: Duplex, head: Buffer) => {
		socket.on('error', () => socket.destroy());
		void (async () => {
			let url: URL;
			try {
				url = new URL(req.url ?? '/', baseURL);
			} catch {
				return refuse(socket, 400, 'Malformed request target.');
			}
			const origin = req.headers.origin;
			if (origin !== undefined && !allowedOrigins.has(origin)) return refuse(socket, 403, 'This origin is not allowed.');
			const found = matchRoute(routes, url.pathname);
			if (!found) return refuse(socket, 404, 'Not found.');
			let admission: SocketAdmission;
			try {
				admission = await found.route.admit(req, url, found.groups);
			} catch (error) {
				console.error(error);
				return refuse(socket, 500, 'Internal server error.');
			}
			if ('refuse' in admission) return refuse(socket, admission.refuse, admission.message);
			if (socket.destroyed) return;
			sockets.handleUpgrade(req, socket, head, (ws) => admission.accept(ws));
		})();
	});
	return () => {
		for (const client of sockets.clients) client.terminate();
		sockets.close();
	};
}
