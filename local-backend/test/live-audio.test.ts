import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { WebSocket } from 'ws';
import { MediaStreamTrack, RTCPeerConnection, RTCRtpCodecParameters, RtpHeader, RtpPacket } from 'werift';
import { decodeMulawBytes, encodeMulaw } from '../../web/src/lib/dashboard/live-audio/mulaw.ts';
import { LiveAudio, listenTicketMs } from '../src/live-audio/listen.ts';
import { Tone } from '../src/live-audio/audio.ts';
import { appOrigin, startMemory, type Client } from './helpers.ts';

let client: Client;
let email: string;
let password: string;
let token: string;

beforeAll(async () => {
	client = await startMemory();
});
afterAll(() => client.server.close());
beforeEach(async () => {
	const made = await fetch(`${client.url}/dev/demo-account`, { method: 'POST' });
	({ email, password } = (await made.json()) as { email: string; password: string });
	token = await client.signIn(email, password);
});

function dev(path: string, body: Record<string, unknown> = {}): Promise<Response> {
	return fetch(`${client.url}${path}`, { method: 'POST', headers: { 'content-type': 'application/json' }, body: JSON.stringify({ email, ...body }) });
}

async function raise(status = 'in-progress'): Promise<string> {
	const response = await dev('/dev/live-call', { status });
	expect(response.status).toBe(201);
	return ((await response.json()) as { id: string }).id;
}

function askToListen(callId: string, join = false, auth = token): Promise<Response> {
	return client.fetch(`/app/telephony/calls/${encodeURIComponent(callId)}/listen${join ? '?mode=join' : ''}`, { method: 'POST', token: auth });
}

async function pathFor(callId: string, join = false): Promise<string> {
	const response = await askToListen(callId, join);
	expect(response.status).toBe(200);
	return ((await response.json()) as { path: string }).path;
}

interface Opened {
	socket: WebSocket;
	frames: { payload: string; track: string }[];
	closed: Promise<{ code: number; reason: string }>;
}

/** Opens a socket; answers it open, or the status of a refused upgrade. */
function open(path: string, headers: Record<string, string> = { origin: appOrigin }): Promise<Opened | number> {
	return new Promise((resolve) => {
		const socket = new WebSocket(`${client.url.replace('http', 'ws')}${path}`, { headers });
		const frames: Opened['frames'] = [];
		const closed = new Promise<{ code: number; reason: string }>((done) => socket.on('close', (code, reason) => done({ code, reason: reason.toString() })));
		socket.on('message', (data) => frames.push(JSON.parse(data.toString())));
		socket.on('open', () => resolve({ socket, frames, closed }));
		socket.on('unexpected-response', (_req, res) => resolve(res.statusCode ?? 0));
		socket.on('error', () => {});
	});
}

async function opened(path: string, headers?: Record<string, string>): Promise<Opened> {
	const result = await open(path, headers);
	if (typeof result === 'number') throw new Error(`refused with ${result}`);
	return result;
}

async function until<T>(check: () => T | undefined | false | Promise<T | undefined | false>, what: string): Promise<T> {
	const end = Date.now() + 8000;
	for (;;) {
		const value = await check();
		if (value) return value;
		if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
		await new Promise((resolve) => setTimeout(resolve, 20));
	}
}

/** The pitch of µ-law audio from its zero crossings. */
function pitch(bytes: Uint8Array): number {
	const samples = decodeMulawBytes(bytes);
	let crossings = 0;
	for (let i = 1; i < samples.length; i++) if (samples[i - 1] < 0 !== samples[i] < 0) crossings += 1;
	return crossings / 2 / (samples.length / 8000);
}

async function uplink(callId: string): Promise<Record<string, any>> {
	const response = await fetch(`${client.url}/dev/live-call/${callId}/uplink?email=${encodeURIComponent(email)}`);
	expect(response.status).toBe(200);
	return response.json();
}

