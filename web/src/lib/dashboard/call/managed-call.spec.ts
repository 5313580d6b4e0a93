// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { FakeAudio, FakeSocket, fakeMicrophone } from '../testing/fake-call';
import { MANAGED_CONNECT_MS, MANAGED_TEXT, openManagedCall } from './managed-call';
import type { VoiceCallState } from './types';

class FakePeer extends EventTarget {
	static instances: FakePeer[] = [];
	connectionState = 'new';
	iceGatheringState = 'new';
	localDescription: { type: string; sdp: string } | null = null;
	remote: RTCSessionDescriptionInit[] = [];
	tracks: MediaStreamTrack[] = [];
	closed = false;
	ontrack: ((event: { track: unknown; streams: unknown[] }) => void) | null = null;

	constructor(readonly config: RTCConfiguration) {
		super();
		FakePeer.instances.push(this);
	}

	static get last(): FakePeer {
		return FakePeer.instances.at(-1)!;
	}

	addTrack(track: MediaStreamTrack): void {
		this.tracks.push(track);
	}
	async createOffer() {
		return { type: 'offer', sdp: 'v=0\r\nm=audio 9 UDP/TLS/RTP/SAVPF 0\r\n' };
	}
	async setLocalDescription(description: { type: string; sdp: string }) {
		this.localDescription = description;
		this.iceGatheringState = 'gathering';
	}
	async setRemoteDescription(description: RTCSessionDescriptionInit) {
		this.remote.push(description);
	}
	close(): void {
		this.closed = true;
	}

	// What the network does:
	gather(candidates = 'a=candidate:1 1 udp 2122260223 127.0.0.1 50000 typ host\r\n'): void {
		this.localDescription = { type: 'offer', sdp: `v=0\r\nm=audio 9 UDP/TLS/RTP/SAVPF 0\r\n${candidates}` };
		this.iceGatheringState = 'complete';
		this.dispatchEvent(new Event('icegatheringstatechange'));
	}
	state(state: string): void {
		this.connectionState = state;
		this.dispatchEvent(new Event('connectionstatechange'));
	}
}

class FakeStream {
	constructor(readonly tracks: unknown[]) {}
}

let microphone: ReturnType<typeof fakeMicrophone>;
beforeEach(() => {
	FakePeer.instances = [];
	FakeSocket.instances = [];
	FakeAudio.instances = [];
	FakeAudio.refusal = null;
	microphone = fakeMicrophone();
	vi.stubGlobal('RTCPeerConnection', FakePeer);
	vi.stubGlobal('WebSocket', FakeSocket);
	vi.stubGlobal('Audio', FakeAudio);
	vi.stubGlobal('MediaStream', FakeStream);
});
afterEach(() => {
	vi.useRealTimers();
	vi.unstubAllGlobals();
});

const settle = () => new Promise((resolve) => setImmediate(resolve));
const config = (policy = 'all', servers: unknown[] = []) => ({ type: 'webrtc.config', ice_servers: servers, ice_transport_policy: policy });

function open(withLongTools = true) {
	const states: [VoiceCallState, string | undefined][] = [];
	const failures: string[] = [];
	const longTools: boolean[] = [];
	const lifetime = new AbortController();
	const cancel = openManagedCall(
		new URL('ws://127.0.0.1:8787/api/managed-call?ticket=t'),
		microphone.stream,
		(state, text) => states.push([state, text]),
		(message) => failures.push(message),
		lifetime.signal,
		withLongTools ? (active) => longTools.push(active) : undefined
	);
	const socket = FakeSocket.last;
	const audio = FakeAudio.instances.at(-1)!;
	return { states, failures, longTools, lifetime, cancel, socket, audio };
}

/** A call whose peer connection is set up and connected. */
async function connected(withLongTools = true) {
	const call = open(withLongTools);
	call.socket.open();
	call.socket.receive(config());
	await settle();
	FakePeer.last.gather();
	await settle();
	call.socket.receive({ type: 'webrtc.answer', sdp: 'v=0 answer' });
	await settle();
	FakePeer.last.state('connected');
	return { ...call, peer: FakePeer.last };
}

const isTornDown = (call: { socket: FakeSocket; audio: FakeAudio }, peer = FakePeer.last) =>
	call.socket.closeCalls === 1 && peer.closed && call.audio.paused && call.audio.srcObject === null;

