// The managed transport: one WebRTC audio connection negotiated over the backend's
// signalling socket, with recognition, reply and voice on the service side. The page sends
// the microphone, plays the remote audio, and turns the service's events into call states
// and captions. Candidates are gathered in full before the offer goes out (no trickling).
import { isLongTool } from './speech-text';
import type { VoiceCallState } from './types';

export const MANAGED_TEXT = {
	timedOut: 'The call connection timed out.',
	audioRefused: 'Call audio could not play.',
	lost: 'The call lost its audio connection.',
	noRelay: 'The call could not reach the Telnyx audio relay.',
	failed: 'The call connection failed.',
	fatal: 'Telnyx could not continue the call.'
} as const;

export const MANAGED_CONNECTION_FAILED = MANAGED_TEXT.failed;
export const MANAGED_CONNECT_MS = 25_000;
export const MAX_MANAGED_CAPTION = 4000;

const RELAY_CANDIDATE = /^a=candidate:.* typ relay\b/m;
const SOURCE_TOOLS = new Set(['listSources', 'searchSource', 'readSource']);

/** Tools of this transport during which the typing loop plays. */
export function isManagedLongTool(name: string): boolean {
	return isLongTool(name) || SOURCE_TOOLS.has(name);
}

type Message = Record<string, unknown>;

function field(value: unknown, name: string): unknown {
	return typeof value === 'object' && value !== null ? (value as Message)[name] : undefined;
}

class HandlingFailed extends Error {}

/**
 * Opens a managed call on the signalling `url` with the microphone `stream`. States and
 * captions go to `onstate`, a failure (at most once) to `onfailure`, and `onlongtool`
 * hears when long tools start and stop. Answers the function that cancels the reply in
 * progress.
 */