describe('the listen request', () => {
	it('answers a single-use socket path bound to the call and the mode', async () => {
		const callId = await raise();
		const listenPath = await pathFor(callId);
		expect(listenPath).toMatch(new RegExp(`^/app/telephony/calls/${callId}/listen\\?ticket=[\\w-]{43}$`));
		const joinPath = await pathFor(callId, true);
		expect(joinPath).toMatch(/\/listen\?mode=join&ticket=/);

		const first = await opened(listenPath);
		expect(await open(listenPath)).toBe(401); // used
		first.socket.close();
		// A ticket opens only its own call, in its own mode.
		const other = await raise();
		const ticket = new URL(joinPath, client.url).searchParams.get('ticket')!;
		expect(await open(`/app/telephony/calls/${other}/listen?mode=join&ticket=${ticket}`)).toBe(401);
		expect(await open(`/app/telephony/calls/${callId}/listen?mode=join&ticket=${ticket}`)).toBe(401); // spent on the try above
		const listenTicket = new URL(await pathFor(callId), client.url).searchParams.get('ticket')!;
		expect(await open(`/app/telephony/calls/${callId}/listen?mode=join&ticket=${listenTicket}`)).toBe(401);
		expect(await open(`/app/telephony/calls/${callId}/listen?ticket=nonsense`)).toBe(401);
		expect(await open(`/app/telephony/calls/${callId}/listen?mode=spy&ticket=x`)).toBe(400);
	});

	it('keeps tickets for 60 s and no longer', () => {
		const audio = new LiveAudio();
		const ticket = audio.issue('u', 'c', 'listen', 1000);
		expect(audio.take(ticket, 1000 + listenTicketMs)).toBeNull();
		const fresh = audio.issue('u', 'c', 'join', 1000);
		expect(audio.take(fresh, 1000 + listenTicketMs - 1)).toMatchObject({ userId: 'u', callId: 'c', mode: 'join' });
		expect(audio.take(fresh, 1001)).toBeNull();
	});

	it('refuses what may not be listened to', async () => {
		const live = await raise();
		const connecting = await raise('connecting');
		const ended = await raise();
		expect((await dev(`/dev/live-call/${ended}/end`)).status).toBe(200);
		const stranger = await client.newUser(`stranger-${Date.now()}@tolvaris.test`);
		const cases: [Response, number][] = [
			[await askToListen(live, false, ''), 401],
			[await askToListen(live, false, stranger), 404],
			[await askToListen('call-unknown'), 404],
			[await askToListen(connecting), 409],
			[await askToListen(ended, true), 409],
			[await client.fetch(`/app/telephony/calls/${live}/listen?mode=all`, { method: 'POST', token }), 400],
			[await client.fetch(`/app/telephony/calls/${live}/listen`, { token }), 405],
		];
		expect(cases.map(([response]) => response.status)).toEqual(cases.map(([, status]) => status));
	});

	it('takes the session cookie of an allowed page in place of a ticket', async () => {
		const signIn = await client.json('/api/auth/sign-in/email', { email, password });
		const cookie = (signIn.headers.getSetCookie?.() ?? []).map((line) => line.split(';')[0]).join('; ');
		expect(cookie).toContain('session_token');
		const callId = await raise();
		const path = `/app/telephony/calls/${callId}/listen`;
		expect(await open(path, { cookie })).toBe(403); // no Origin
		expect(await open(path, { cookie, origin: 'https://evil.example' })).toBe(403);
		expect(await open(path, { origin: appOrigin })).toBe(401);
		expect(await open(path, { authorization: `Bearer ${token}`, origin: appOrigin })).toBe(401); // sockets take no Bearer
		const socket = await opened(path, { cookie, origin: appOrigin });
		await until(() => socket.frames.length > 0, 'a frame');
		socket.socket.close();
	});
});