describe('negotiation', () => {
	it('offers every gathered candidate at once, takes the answer and reports listening once connected', async () => {
		vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
		const call = open();
		expect(call.socket.url).toBe('ws://127.0.0.1:8787/api/managed-call?ticket=t');
		call.socket.open();
		const servers = [{ urls: 'turn:turn.example.com:3478', username: 'u', credential: 'c' }];
		call.socket.receive(config('all', servers));
		await settle();
		const peer = FakePeer.last;
		expect(peer.config).toEqual({ iceServers: servers, iceTransportPolicy: 'all' });
		expect(peer.tracks).toEqual([microphone.track]);
		expect(call.socket.texts()).toEqual([]); // still gathering: nothing trickles
		peer.gather();
		await settle();
		expect(call.socket.texts()).toEqual([{ type: 'webrtc.offer', sdp: peer.localDescription!.sdp }]);
		expect(peer.localDescription!.sdp).toContain('typ host');

		call.socket.receive(config()); // a second configuration changes nothing
		call.socket.receive({ type: 'webrtc.answer', sdp: 'v=0 answer' });
		await settle();
		expect(FakePeer.instances).toHaveLength(1);
		expect(peer.remote).toEqual([{ type: 'answer', sdp: 'v=0 answer' }]);

		const remote = new FakeStream([]);
		peer.ontrack?.({ track: {}, streams: [remote] });
		expect(call.audio.srcObject).toBe(remote);
		expect(call.audio.paused).toBe(false);
		peer.ontrack?.({ track: { id: 'lonely' }, streams: [] });
		expect((call.audio.srcObject as FakeStream).tracks).toEqual([{ id: 'lonely' }]);

		expect(call.states).toEqual([]);
		peer.state('connecting');
		peer.state('connected');
		expect(call.states).toEqual([['listening', undefined]]);
		await vi.advanceTimersByTimeAsync(MANAGED_CONNECT_MS * 2);
		expect(call.failures).toEqual([]);
	});

	it('tries once more for a relay, then gives up', async () => {
		const call = open();
		call.socket.open();
		call.socket.receive(config('relay'));
		await settle();
		FakePeer.last.gather(''); // nothing gathered
		await settle();
		expect(FakePeer.instances).toHaveLength(2);
		expect(FakePeer.instances[0].closed).toBe(true);
		FakePeer.instances[0].state('failed'); // the first connection no longer speaks
		expect(call.failures).toEqual([]);
		FakePeer.last.gather('a=candidate:1 1 udp 2122260223 127.0.0.1 50000 typ host\r\n');
		await settle();
		expect(call.failures).toEqual([MANAGED_TEXT.noRelay]);
		expect(call.socket.texts()).toEqual([]);
		expect(isTornDown(call)).toBe(true);
	});

	it('sends the offer when the retry reaches a relay', async () => {
		const call = open();
		call.socket.open();
		call.socket.receive(config('relay'));
		await settle();
		FakePeer.last.gather('');
		await settle();
		FakePeer.last.gather('a=candidate:2 1 udp 41885439 203.0.113.9 3478 typ relay raddr 0.0.0.0 rport 0\r\n');
		await settle();
		expect(call.socket.texts()).toMatchObject([{ type: 'webrtc.offer' }]);
		expect(call.failures).toEqual([]);
	});

	it('stops gathering when the call ends meanwhile', async () => {
		const call = open();
		call.socket.open();
		call.socket.receive(config());
		await settle();
		call.lifetime.abort();
		await settle();
		FakePeer.last.gather();
		await settle();
		expect(call.socket.sent).toEqual([]);
		expect(isTornDown(call)).toBe(true);
		expect(call.failures).toEqual([]);
	});
});

