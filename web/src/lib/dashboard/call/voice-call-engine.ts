// One in-app voice call with an agent. The engine opens the microphone, asks the backend
// for a ticket and runs the transport the backend chose: the managed one, where the
// service does recognition, reply and voice, or the speech pipeline, where the engine
// streams the microphone to a recognition socket and speaks each streamed reply sentence
// by sentence. It reports through `update` and `fail` and draws nothing itself.
//
// Overlap is controlled by abort signals: `lifetime` covers the whole call and every reply
// turn has a controller of its own, so the late results of a cancelled step are dropped.
import type { FetchFunction } from '$lib/data/repository';
import { socketUrl } from '$lib/platform/socket-url';
import { failureText, refusalMessage } from '../failure';
import { MANAGED_CONNECTION_FAILED, openManagedCall } from './managed-call';
import { firstSentenceEnd, INVALID_REPLY_STREAM, ReplyStreamReader } from './reply-stream';
import { startSpeechPipeline } from './speech-pipeline';
import { isLongTool, splitSpeechText } from './speech-text';
import type { CallSimulation, CallTurn, CallUpdate, VoiceCallTicket } from './types';

export const CALL_TEXT = {
	noMicrophone: 'Voice calls need a browser with microphone support.',
	refused: 'The call could not connect. Please retry.',
	startFailed: 'The call failed.',
	noResponse: 'The assistant returned no response.',
	invalidStream: INVALID_REPLY_STREAM,
	replyFailed: 'The assistant could not respond.',
	playbackFailed: 'Audio playback failed. Please retry.'
} as const;

/** Turns sent with each reply request, the newest kept. */
export const MAX_REPLY_TURNS = 40;

const MANAGED_TRANSPORT = 'telnyx-webrtc';

export type CallRequestBody =
	| { action: 'connect' }
	| { action: 'reply'; events: true; messages: CallTurn[] }
	| { action: 'speak'; text: string }
	| { action: 'background'; track: string }
	| { action: 'typing' };

function readTicket(value: unknown): VoiceCallTicket | null {
	if (typeof value !== 'object' || value === null) return null;
	const answer = value as Record<string, unknown>;
	if (typeof answer.ticket !== 'string' || answer.ticket === '') return null;
	return {
		ticket: answer.ticket,
		backgroundAudio: typeof answer.backgroundAudio === 'string' ? answer.backgroundAudio : '',
		typingSounds: answer.typingSounds === true,
		transport: typeof answer.transport === 'string' ? answer.transport : ''
	};
}

function stopTracks(stream: MediaStream): void {
	for (const track of stream.getTracks()) track.stop();
}

/** Empties an audio element's source so it lets go of its media. */
function emptyAudio(audio: HTMLAudioElement): void {
	audio.onended = null;
	audio.onerror = null;
	audio.pause();
	audio.removeAttribute('src');
}

export class VoiceCallEngine {
	request: FetchFunction;
	agentId: string;
	update: CallUpdate;
	fail: (message: string) => void;
	simulation: CallSimulation | undefined;

	lifetime = new AbortController();
	longTasks = 0;
	history: CallTurn[] = [];
	pending = '';
	muted = false;
	closed = false;
	stream: MediaStream | null = null;
	socket: WebSocket | null = null;
	recorder: MediaRecorder | null = null;
	keepAlive: ReturnType<typeof setInterval> | null = null;
	cancelManagedReply: (() => void) | null = null;
	turn: AbortController | null = null;
	audio: HTMLAudioElement | null = null;
	releaseAudio: (() => void) | null = null;
	backgroundAudio: HTMLAudioElement | null = null;
	releaseBackground: (() => void) | null = null;
	typingAudio: HTMLAudioElement | null = null;
	releaseTyping: (() => void) | null = null;

	constructor(
		request: FetchFunction,
		agentId: string,
		update: CallUpdate,
		fail: (message: string) => void,
		simulation?: CallSimulation | null
	) {
		this.request = request;
		this.agentId = agentId;
		this.update = update;
		this.fail = fail;
		this.simulation = simulation ?? undefined;
	}

	async start(): Promise<void> {
		try {
			const devices = globalThis.navigator?.mediaDevices;
			if (typeof devices?.getUserMedia !== 'function') throw new Error(CALL_TEXT.noMicrophone);
			const stream = await devices.getUserMedia({
				audio: { echoCancellation: true, noiseSuppression: true, autoGainControl: true }
			});
			if (this.closed) {
				stopTracks(stream);
				return;
			}
			this.stream = stream;
			this.syncMicrophone();

			const response = await this.post({ action: 'connect' });
			const ticket = readTicket(await response.json().catch(() => null));
			if (this.closed) return;
			if (!ticket) throw new Error(CALL_TEXT.refused);
			const base = response.url || globalThis.location.href;
			if (ticket.transport === MANAGED_TRANSPORT) this.#startManaged(ticket, base, stream);
			else await startSpeechPipeline(this, ticket, base);
		} catch (error) {
			if (!this.closed) this.failure(failureText(error, CALL_TEXT.startFailed));
		}
	}