describe('the listen socket', () => {
	it('sends 160 µ-law bytes of each track every 20 ms, each its own tone', async () => {
		const callId = await raise();
		const socket = await opened(await pathFor(callId));
		const started = Date.now();
		await until(() => socket.frames.length >= 60, 'frames');
		const seconds = (Date.now() - started) / 1000;
		const tracks = { inbound: [] as number[], outbound: [] as number[] };
		for (const frame of socket.frames) {
			expect(Object.keys(frame).sort()).toEqual(['payload', 'track']);
			const bytes = Buffer.from(frame.payload, 'base64');
			expect(bytes).toHaveLength(160);
			tracks[frame.track as 'inbound' | 'outbound'].push(...bytes);
		}
		expect(Math.abs(tracks.inbound.length - tracks.outbound.length)).toBeLessThanOrEqual(160);
		// About 50 frames a second per track (timers run a little late, never early).
		expect(tracks.inbound.length / 160 / seconds).toBeLessThan(60);
		expect(pitch(Uint8Array.from(tracks.inbound))).toBeCloseTo(440, -1);
		expect(pitch(Uint8Array.from(tracks.outbound))).toBeCloseTo(660, -1);
		socket.socket.close();
	});

	it('measures what a joined owner says, and ignores a listener', async () => {
		const callId = await raise();
		const listener = await opened(await pathFor(callId));
		const joined = await opened(await pathFor(callId, true));
		await until(() => joined.frames.length > 0, 'the first downlink frame');
		const tone = new Tone(1000, 0.5);
		for (let i = 0; i < 25; i++) {
			joined.socket.send(tone.next().toString('base64'));
			listener.socket.send(tone.next().toString('base64'));
		}
		joined.socket.send('not base64 of a packet');
		joined.socket.send(Buffer.alloc(160));
		const report = await until(async () => {
			const seen = await uplink(callId);
			return seen.uplink?.packets === 25 && seen;
		}, 'the uplink');
		expect(report).toMatchObject({ open: 2, listens: 1, joins: 1 });
		expect(report.uplink.frequency).toBeGreaterThan(950);
		expect(report.uplink.frequency).toBeLessThan(1050);
		expect(report.uplink.level).toBeGreaterThan(8000);
		expect(report.uplink.firstPacketDelayMs).toBeGreaterThanOrEqual(0);
		listener.socket.close();
		joined.socket.close();
	});

	it('closes when the call ends, however it ends', async () => {
		const hungUp = await raise();
		const byHangUp = await opened(await pathFor(hungUp));
		const control = await client.json('/app/telephony/calls', { sessionId: hungUp, action: 'hang-up' }, { token });
		expect(await control.json()).toMatchObject({ ok: true, outcome: 'ended' });
		expect(await byHangUp.closed).toEqual({ code: 1000, reason: 'Call ended' });

		const ended = await raise();
		const byEnd = [await opened(await pathFor(ended)), await opened(await pathFor(ended, true))];
		expect((await dev(`/dev/live-call/${ended}/end`)).status).toBe(200);
		for (const socket of byEnd) expect(await socket.closed).toEqual({ code: 1000, reason: 'Call ended' });

		const dropped = await raise();
		const byClose = await opened(await pathFor(dropped));
		const close = await dev(`/dev/live-call/${dropped}/close`, { code: 4000, reason: 'Carrier dropped' });
		expect(await close.json()).toEqual({ closed: 1 });
		expect(await byClose.closed).toEqual({ code: 4000, reason: 'Carrier dropped' });
		for (const body of [{ code: 1006 }, { code: 4000, reason: 'x'.repeat(124) }, { code: '4000' }]) {
			expect((await dev(`/dev/live-call/${dropped}/close`, body)).status).toBe(400);
		}
	});
});

