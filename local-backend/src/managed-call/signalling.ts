// The signalling socket of managed calls (/api/managed-call?ticket=…): opened once with the
// ticket of a connect, it sends the call's configuration, answers the client's offer from an
// answering peer, and once the audio connects plays the service's side: the script a
// developer control set (any message, or a close), or else a short spoken greeting.
import { WebSocket, type RawData } from 'ws';
import type { SocketRoute } from '../sockets.ts';
import type { InAppCall, InAppCallStore, ManagedSettings, RecognitionStep } from '../in-app-calls/sessions.ts';
import { AnsweringPeer } from './peer.ts';

const maxReceived = 500;
const greetingDeltaMs = 120;

function greeting(agentName: string): RecognitionStep[] {
	const words = `Hello, this is ${agentName}. How can I help you today?`.split(' ');
	const id = 'resp-greeting';
	return [
		{ afterMs: 400, message: { type: 'response.created', response: { id } } },
		...words.map((word, i) => ({
			afterMs: greetingDeltaMs,
			message: { type: 'response.output_audio_transcript.delta', response_id: id, delta: i === 0 ? word : ` ${word}` },
		})),
		{ afterMs: greetingDeltaMs, message: { type: 'response.output_audio_transcript.done', transcript: words.join(' ') } },
		{ afterMs: 600, message: { type: 'response.done', response: { id } } },
	];
}

function textOf(data: RawData): string {
	if (Array.isArray(data)) return Buffer.concat(data).toString('utf8');
	return (Buffer.isBuffer(data) ? data : Buffer.from(data)).toString('utf8');
}

class ManagedSession {
	readonly #peer: AnsweringPeer;
	#timer: ReturnType<typeof setTimeout> | null = null;
	#played = false;

	constructor(
		readonly socket: WebSocket,
		readonly call: InAppCall,
		readonly settings: ManagedSettings,
		readonly agentName: string,
	) {
		this.#peer = new AnsweringPeer((state) => this.#onPeer(state));
		const peer = this.#peer;
		call.managed = {
			openedAt: Date.now(),
			closedAt: null,
			policy: settings.policy,
			received: [],
			offers: 0,
			cancels: 0,
			peerState: 'new',
			uplink: () => {
				const stats = peer.meter.stats();
				return { packets: stats.packets, level: stats.level, frequency: stats.frequency };
			},
		};
		socket.on('message', (data, isBinary) => void this.#onMessage(data, isBinary));
		socket.on('close', () => this.#stop());
		socket.on('error', () => socket.terminate());
		this.#send({ type: 'webrtc.config', ice_servers: [], ice_transport_policy: settings.policy });
	}

	#send(message: Record<string, unknown>): void {
		if (this.socket.readyState === WebSocket.OPEN) this.socket.send(JSON.stringify(message));
	}

	async #onMessage(data: RawData, isBinary: boolean): Promise<void> {
		const record = this.call.managed!;
		let message: { type?: unknown; sdp?: unknown } | null = null;
		try {
			if (!isBinary) message = JSON.parse(textOf(data)) as { type?: unknown; sdp?: unknown } | null;
		} catch {
			// Recorded as what it is.
		}
		const type = typeof message?.type === 'string' ? message.type : isBinary ? '(binary)' : '(not JSON)';
		if (record.received.length < maxReceived) record.received.push(type);
		if (type === 'response.cancel') record.cancels += 1;
		if (type !== 'webrtc.offer' || typeof message?.sdp !== 'string') return;
		record.offers += 1;
		try {
			this.#send({ type: 'webrtc.answer', sdp: await this.#peer.answer(message.sdp) });
		} catch {
			this.socket.close(1011, 'The offer could not be answered.');
		}
	}

	#onPeer(state: string): void {
		this.call.managed!.peerState = state;
		if (state !== 'connected' || this.#played) return;
		this.#played = true;
		this.#play(this.settings.script ?? greeting(this.agentName), 0);
	}

	#play(steps: RecognitionStep[], index: number): void {
		const step = steps[index];
		if (!step) return;
		this.#timer = setTimeout(() => {
			this.#timer = null;
			if (this.socket.readyState !== WebSocket.OPEN) return;
			if (step.close) return this.socket.close(step.close.code, step.close.reason);
			this.#send(step.message ?? {});
			this.#play(steps, index + 1);
		}, step.afterMs ?? 0);
	}

	#stop(): void {
		if (this.#timer) clearTimeout(this.#timer);
		this.#timer = null;
		this.#peer.close();
		if (this.call.managed) this.call.managed.closedAt = Date.now();
	}
}

/** /api/managed-call?ticket=…: the ticket of a connect opens its call's signalling once. */
export function managedCallRoute(calls: InAppCallStore, agentName: (call: InAppCall) => string): SocketRoute {
	return {
		path: '/api/managed-call',
		admit(_req, url) {
			const ticket = url.searchParams.get('ticket') ?? '';
			const call = ticket ? calls.takeTicket(ticket) : null;
			if (!call) return { refuse: 401, message: 'The call ticket is not valid.' };
			return { accept: (socket) => new ManagedSession(socket, call, calls.managed(call.userId), agentName(call)) };
		},
	};
}