	#startManaged(ticket: VoiceCallTicket, base: string, stream: MediaStream): void {
		// No peer connection in this browser: the call cannot be set up, and the pipeline is
		// not what the backend chose, so nothing falls back to it.
		if (typeof globalThis.RTCPeerConnection !== 'function') throw new Error(MANAGED_CONNECTION_FAILED);
		const url = socketUrl('/api/managed-call', base, { ticket: ticket.ticket });
		if (!url) throw new Error(MANAGED_CONNECTION_FAILED);
		if (ticket.typingSounds) void this.loadTyping();
		let connected = false;
		this.cancelManagedReply = openManagedCall(
			url,
			stream,
			(state, text) => {
				if (this.closed) return;
				if (state === 'ended') {
					this.stop();
					return;
				}
				if (state === 'listening' && !connected) {
					connected = true;
					if (ticket.backgroundAudio) void this.startBackground(ticket.backgroundAudio);
				}
				this.update(state, text);
			},
			(message) => this.failure(message),
			this.lifetime.signal,
			ticket.typingSounds
				? (active) => {
						if (this.closed) return;
						this.longTasks = active ? 1 : 0;
						if (active) this.#playTyping(false);
						else this.#pauseTyping();
					}
				: undefined
		);
	}

	mute(flag: boolean): void {
		this.muted = flag;
		this.pending = '';
		this.syncMicrophone();
	}

	/** The microphone is live only while unmuted, between turns and during the call. */
	syncMicrophone(): void {
		const enabled = !this.muted && this.turn === null && !this.closed;
		for (const track of this.stream?.getAudioTracks() ?? []) track.enabled = enabled;
	}

	/** Cancels what the agent is saying now; the caption stays. */
	interrupt(): void {
		this.cancelManagedReply?.();
		this.longTasks = 0;
		this.turn?.abort();
		this.turn = null;
		this.pending = '';
		this.syncMicrophone();
		this.#pauseTyping();
		this.releaseAudio?.();
		if (!this.closed) this.update('listening');
	}

	/** One conversational turn over the speech pipeline: the caller's words, the agent's spoken reply. */
	async reply(text: string): Promise<void> {
		if (this.closed) return;
		this.interrupt();
		const turn = new AbortController();
		this.turn = turn;
		this.syncMicrophone();
		const signal = AbortSignal.any([turn.signal, this.lifetime.signal]);
		const live = () => !signal.aborted;

		this.history.push({ role: 'user', content: text });
		this.update('thinking', text);
		const messages = this.history.filter((entry) => entry.content !== '').slice(-MAX_REPLY_TURNS);
		const entry: CallTurn = { role: 'assistant', content: '' };
		this.history.push(entry);

		let replyText = '';
		// Pieces are links of one chain: each is requested only once the one before has played.
		let speech: Promise<void> = Promise.resolve();
		const speechState: { failure: { error: unknown } | null } = { failure: null };
		const queueSpeech = (part: string) => {
			for (const piece of splitSpeechText(part)) {
				speech = speech.then(async () => {
					if (!live() || speechState.failure) return;
					try {
						const response = await this.post({ action: 'speak', text: piece }, signal);
						const audio = await response.blob();
						if (!live()) return;
						this.#pauseTyping();
						this.update('speaking', replyText);
						await this.play(audio, signal);
					} catch (error) {
						speechState.failure ??= { error };
					}
				});
			}
		};

		try {
			const response = await this.post({ action: 'reply', events: true, messages }, signal);
			if (!response.body) throw new Error(CALL_TEXT.noResponse);
			const eventStream = (response.headers.get('Content-Type') ?? '').includes('text/event-stream');
			const reader = response.body.getReader();
			const replyEvents = new ReplyStreamReader(eventStream);
			let firstEnd = -1;
			for (;;) {
				const { done, value } = await reader.read();
				if (!live()) return;
				for (const event of replyEvents.push(done ? undefined : value)) {
					if (event.type === 'end') {
						if (!this.simulation) continue;
						void reader.cancel().catch(() => {});
						this.stop();
						return;
					}
					if (event.type === 'text') {
						replyText += event.text;
					} else if (!isLongTool(event.name)) {
						// Quick tools keep the caller waiting too little for the typing sound.
					} else if (event.type === 'tool') {
						this.longTasks += 1;
						this.#playTyping(true);
					} else {
						this.longTasks = Math.max(0, this.longTasks - 1);
						if (this.longTasks === 0) this.#pauseTyping();
					}
				}
				entry.content = replyText;
				if (firstEnd === -1 && replyText !== '') {
					this.update('thinking', replyText);
					const end = eventStream ? firstSentenceEnd(replyText) : -1;
					if (end !== -1) {
						firstEnd = end;
						queueSpeech(replyText.slice(0, end));
					}
				}
				if (done) break;
			}
			this.#pauseTyping();
			queueSpeech(firstEnd === -1 ? replyText : replyText.slice(firstEnd));
			await speech;
			if (speechState.failure) throw speechState.failure.error;
			if (live()) this.update('listening', '');
		} catch (error) {
			if (live()) this.failure(failureText(error, CALL_TEXT.replyFailed));
		} finally {
			if (this.turn === turn) {
				this.#pauseTyping();
				this.longTasks = 0;
				this.turn = null;
				this.syncMicrophone();
			}
		}
	}

	/** Plays one audio blob; resolves when it ends or the signal aborts. */
	play(blob: Blob, signal: AbortSignal): Promise<void> {
		if (signal.aborted) return Promise.resolve();
		return new Promise<void>((resolve, reject) => {
			const url = URL.createObjectURL(blob);
			const audio = new Audio(url);
			this.audio = audio;
			let released = false;
			const release = () => {
				if (released) return;
				released = true;
				emptyAudio(audio);
				URL.revokeObjectURL(url);
				signal.removeEventListener('abort', finish);
				if (this.audio === audio) {
					this.audio = null;
					this.releaseAudio = null;
				}
			};
			const finish = () => {
				release();
				resolve();
			};
			this.releaseAudio = finish;
			signal.addEventListener('abort', finish, { once: true });
			audio.onended = finish;
			audio.onerror = () => {
				release();
				reject(new Error(CALL_TEXT.playbackFailed));
			};
			audio.play().catch((error: unknown) => {
				if (released) return;
				release();
				reject(error);
			});
		});
	}

	startBackground(track: string): Promise<void> {
		return this.#loadLoop('background', { action: 'background', track });
	}

	loadTyping(): Promise<void> {
		return this.#loadLoop('typing', { action: 'typing' });
	}

	/** Fetches a looping sound and holds it for the call; its failures are silent. */
	async #loadLoop(kind: 'background' | 'typing', body: CallRequestBody): Promise<void> {
		let release: (() => void) | null = null;
		try {
			const response = await this.post(body);
			const blob = await response.blob();
			if (this.closed || this.lifetime.signal.aborted) return;
			const url = URL.createObjectURL(blob);
			const audio = new Audio(url);
			audio.loop = true;
			const signal = this.lifetime.signal;
			const done = () => {
				emptyAudio(audio);
				URL.revokeObjectURL(url);
				signal.removeEventListener('abort', done);
				if (kind === 'background' && this.backgroundAudio === audio) {
					this.backgroundAudio = null;
					this.releaseBackground = null;
				} else if (kind === 'typing' && this.typingAudio === audio) {
					this.typingAudio = null;
					this.releaseTyping = null;
				}
			};
			release = done;
			if (kind === 'background') {
				this.backgroundAudio = audio;
				this.releaseBackground = done;
			} else {
				this.typingAudio = audio;
				this.releaseTyping = done;
			}
			signal.addEventListener('abort', done, { once: true });
			if (kind === 'background' || this.longTasks > 0) await audio.play();
		} catch {
			release?.();
		}
	}

	#playTyping(fromStart: boolean): void {
		const audio = this.typingAudio;
		if (!audio) return;
		if (fromStart) audio.currentTime = 0;
		audio.play().catch(() => {});
	}

	#pauseTyping(): void {
		this.typingAudio?.pause();
	}

	/** Ends the call, then reports the message; nothing is reported once the call has stopped. */
	failure(message: string): void {
		if (this.closed) return;
		this.stop();
		this.fail(message);
	}

	/** Ends the call and releases everything it holds. */
	stop(): void {
		if (this.closed) return;
		this.closed = true;
		this.lifetime.abort();
		this.releaseBackground?.();
		this.releaseTyping?.();
		this.interrupt();
		if (this.keepAlive !== null) clearInterval(this.keepAlive);
		this.keepAlive = null;
		if (this.recorder?.state === 'recording') this.recorder.stop();
		if (this.stream) stopTracks(this.stream);
		if (this.socket) {
			this.socket.onopen = this.socket.onmessage = this.socket.onerror = this.socket.onclose = null;
			this.socket.close();
		}
		this.update('ended');
	}

	/** The one request of a call: `POST /app/call`; a refusal throws its message or the fallback. */
	async post(body: CallRequestBody, signal: AbortSignal = this.lifetime.signal): Promise<Response> {
		const withSimulation = this.simulation && (body.action === 'connect' || body.action === 'reply');
		const response = await this.request('/app/call', {
			method: 'POST',
			headers: { 'Content-Type': 'application/json' },
			body: JSON.stringify({ ...body, agentId: this.agentId, ...(withSimulation && { simulation: this.simulation }) }),
			signal
		});
		if (!response.ok) throw new Error(await refusalMessage(response, CALL_TEXT.refused));
		return response;
	}
}
