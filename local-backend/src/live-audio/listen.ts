// Live listening to a running phone call: /app/telephony/calls/{id}/listen. A POST (Bearer)
// answers the socket's path with a ticket (random, kept as a hash, single use, 60 s, bound to
// the call, the account and the mode); the upgrade takes that ticket, or else the session
// cookie of a page of an allowed origin. Every 20 ms the socket carries 160 µ-law bytes of
// each direction of the call (a tone each); a joined socket also takes the owner's microphone
// back, which the stand-in measures. The call's end closes its sockets.
import { createHash, randomBytes } from 'node:crypto';
import type { IncomingMessage, ServerResponse } from 'node:http';
import { fromNodeHeaders } from 'better-auth/node';
import { WebSocket, type RawData } from 'ws';
import { findCall, text } from '../call-log/store.ts';
import { requireUser, type AppContext } from '../context.ts';
import { HttpError, sendJson } from '../http.ts';
import type { SocketAdmission, SocketRoute } from '../sockets.ts';
import { packetBytes, packetMs, Tone, UplinkMeter, type UplinkStats } from './audio.ts';

export type ListenMode = 'listen' | 'join';

export const listenTicketMs = 60_000;
/** The two directions of the call: the caller (inbound) and the agent (outbound). */
export const trackTones = { inbound: 440, outbound: 660 } as const;

interface ListenTicket {
	userId: string;
	callId: string;
	mode: ListenMode;
	expiresAt: number;
}

interface CallAudio {
	sockets: Set<WebSocket>;
	listens: number;
	joins: number;
	/** The microphone of the latest join. */
	uplink: UplinkMeter | null;
}

const key = (userId: string, callId: string) => `${userId}\n${callId}`;
const hash = (ticket: string) => createHash('sha256').update(ticket).digest('hex');

function textOf(data: RawData): string {
	if (Array.isArray(data)) return Buffer.concat(data).toString('latin1');
	return (Buffer.isBuffer(data) ? data : Buffer.from(data)).toString('latin1');
}

/** A call one can listen to: connected, in progress and not ended. */
export function isListenable(record: Record<string, unknown>): boolean {
	return text(record.status) === 'in-progress' && text(record.connectedAt) !== '' && text(record.endedAt) === '';
}

export function modeOf(url: URL): ListenMode | null {
	const mode = url.searchParams.get('mode');
	if (mode === null) return 'listen';
	return mode === 'join' ? 'join' : null;
}

export class LiveAudio {
	readonly #tickets = new Map<string, ListenTicket>();
	readonly #calls = new Map<string, CallAudio>();

	issue(userId: string, callId: string, mode: ListenMode, now = Date.now()): string {
		for (const [stored, ticket] of this.#tickets) if (ticket.expiresAt <= now) this.#tickets.delete(stored);
		const ticket = randomBytes(32).toString('base64url');
		this.#tickets.set(hash(ticket), { userId, callId, mode, expiresAt: now + listenTicketMs });
		return ticket;
	}

	/** What a ticket opens, once: a reused, unknown or expired ticket opens nothing. */
	take(ticket: string, now = Date.now()): ListenTicket | null {
		const stored = hash(ticket);
		const entry = this.#tickets.get(stored);
		this.#tickets.delete(stored);
		return entry && entry.expiresAt > now ? entry : null;
	}

	#audio(userId: string, callId: string): CallAudio {
		const id = key(userId, callId);
		let audio = this.#calls.get(id);
		if (!audio) {
			audio = { sockets: new Set(), listens: 0, joins: 0, uplink: null };
			this.#calls.set(id, audio);
		}
		return audio;
	}

	/** Streams the call's two tracks on an open socket; a joined one takes the microphone too. */
	open(userId: string, callId: string, mode: ListenMode, socket: WebSocket): void {
		const audio = this.#audio(userId, callId);
		audio.sockets.add(socket);
		const meter = mode === 'join' ? new UplinkMeter() : null;
		if (meter) {
			audio.joins += 1;
			audio.uplink = meter;
		} else {
			audio.listens += 1;
		}
		const tones = { inbound: new Tone(trackTones.inbound), outbound: new Tone(trackTones.outbound) };
		const send = () => {
			if (socket.readyState !== WebSocket.OPEN) return;
			meter?.downlinkStarted();
			for (const track of ['inbound', 'outbound'] as const) {
				socket.send(JSON.stringify({ payload: tones[track].next(packetBytes).toString('base64'), track }));
			}
		};
		const timer = setInterval(send, packetMs);
		send();
		socket.on('message', (data, isBinary) => {
			if (!meter || isBinary) return;
			const packet = Buffer.from(textOf(data), 'base64');
			if (packet.length === packetBytes) meter.add(packet);
		});
		socket.on('close', () => {
			clearInterval(timer);
			audio.sockets.delete(socket);
		});
		socket.on('error', () => socket.terminate());
	}