describe('failures', () => {
	const failures: { name: string; act: (call: ReturnType<typeof open>) => void | Promise<void>; text: string }[] = [
		{ name: 'an answer before the configuration', act: (c) => c.socket.receive({ type: 'webrtc.answer', sdp: 'v=0' }), text: MANAGED_TEXT.failed },
		{
			name: 'an answer without an SDP',
			act: async (c) => {
				c.socket.receive(config());
				await settle();
				c.socket.receive({ type: 'webrtc.answer', sdp: 7 });
			},
			text: MANAGED_TEXT.failed
		},
		{ name: 'a frame that is not JSON', act: (c) => c.socket.receive('{"type":'), text: MANAGED_TEXT.failed },
		{ name: 'a binary frame', act: (c) => c.socket.onmessage?.({ data: new Blob(['{}']) }), text: MANAGED_TEXT.failed },
		{ name: 'a socket error', act: (c) => c.socket.error(), text: MANAGED_TEXT.failed },
		{ name: 'a fatal error', act: (c) => c.socket.receive({ type: 'error', error: { fatal: true } }), text: MANAGED_TEXT.fatal },
		{ name: 'an error that does not say', act: (c) => c.socket.receive({ type: 'error', error: { message: 'x' } }), text: MANAGED_TEXT.fatal },
		{ name: 'an error without details', act: (c) => c.socket.receive({ type: 'error' }), text: MANAGED_TEXT.fatal },
		{
			name: 'a lost connection',
			act: async (c) => {
				c.socket.receive(config());
				await settle();
				FakePeer.last.state('failed');
			},
			text: MANAGED_TEXT.lost
		},
		{
			name: 'remote audio that may not play',
			act: async (c) => {
				FakeAudio.refusal = new DOMException('no', 'NotAllowedError');
				c.socket.receive(config());
				await settle();
				FakePeer.last.ontrack?.({ track: {}, streams: [new FakeStream([])] });
			},
			text: MANAGED_TEXT.audioRefused
		}
	];

	it.each(failures)('$name', async ({ act, text }) => {
		const call = open();
		call.socket.open();
		await act(call);
		await settle();
		expect(call.failures).toEqual([text]);
		expect(call.socket.closeCalls).toBe(1);
		expect(call.audio.paused).toBe(true);
		expect(FakePeer.instances.every((peer) => peer.closed)).toBe(true);
		// Reported once, and nothing is handled after it.
		call.socket.receive({ type: 'error', error: { fatal: true } });
		call.socket.receive({ type: 'response.created', response: { id: 'r' } });
		call.cancel();
		await settle();
		expect(call.failures).toEqual([text]);
		expect(call.states).toEqual([]);
		expect(call.socket.sent).toEqual([]);
	});

	it('ignores an error that is not fatal', async () => {
		const call = await connected();
		call.socket.receive({ type: 'error', error: { fatal: false, message: 'rate limited' } });
		await settle();
		expect(call.failures).toEqual([]);
		expect(call.socket.closeCalls).toBe(0);
	});

	it('times out 25 s after opening when the connection never comes', async () => {
		vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
		const call = open();
		call.socket.open();
		call.socket.receive(config());
		await settle();
		FakePeer.last.state('connecting');
		await vi.advanceTimersByTimeAsync(MANAGED_CONNECT_MS - 1);
		expect(call.failures).toEqual([]);
		await vi.advanceTimersByTimeAsync(1);
		expect(call.failures).toEqual([MANAGED_TEXT.timedOut]);
		expect(isTornDown(call)).toBe(true);
	});
});