describe('the managed call', () => {
	async function connect(): Promise<string> {
		expect((await dev('/dev/calls/transport', { transport: 'telnyx-webrtc' })).status).toBe(200);
		const response = await client.json('/app/call', { action: 'connect', agentId: 'agent-front-desk' }, { token });
		const answer = (await response.json()) as { ticket: string; transport: string };
		expect(answer.transport).toBe('telnyx-webrtc');
		return answer.ticket;
	}

	async function lastCall(): Promise<Record<string, any>> {
		return (await fetch(`${client.url}/dev/calls/last?email=${encodeURIComponent(email)}`)).json();
	}

	/** The client's side: a peer that offers PCMU and sends a tone. */
	async function offerer(): Promise<{ peer: RTCPeerConnection; received: Uint8Array[]; send: () => void; stop: () => void }> {
		const peer = new RTCPeerConnection({
			codecs: { audio: [new RTCRtpCodecParameters({ mimeType: 'audio/PCMU', clockRate: 8000, channels: 1, payloadType: 0 })], video: [] },
			iceServers: [],
			iceUseIpv6: false,
			iceAdditionalHostAddresses: ['127.0.0.1'],
		});
		const track = new MediaStreamTrack({ kind: 'audio' });
		peer.addTransceiver(track, { direction: 'sendrecv' });
		const received: Uint8Array[] = [];
		peer.onTrack.subscribe((remote) => remote.onReceiveRtp.subscribe((rtp) => received.push(rtp.payload)));
		const tone = new Tone(300, 0.5);
		let sequence = 0;
		const send = () => {
			const header = new RtpHeader({ payloadType: 0, sequenceNumber: sequence, timestamp: sequence * 160, marker: false });
			sequence += 1;
			track.writeRtp(new RtpPacket(header, tone.next()));
		};
		await peer.setLocalDescription(await peer.createOffer());
		await until(() => peer.iceGatheringState === 'complete', 'gathering');
		return { peer, received, send, stop: () => void peer.close() };
	}

	it('configures, answers the offer, carries audio both ways and plays its script', { timeout: 20_000 }, async () => {
		const script = [
			{ afterMs: 0, message: { type: 'response.created', response: { id: 'r1' } } },
			{ afterMs: 10, message: { type: 'response.output_audio_transcript.delta', response_id: 'r1', delta: 'Hi' } },
			{ afterMs: 1500, close: { code: 1000, reason: 'Call ended' } },
		];
		expect((await dev('/dev/calls/managed', { script })).status).toBe(200);
		const ticket = await connect();
		const signalling = await opened(`/api/managed-call?ticket=${ticket}`);
		expect(await open(`/api/managed-call?ticket=${ticket}`)).toBe(401);
		await until(() => signalling.frames.length > 0, 'the configuration');
		expect(signalling.frames[0]).toEqual({ type: 'webrtc.config', ice_servers: [], ice_transport_policy: 'all' });

		const client = await offerer();
		signalling.socket.send(JSON.stringify({ type: 'webrtc.offer', sdp: client.peer.localDescription!.sdp }));
		const answer = await until(() => signalling.frames.find((frame: any) => frame.type === 'webrtc.answer') as any, 'the answer');
		expect(answer.sdp).toMatch(/PCMU\/8000/);
		expect(answer.sdp).toMatch(/a=candidate:.* typ host/);
		await client.peer.setRemoteDescription({ type: 'answer', sdp: answer.sdp });
		await until(() => client.peer.connectionState === 'connected', 'the connection');
		const sender = setInterval(client.send, 20);
		signalling.socket.send(JSON.stringify({ type: 'response.cancel' }));
		signalling.socket.send('nonsense');

		await until(() => client.received.length >= 10, 'the agent audio');
		expect(pitch(Buffer.concat(client.received))).toBeCloseTo(523, -1);
		expect(await signalling.closed).toEqual({ code: 1000, reason: 'Call ended' });
		expect(signalling.frames.slice(2).map((frame: any) => frame.type)).toEqual(['response.created', 'response.output_audio_transcript.delta']);
		clearInterval(sender);
		client.stop();
		const seen = (await lastCall()).managed;
		expect(seen).toMatchObject({ policy: 'all', offers: 1, cancels: 1, received: ['webrtc.offer', 'response.cancel', '(not JSON)'] });
		expect(seen.uplink.packets).toBeGreaterThan(0);
		expect(seen.closedAt).not.toBeNull();
	});

	it('names the relay policy it was set to, without any relay', async () => {
		expect((await dev('/dev/calls/managed', { policy: 'relay', script: null })).status).toBe(200);
		const signalling = await opened(`/api/managed-call?ticket=${await connect()}`);
		await until(() => signalling.frames.length > 0, 'the configuration');
		expect(signalling.frames[0]).toEqual({ type: 'webrtc.config', ice_servers: [], ice_transport_policy: 'relay' });
		signalling.socket.close();
	});

	it('refuses scripts it cannot play', async () => {
		for (const body of [{ policy: 'none' }, { script: [{ afterChunks: 2, message: {} }] }, { script: [{ afterMs: 1 }] }, { script: 'x' }]) {
			expect((await dev('/dev/calls/managed', body)).status).toBe(400);
		}
	});
});

it('encodes its tones with the interface codec', () => {
	const packet = new Tone(440, 1).next(8);
	expect(packet[0]).toBe(encodeMulaw(0));
	expect(Array.from(packet).every((byte) => byte >= 0 && byte <= 255)).toBe(true);
});
