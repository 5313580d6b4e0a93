// The speech pipeline of a call: the microphone is recorded in 100 ms chunks and streamed to
// the backend's recognition socket; a finished utterance becomes a reply turn of the engine.
// It is half duplex: while the agent answers, the microphone is off and results are dropped.
import { socketUrl } from '$lib/platform/socket-url';
import type { VoiceCallTicket } from './types';
import type { VoiceCallEngine } from './voice-call-engine';

export const PIPELINE_TEXT = {
	noRecorder: 'Voice calls need a browser with microphone recording support.',
	openTimedOut: 'Speech recognition timed out. Please retry.',
	couldNotConnect: 'Speech recognition could not connect.',
	closedBeforeOpen: 'Speech recognition disconnected.',
	recognitionFailed: 'Speech recognition failed. Please start a new call.',
	disconnected: 'Speech recognition disconnected. Please start a new call.',
	connectionLost: 'Speech recognition lost its connection.',
	recordingFailed: 'Microphone recording failed. Please retry.'
} as const;

/** The opening turn of a simulated call, so the agent playing the other party speaks first. */
export const CONNECTED_TURN = '[Call connected]';

export const RECORDER_FORMATS = ['audio/webm;codecs=opus', 'audio/mp4'] as const;
export const CHUNK_MS = 100;
export const OPEN_TIMEOUT_MS = 10_000;
export const KEEP_ALIVE_MS = 5_000;
export const KEEP_ALIVE_FRAME = JSON.stringify({ type: 'KeepAlive' });

const SOCKET_OPEN = 1;

/** The first format the recorder supports, else none (the recorder's default). */
export function recorderFormat(Recorder: Pick<typeof MediaRecorder, 'isTypeSupported'>): string | undefined {
	return RECORDER_FORMATS.find((format) => {
		try {
			return Recorder.isTypeSupported(format);
		} catch {
			return false;
		}
	});
}

/** Waits for the socket to open, at most `timeoutMs`; an error or a close first fails. */
function opened(socket: WebSocket, timeoutMs: number): Promise<void> {
	return new Promise((resolve, reject) => {
		const settle = (error?: string) => {
			clearTimeout(timer);
			socket.onopen = socket.onerror = socket.onclose = null;
			if (error) reject(new Error(error));
			else resolve();
		};
		const timer = setTimeout(() => {
			settle(PIPELINE_TEXT.openTimedOut);
			socket.close();
		}, timeoutMs);
		socket.onopen = () => settle();
		socket.onerror = () => settle(PIPELINE_TEXT.couldNotConnect);
		socket.onclose = () => settle(PIPELINE_TEXT.closedBeforeOpen);
	});
}

function joinWords(...parts: string[]): string {
	return parts.filter((part) => part !== '').join(' ');
}

/** Runs the pipeline once the connect answer named it; failures throw for the engine's start. */
export async function startSpeechPipeline(engine: VoiceCallEngine, ticket: VoiceCallTicket, base: string): Promise<void> {
	const Recorder = globalThis.MediaRecorder;
	if (typeof Recorder !== 'function') throw new Error(PIPELINE_TEXT.noRecorder);
	if (ticket.backgroundAudio) void engine.startBackground(ticket.backgroundAudio);
	if (ticket.typingSounds) void engine.loadTyping();

	const url = socketUrl('/api/call-listen', base, { ticket: ticket.ticket });
	if (!url) throw new Error(PIPELINE_TEXT.couldNotConnect);
	let socket: WebSocket;
	try {
		socket = new WebSocket(url);
	} catch {
		throw new Error(PIPELINE_TEXT.couldNotConnect);
	}
	engine.socket = socket;
	await opened(socket, OPEN_TIMEOUT_MS);
	if (engine.closed) return;

	socket.onclose = () => engine.failure(PIPELINE_TEXT.disconnected);
	socket.onerror = () => engine.failure(PIPELINE_TEXT.connectionLost);
	socket.onmessage = (event: MessageEvent) => handleRecognition(engine, event.data);

	const format = recorderFormat(Recorder);
	let recorder: MediaRecorder;
	try {
		recorder = new Recorder(engine.stream!, format ? { mimeType: format } : undefined);
	} catch {
		// A recorder that cannot be made for this stream records nothing: the same as none.
		throw new Error(PIPELINE_TEXT.noRecorder);
	}
	engine.recorder = recorder;
	recorder.ondataavailable = (event: BlobEvent) => {
		if (event.data && event.data.size > 0 && socket.readyState === SOCKET_OPEN) socket.send(event.data);
	};
	recorder.onerror = () => engine.failure(PIPELINE_TEXT.recordingFailed);
	try {
		recorder.start(CHUNK_MS);
	} catch {
		throw new Error(PIPELINE_TEXT.recordingFailed);
	}

	engine.keepAlive = setInterval(() => {
		if (socket.readyState === SOCKET_OPEN) socket.send(KEEP_ALIVE_FRAME);
	}, KEEP_ALIVE_MS);
	engine.update('listening', '');
	if (engine.simulation) void engine.reply(CONNECTED_TURN);
}

interface RecognitionMessage {
	type?: unknown;
	channel?: { alternatives?: unknown };
	is_final?: unknown;
	speech_final?: unknown;
}

/** One message of the recognition socket. */
export function handleRecognition(engine: VoiceCallEngine, data: unknown): void {
	if (engine.closed || typeof data !== 'string') return;
	let message: RecognitionMessage;
	try {
		message = JSON.parse(data);
	} catch {
		return; // not JSON: skipped
	}
	if (typeof message !== 'object' || message === null) return;
	if (message.type === 'Error') {
		engine.failure(PIPELINE_TEXT.recognitionFailed);
		return;
	}
	// Half duplex: what is heard while muted or while the agent answers is dropped.
	if (engine.muted || engine.turn) return;
	const alternatives = message.channel?.alternatives;
	const first: unknown = Array.isArray(alternatives) ? alternatives[0] : undefined;
	const said = (first as { transcript?: unknown } | undefined)?.transcript;
	const transcript = typeof said === 'string' ? said.trim() : '';
	if (transcript !== '') {
		engine.update('listening', joinWords(engine.pending, transcript));
		if (message.is_final === true) engine.pending = joinWords(engine.pending, transcript);
	}
	if ((message.speech_final === true || message.type === 'UtteranceEnd') && engine.pending !== '') {
		const utterance = engine.pending;
		engine.pending = '';
		void engine.reply(utterance);
	}
}