describe('the conversation', () => {
	it('turns the service events into states and captions', async () => {
		const call = await connected();
		const events: [unknown, [VoiceCallState, string | undefined] | null][] = [
			[{ type: 'conversation.item.input_audio_transcription.completed', transcript: 'Are you open?' }, ['thinking', 'Are you open?']],
			[{ type: 'response.created', response: { id: 'r1' } }, ['thinking', undefined]],
			[{ type: 'response.output_audio_transcript.delta', response_id: 'r1', delta: 'We are ' }, ['speaking', 'We are ']],
			[{ type: 'response.output_audio_transcript.delta', response_id: 'r0', delta: 'stale ' }, null],
			[{ type: 'response.output_audio_transcript.delta', response_id: 'r1', delta: 7 }, null],
			[{ type: 'response.output_audio_transcript.delta', response_id: 'r1', delta: 'open.' }, ['speaking', 'We are open.']],
			[{ type: 'response.output_audio_transcript.done', transcript: 'We are open until six.' }, ['speaking', 'We are open until six.']],
			[{ type: 'response.done', response: { id: 'r0' } }, null],
			[{ type: 'response.done', response: { id: 'r1' } }, ['listening', undefined]],
			[{ type: 'input_audio_buffer.speech_started' }, ['listening', '']],
			[{ type: 'response.created', response: { id: 5 } }, null],
			[{ type: 'conversation.item.input_audio_transcription.completed', transcript: null }, null],
			[{ type: 'session.updated' }, null],
			[{ type: 'response.audio_transcript.done', transcript: 'Bye.' }, ['speaking', 'Bye.']]
		];
		for (const [event, expected] of events) {
			call.states.length = 0;
			call.socket.receive(event);
			await settle();
			expect(call.states, JSON.stringify(event)).toEqual(expected ? [expected] : []);
		}
		expect(call.failures).toEqual([]);
	});

	it('shows deltas before any response, caps the caption at 4000 and lets a final transcript replace it', async () => {
		const call = await connected();
		call.socket.receive({ type: 'response.output_audio_transcript.delta', delta: 'Early. ' });
		await settle();
		expect(call.states.at(-1)).toEqual(['speaking', 'Early. ']);
		call.socket.receive({ type: 'response.created', response: { id: 'r1' } });
		for (let i = 0; i < 9; i++) call.socket.receive({ type: 'response.output_audio_transcript.delta', response_id: 'r1', delta: 'x'.repeat(500) });
		await settle();
		expect(call.states.at(-1)![1]).toHaveLength(4000);
		const whole = 'y'.repeat(4500);
		call.socket.receive({ type: 'response.output_audio_transcript.done', transcript: whole });
		await settle();
		expect(call.states.at(-1)).toEqual(['speaking', whole]);
	});

	it('runs the typing loop while any long tool runs', async () => {
		const call = await connected();
		const started = (id: string, name: string) => ({ type: 'response.tool_call.started', tool_call: { id, name } });
		const completed = (id: string) => ({ type: 'response.tool_call.completed', tool_call: { id } });
		const steps: [unknown, boolean[]][] = [
			[started('t0', 'lookUpOrder'), []], // quick
			[started('t1', 'checkAvailability'), [true]],
			[started('t2', 'searchSource'), []],
			[completed('t1'), []],
			[completed('never'), []],
			[completed('t0'), []],
			[completed('t2'), [false]],
			[completed('t2'), []],
			[started('t3', 'readSource'), [true]]
		];
		for (const [event, expected] of steps) {
			call.longTools.length = 0;
			call.socket.receive(event);
			await settle();
			expect(call.longTools, JSON.stringify(event)).toEqual(expected);
		}
		call.longTools.length = 0;
		call.cancel();
		expect(call.longTools).toEqual([false]);
		expect(call.socket.texts().at(-1)).toEqual({ type: 'response.cancel' });
		call.cancel();
		expect(call.longTools).toEqual([false]);
	});

	it('reports no tools without a long-tool callback', async () => {
		const call = await connected(false);
		call.socket.receive({ type: 'response.tool_call.started', tool_call: { id: 't1', name: 'checkAvailability' } });
		await settle();
		call.cancel();
		expect(call.longTools).toEqual([]);
	});

	it('cancels only over an open socket', () => {
		const call = open();
		call.cancel();
		expect(call.socket.sent).toEqual([]);
		call.socket.open();
		call.cancel();
		expect(call.socket.texts()).toEqual([{ type: 'response.cancel' }]);
	});
});

describe('the end', () => {
	it('reports ended without a failure when the backend closes after a normal end', async () => {
		const call = await connected();
		call.socket.receive({ type: 'response.tool_call.started', tool_call: { id: 't1', name: 'bookAppointment' } });
		await settle();
		call.socket.drop();
		expect(call.states.at(-1)).toEqual(['ended', undefined]);
		expect(call.failures).toEqual([]);
		expect(call.longTools).toEqual([true, false]);
		expect(call.peer.closed && call.audio.paused).toBe(true);
	});

	it('tears down without a word when the engine ends the call', async () => {
		const call = await connected();
		call.lifetime.abort();
		expect(isTornDown(call, call.peer)).toBe(true);
		call.socket.drop();
		call.socket.receive({ type: 'response.created', response: { id: 'r' } });
		await settle();
		expect(call.states).toEqual([['listening', undefined]]);
		expect(call.failures).toEqual([]);
	});
});