	/** Closes the call's sockets with a code and reason; answers how many were open. */
	end(userId: string, callId: string, code: number, reason: string): number {
		const audio = this.#calls.get(key(userId, callId));
		if (!audio) return 0;
		const open = [...audio.sockets];
		for (const socket of open) socket.close(code, reason);
		return open.length;
	}

	/** What the stand-in saw of the call's listeners and of the latest join's microphone. */
	report(userId: string, callId: string): { open: number; listens: number; joins: number; uplink: UplinkStats | null } {
		const audio = this.#calls.get(key(userId, callId));
		return {
			open: audio?.sockets.size ?? 0,
			listens: audio?.listens ?? 0,
			joins: audio?.joins ?? 0,
			uplink: audio?.uplink?.stats() ?? null,
		};
	}

	closeAll(): void {
		for (const audio of this.#calls.values()) for (const socket of audio.sockets) socket.terminate();
		this.#calls.clear();
	}
}

function requireListenable(app: AppContext, userId: string, callId: string): void {
	const record = findCall(app.db, userId, callId);
	if (!record) throw new HttpError(404, 'There is no such call.', 'UNKNOWN_CALL');
	if (!isListenable(record)) throw new HttpError(409, 'This call is not connected.', 'CALL_NOT_LIVE');
}

/** POST /app/telephony/calls/{id}/listen[?mode=join]: the socket's path, with its ticket. */
export async function listenRoute(app: AppContext, req: IncomingMessage, res: ServerResponse, url: URL, callId: string): Promise<void> {
	const user = await requireUser(app, req);
	const mode = modeOf(url);
	if (!mode) throw new HttpError(400, 'mode must be "join" or absent.', 'INVALID_QUERY');
	requireListenable(app, user.id, callId);
	const ticket = app.liveAudio.issue(user.id, callId, mode);
	const query = new URLSearchParams({ ...(mode === 'join' && { mode }), ticket });
	sendJson(res, 200, { path: `/app/telephony/calls/${encodeURIComponent(callId)}/listen?${query}` }, { 'Cache-Control': 'no-store' });
}

async function cookieUser(app: AppContext, req: IncomingMessage): Promise<string | null> {
	// Only the cookie counts here: a page cannot set headers on a socket, and the origin check
	// is what makes a cookie safe to take.
	const cookie = req.headers.cookie;
	if (!cookie) return null;
	const session = await app.auth.api.getSession({ headers: fromNodeHeaders({ cookie }) }).catch(() => null);
	return session?.user.id ?? null;
}

/** The socket of /app/telephony/calls/{id}/listen. */
export function listenSocketRoute(app: AppContext): SocketRoute {
	return {
		path: /^\/app\/telephony\/calls\/([^/]+)\/listen$/,
		async admit(req, url, [rawId]): Promise<SocketAdmission> {
			let callId: string;
			try {
				callId = decodeURIComponent(rawId);
			} catch {
				return { refuse: 400, message: 'Malformed path.' };
			}
			const mode = modeOf(url);
			if (!mode) return { refuse: 400, message: 'mode must be "join" or absent.' };
			const ticket = url.searchParams.get('ticket');
			let userId: string | null;
			if (ticket !== null) {
				const entry = ticket ? app.liveAudio.take(ticket) : null;
				if (!entry || entry.callId !== callId || entry.mode !== mode) return { refuse: 401, message: 'The listen ticket is not valid.' };
				userId = entry.userId;
			} else {
				// The sockets' upgrade handler has refused origins that are not allowed.
				if (req.headers.origin === undefined) return { refuse: 403, message: 'This origin is not allowed.' };
				userId = await cookieUser(app, req);
				if (!userId) return { refuse: 401, message: 'Sign in to continue.' };
			}
			try {
				requireListenable(app, userId, callId);
			} catch (error) {
				if (error instanceof HttpError) return { refuse: error.status, message: error.message };
				throw error;
			}
			const owner = userId;
			return { accept: (socket) => app.liveAudio.open(owner, callId, mode, socket) };
		},
	};
}
