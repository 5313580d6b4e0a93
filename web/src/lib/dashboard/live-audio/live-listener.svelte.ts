// Listening to a running phone call, or joining it: the call's audio arrives as µ-law frames
// on a socket of the backend and plays through Web Audio; when joining, the microphone goes
// back over the same socket, encoded by the phone-microphone worklet. Every start has a
// number: a start that a later start or stop has overtaken gives up at its next await, and
// the socket handlers act only while their socket is the current one.
import type { DashboardPlatform } from '../../platform/dashboard-platform';
import { backendOrigin } from '../../platform/api';
import { socketUrl } from '../../platform/socket-url';
import { decodeMulawBytes, MULAW_RATE } from './mulaw';
import {
	desktopListenUrl,
	listenPath,
	MAX_BUFFERED_BYTES,
	readLiveFrame,
	scheduleFrame,
	uplinkText,
	type LiveTrack
} from './live-frames';
import workletUrl from './phone-microphone.worklet?url&no-inline';

export const LISTEN_TEXT = {
	connecting: 'Connecting to live audio…',
	listening: 'Listening live',
	joined: 'In-app call connected',
	noAudio: 'Live audio is unavailable. Try again if the call is still connected.',
	ended: 'Call ended.',
	disconnected: 'Live audio disconnected.',
	unavailable: 'Live audio is unavailable.',
	joinFailed: 'Could not connect the microphone or live call.'
} as const;

export const FIRST_AUDIO_MS = 25_000;
export const PHONE_MICROPHONE = 'tolvaris-phone-microphone';
export const PHONE_MICROPHONE_URL: string = workletUrl;

export type ListenMode = 'none' | 'listen' | 'join';

type ListenPlatform = Pick<DashboardPlatform, 'variant' | 'request'>;

class SetupFailed extends Error {}

function stopTracks(stream: MediaStream | null): void {
	for (const track of stream?.getTracks() ?? []) track.stop();
}

export class LiveListener {
	mode = $state<ListenMode>('none');
	status = $state('');

	readonly #platform: ListenPlatform;
	#starts = 0;
	#context: AudioContext | null = null;
	#socket: WebSocket | null = null;
	#stream: MediaStream | null = null;
	#node: AudioWorkletNode | null = null;
	#timer: ReturnType<typeof setTimeout> | null = null;
	#audioArrived = false;
	#next: Record<LiveTrack, number> = { inbound: 0, outbound: 0 };

	constructor(platform: ListenPlatform) {
		this.#platform = platform;
	}

	async start(callId: string, join: boolean): Promise<void> {
		const start = ++this.#starts;
		const current = () => start === this.#starts;
		this.mode = join ? 'join' : 'listen';
		this.status = LISTEN_TEXT.connecting;
		this.#audioArrived = false;
		this.#next = { inbound: 0, outbound: 0 };
		try {
			const context = new AudioContext();
			this.#context = context;
			await context.resume();
			if (!current()) return;

			let stream: MediaStream | null = null;
			if (join) {
				stream = await navigator.mediaDevices.getUserMedia({
					audio: { echoCancellation: true, noiseSuppression: true, autoGainControl: true }
				});
				if (!current()) return stopTracks(stream);
				this.#stream = stream;
				await context.audioWorklet.addModule(PHONE_MICROPHONE_URL);
				if (!current()) return;
			}

			const url = await this.#socketUrl(callId, join);
			if (!current()) return;
			const socket = new WebSocket(url);
			this.#socket = socket;
			socket.onmessage = (event) => this.#onFrame(socket, context, join, event.data);
			socket.onclose = (event) => {
				if (socket !== this.#socket) return;
				this.stop(event.code === 1000 && event.reason === 'Call ended' ? LISTEN_TEXT.ended : LISTEN_TEXT.disconnected);
			};
			socket.onerror = () => {
				if (socket === this.#socket) this.stop(LISTEN_TEXT.unavailable);
			};

			if (stream) {
				const node = new AudioWorkletNode(context, PHONE_MICROPHONE, { numberOfInputs: 1, numberOfOutputs: 0 });
				this.#node = node;
				context.createMediaStreamSource(stream).connect(node);
				node.port.onmessage = (event: MessageEvent<Uint8Array>) => {
					// Nothing goes up before the call is heard, nor while the network is behind.
					if (!this.#audioArrived || socket !== this.#socket || socket.readyState !== WebSocket.OPEN) return;
					if (socket.bufferedAmount >= MAX_BUFFERED_BYTES) return;
					socket.send(uplinkText(event.data));
				};
			}

			this.#timer = setTimeout(() => {
				if (current()) this.stop(LISTEN_TEXT.noAudio);
			}, FIRST_AUDIO_MS);
		} catch {
			if (current()) this.stop(join ? LISTEN_TEXT.joinFailed : LISTEN_TEXT.unavailable);
		}
	}

	/** Ends listening or the in-app call; `text` says why (empty when the user ended it). */
	stop(text = ''): void {
		this.#starts += 1;
		const socket = this.#socket;
		this.#socket = null;
		socket?.close();
		const context = this.#context;
		this.#context = null;
		try {
			context?.close().catch(() => {});
		} catch {
			// Already closed.
		}
		if (this.#timer !== null) clearTimeout(this.#timer);
		this.#timer = null;
		if (this.#node) {
			this.#node.port.onmessage = null;
			this.#node.port.close();
			this.#node.disconnect();
			this.#node = null;
		}
		stopTracks(this.#stream);
		this.#stream = null;
		this.#audioArrived = false;
		this.mode = 'none';
		this.status = text;
	}

	async #socketUrl(callId: string, join: boolean): Promise<URL> {
		const path = listenPath(callId, join);
		let url: URL | null;
		if (this.#platform.variant === 'web') {
			url = socketUrl(path, globalThis.location.href);
		} else {
			const response = await this.#platform.request(path, { method: 'POST' });
			if (!response.ok) throw new SetupFailed();
			const answer: unknown = await response.json().catch(() => null);
			url = desktopListenUrl(answer, response.url, backendOrigin);
		}
		if (!url) throw new SetupFailed();
		return url;
	}

	#onFrame(socket: WebSocket, context: AudioContext, join: boolean, data: unknown): void {
		if (socket !== this.#socket) return;
		const frame = readLiveFrame(data);
		if (!frame) return;
		const buffer = context.createBuffer(1, frame.bytes.length, MULAW_RATE);
		buffer.copyToChannel(decodeMulawBytes(frame.bytes), 0);
		if (this.#timer !== null) clearTimeout(this.#timer);
		this.#timer = null;
		this.#audioArrived = true;
		this.status = join ? LISTEN_TEXT.joined : LISTEN_TEXT.listening;
		// Joined, the owner hears only the other party, not the agent's side they replace.
		if (join && frame.track === 'outbound') return;
		const slot = scheduleFrame(context.currentTime, this.#next[frame.track], buffer.duration);
		if (!slot) return;
		this.#next[frame.track] = slot.next;
		const source = context.createBufferSource();
		source.buffer = buffer;
		source.connect(context.destination);
		source.start(slot.start);
	}
}
