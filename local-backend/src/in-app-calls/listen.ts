// The recognition socket of the speech pipeline (/api/call-listen): opened once with the
// ticket of a call, it counts the audio chunks, bytes and keep-alives it receives, checks the
// first chunk opens a WebM or MP4 container, and plays the recognition side of the call:
// the script a developer control set, or else a short demo conversation.
import { WebSocket, type RawData } from 'ws';
import type { SocketRoute } from '../sockets.ts';
import type { InAppCall, InAppCallStore, RecognitionPlayer, RecognitionStep } from './sessions.ts';

/** What the demo caller says, one line per turn, once the agent has been quiet a while. */
export const demoLines = ['What are your opening hours?', 'Can I book an appointment for Friday?', 'Thank you, goodbye.'];
const demoQuietMs = 2_500;
const demoPollMs = 250;

export function containerOf(chunk: Buffer): 'webm' | 'mp4' | 'unknown' {
	if (chunk.length >= 4 && chunk.readUInt32BE(0) === 0x1a45dfa3) return 'webm';
	if (chunk.length >= 8 && chunk.toString('latin1', 4, 8) === 'ftyp') return 'mp4';
	return 'unknown';
}

/** A recognition result as the client reads it. */
export function result(transcript: string, isFinal: boolean, speechFinal: boolean): Record<string, unknown> {
	return { type: 'Results', channel: { alternatives: [{ transcript, confidence: 0.98 }] }, is_final: isFinal, speech_final: speechFinal };
}

function bytesOf(data: RawData): Buffer {
	if (Array.isArray(data)) return Buffer.concat(data);
	return Buffer.isBuffer(data) ? data : Buffer.from(data);
}

/** Plays steps in order, each after its chunks or milliseconds; or, without steps, the demo caller. */
class Recognizer implements RecognitionPlayer {
	#steps: RecognitionStep[] | null;
	#index = 0;
	#chunks = 0;
	#timer: ReturnType<typeof setTimeout> | null = null;
	#demo: ReturnType<typeof setInterval> | null = null;
	#quietSince: number | null = null;

	constructor(
		readonly socket: WebSocket,
		readonly call: InAppCall,
		steps: RecognitionStep[] | undefined,
	) {
		this.#steps = steps ?? null;
		this.#begin();
	}

	replace(steps: RecognitionStep[]): void {
		this.stop();
		this.#steps = steps;
		this.#begin();
	}

	chunk(): void {
		this.#chunks += 1;
		const step = this.#steps?.[this.#index];
		if (step?.afterChunks !== undefined && this.#chunks >= step.afterChunks) this.#fire();
	}

	stop(): void {
		if (this.#timer) clearTimeout(this.#timer);
		if (this.#demo) clearInterval(this.#demo);
		this.#timer = this.#demo = null;
	}

	#begin(): void {
		this.#index = 0;
		this.#chunks = 0;
		if (this.#steps) this.#arm();
		else this.#demo = setInterval(() => this.#demoTurn(), demoPollMs);
	}

	#arm(): void {
		const step = this.#steps?.[this.#index];
		if (!step) return;
		if (step.afterChunks !== undefined) {
			if (this.#chunks >= step.afterChunks) this.#fire();
			return;
		}
		this.#timer = setTimeout(() => this.#fire(), step.afterMs ?? 0);
	}

	#fire(): void {
		const step = this.#steps?.[this.#index];
		this.#timer = null;
		if (!step || this.socket.readyState !== WebSocket.OPEN) return;
		this.#index += 1;
		this.#chunks = 0;
		if (step.close) {
			this.socket.close(step.close.code, step.close.reason);
			return;
		}
		this.socket.send(JSON.stringify(step.message));
		this.#arm();
	}

	/** Once audio flows and the agent has been quiet for a moment, the next demo line is said. */
	#demoTurn(): void {
		const now = Date.now();
		if (this.#index >= demoLines.length || this.socket.readyState !== WebSocket.OPEN) return this.stop();
		const busy = this.call.replying > 0 || now < this.call.speakingUntil || this.call.socket.chunks === 0;
		if (busy) {
			this.#quietSince = null;
			return;
		}
		this.#quietSince ??= now;
		if (now - this.#quietSince < demoQuietMs) return;
		const line = demoLines[this.#index++];
		const words = line.split(' ');
		this.socket.send(JSON.stringify(result(words.slice(0, Math.ceil(words.length / 2)).join(' '), false, false)));
		this.socket.send(JSON.stringify(result(line, true, true)));
		// Quiet again only once the answer to this line has come and gone.
		this.#quietSince = null;
		this.call.speakingUntil = Math.max(this.call.speakingUntil, now + demoQuietMs);
	}
}

function listen(calls: InAppCallStore, call: InAppCall, socket: WebSocket): void {
	call.socket.openedAt = Date.now();
	const recognizer = new Recognizer(socket, call, calls.recognition(call.userId));
	call.listener = recognizer;
	socket.on('message', (data, isBinary) => {
		if (!isBinary) {
			try {
				if ((JSON.parse(data.toString()) as { type?: unknown } | null)?.type === 'KeepAlive') call.socket.keepAlives += 1;
			} catch {
				// Text that is not JSON means nothing here.
			}
			return;
		}
		const chunk = bytesOf(data);
		if (call.socket.chunks === 0) call.socket.container = containerOf(chunk);
		call.socket.chunks += 1;
		call.socket.bytes += chunk.length;
		if (call.socket.container === 'unknown') {
			socket.close(1003, 'Unsupported audio format.');
			return;
		}
		recognizer.chunk();
	});
	socket.on('close', () => {
		call.socket.closedAt = Date.now();
		recognizer.stop();
		if (call.listener === recognizer) call.listener = null;
	});
	socket.on('error', () => socket.terminate());
}

/** /api/call-listen?ticket=…: the ticket opens its call's socket once, within its 60 s. */
export function callListenRoute(calls: InAppCallStore): SocketRoute {
	return {
		path: '/api/call-listen',
		admit(_req, url) {
			const ticket = url.searchParams.get('ticket') ?? '';
			const call = ticket ? calls.takeTicket(ticket) : null;
			if (!call) return { refuse: 401, message: 'The call ticket is not valid.' };
			return { accept: (socket) => listen(calls, call, socket) };
		},
	};
}