export function openManagedCall(
	url: URL,
	stream: MediaStream,
	onstate: (state: VoiceCallState, text?: string) => void,
	onfailure: (message: string) => void,
	signal: AbortSignal,
	onlongtool?: (active: boolean) => void
): () => void {
	let finished = false;
	let peer: RTCPeerConnection | null = null;
	let caption = '';
	let responseId: string | undefined;
	const tools = new Set<string>();
	const waiting = new Set<() => void>();

	const socket = new WebSocket(url);
	const audio = new Audio();
	const timer = setTimeout(() => fail(MANAGED_TEXT.timedOut), MANAGED_CONNECT_MS);

	function clearTools(): void {
		if (tools.size === 0) return;
		tools.clear();
		onlongtool?.(false);
	}

	function teardown(): void {
		if (finished) return;
		finished = true;
		clearTimeout(timer);
		clearTools();
		peer?.close();
		peer = null;
		socket.close();
		audio.pause();
		audio.srcObject = null;
		signal.removeEventListener('abort', teardown);
		for (const wake of waiting) wake();
	}

	function fail(message: string): void {
		if (finished) return;
		teardown();
		onfailure(message);
	}

	function send(message: Message): void {
		if (!finished && socket.readyState === WebSocket.OPEN) socket.send(JSON.stringify(message));
	}

	/** Resolves once gathering is complete, the call's signal aborts or the call finishes. */
	function gathered(connection: RTCPeerConnection): Promise<void> {
		return new Promise((resolve) => {
			const done = () => {
				connection.removeEventListener('icegatheringstatechange', check);
				signal.removeEventListener('abort', done);
				waiting.delete(done);
				resolve();
			};
			const check = () => {
				if (connection.iceGatheringState === 'complete') done();
			};
			if (finished || signal.aborted || connection.iceGatheringState === 'complete') return resolve();
			connection.addEventListener('icegatheringstatechange', check);
			signal.addEventListener('abort', done);
			waiting.add(done);
		});
	}

	async function negotiate(servers: RTCIceServer[], policy: RTCIceTransportPolicy): Promise<void> {
		for (let attempt = 0; ; attempt++) {
			const connection = new RTCPeerConnection({ iceServers: servers, iceTransportPolicy: policy });
			peer = connection;
			connection.ontrack = (event) => {
				if (finished || peer !== connection) return;
				audio.srcObject = event.streams[0] ?? new MediaStream([event.track]);
				audio.play().catch(() => fail(MANAGED_TEXT.audioRefused));
			};
			const onconnection = () => {
				if (finished || peer !== connection) return;
				if (connection.connectionState === 'connected') {
					clearTimeout(timer);
					onstate('listening');
				} else if (connection.connectionState === 'failed') {
					fail(MANAGED_TEXT.lost);
				}
			};
			connection.addEventListener('connectionstatechange', onconnection);
			for (const track of stream.getAudioTracks()) connection.addTrack(track, stream);
			await connection.setLocalDescription(await connection.createOffer());
			await gathered(connection);
			if (finished) return;
			const sdp = connection.localDescription?.sdp;
			if (!sdp) throw new HandlingFailed('no local description');
			if (policy === 'relay' && !RELAY_CANDIDATE.test(sdp)) {
				if (attempt === 0) {
					// No relay reached: one more try on a fresh connection.
					connection.removeEventListener('connectionstatechange', onconnection);
					connection.close();
					continue;
				}
				fail(MANAGED_TEXT.noRelay);
				return;
			}
			send({ type: 'webrtc.offer', sdp });
			return;
		}
	}

	async function handle(data: unknown): Promise<void> {
		if (finished) return;
		if (typeof data !== 'string') throw new HandlingFailed('not a text frame');
		const message: unknown = JSON.parse(data);
		if (typeof message !== 'object' || message === null) return;
		const m = message as Message;
		switch (m.type) {
			case 'webrtc.config': {
				const servers = m.ice_servers;
				const policy = m.ice_transport_policy;
				if (peer || !Array.isArray(servers) || (policy !== 'relay' && policy !== 'all')) return;
				return negotiate(servers as RTCIceServer[], policy);
			}
			case 'webrtc.answer': {
				if (!peer || typeof m.sdp !== 'string') throw new HandlingFailed('bad answer');
				await peer.setRemoteDescription({ type: 'answer', sdp: m.sdp });
				return;
			}
			case 'conversation.item.input_audio_transcription.completed':
				if (typeof m.transcript === 'string') onstate('thinking', m.transcript);
				return;
			case 'response.created': {
				const id = field(m.response, 'id');
				if (typeof id !== 'string') return;
				caption = '';
				responseId = id;
				onstate('thinking');
				return;
			}
			case 'response.output_audio_transcript.delta': {
				const id = m.response_id;
				if (typeof m.delta !== 'string' || (id !== undefined && typeof id !== 'string')) return;
				if (responseId !== undefined && id !== responseId) return;
				caption = (caption + m.delta).slice(0, MAX_MANAGED_CAPTION);
				onstate('speaking', caption);
				return;
			}
			case 'input_audio_buffer.speech_started':
				onstate('listening', '');
				return;
			case 'response.audio_transcript.done':
			case 'response.output_audio_transcript.done':
				if (typeof m.transcript !== 'string') return;
				caption = m.transcript;
				onstate('speaking', caption);
				return;
			case 'response.tool_call.started': {
				const id = field(m.tool_call, 'id');
				const name = field(m.tool_call, 'name');
				if (!onlongtool || typeof id !== 'string' || typeof name !== 'string' || !isManagedLongTool(name)) return;
				const idle = tools.size === 0;
				tools.add(id);
				if (idle) onlongtool(true);
				return;
			}
			case 'response.tool_call.completed': {
				const id = field(m.tool_call, 'id');
				if (typeof id === 'string' && tools.delete(id) && tools.size === 0) onlongtool?.(false);
				return;
			}
			case 'response.done': {
				const id = field(m.response, 'id');
				if (id !== undefined && typeof id !== 'string') return;
				if (responseId !== undefined && id !== responseId) return;
				responseId = undefined;
				onstate('listening');
				return;
			}
			case 'error':
				if (field(m.error, 'fatal') !== false) fail(MANAGED_TEXT.fatal);
				return;
		}
	}

	socket.onmessage = (event) => {
		// Each message in a step of its own: a configuration still gathering does not hold up
		// the messages after it.
		void handle(event.data).catch(() => fail(MANAGED_TEXT.failed));
	};
	socket.onerror = () => fail(MANAGED_TEXT.failed);
	socket.onclose = () => {
		teardown();
		if (!signal.aborted) onstate('ended');
	};
	signal.addEventListener('abort', teardown);
	if (signal.aborted) teardown();

	return () => {
		clearTools();
		if (!finished && socket.readyState === WebSocket.OPEN) socket.send(JSON.stringify({ type: 'response.cancel' }));
	};
}
