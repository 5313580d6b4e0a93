import { fireEvent, render, screen } from '@testing-library/svelte';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { DASHBOARD_PLATFORM_KEY } from '$lib/platform/dashboard-platform';
import { FakeSocket } from '../testing/fake-call';
import { FakeAudioContext, FakeWorkletNode, installLiveAudioFakes } from '../testing/fake-live-audio';
import { FIRST_AUDIO_MS, LISTEN_TEXT, PHONE_MICROPHONE, PHONE_MICROPHONE_URL } from './live-listener.svelte';
import ListenLive from './ListenLive.svelte';

let fakes: ReturnType<typeof installLiveAudioFakes>;
type Answer = () => Response | Promise<Response>;
let answers: Answer[];
let request: ReturnType<typeof vi.fn>;

beforeEach(() => {
	fakes = installLiveAudioFakes();
	answers = [];
	request = vi.fn(async (target: string, init: RequestInit = {}) => {
		if (init.method !== 'POST') throw new Error(`unexpected ${init.method} ${target}`);
		const answer = answers.shift();
		if (answer) return answer();
		return Response.json({ path: `${target}${target.includes('?') ? '&' : '?'}ticket=t-${request.mock.calls.length}` });
	});
});
afterEach(() => {
	vi.useRealTimers();
	fakes.restore();
});

function show(variant: 'native' | 'web' = 'native', callId = 'call-live-1') {
	const platform = { request, variant };
	return render(ListenLive, { props: { callId }, context: new Map<unknown, unknown>([[DASHBOARD_PLATFORM_KEY, platform]]) });
}

// setImmediate stays real where tests fake the timers of the 25 s wait.
const settle = () => new Promise((resolve) => setImmediate(resolve));
const fakeTimers = () => vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
async function settleUntil(check: () => boolean): Promise<void> {
	for (let i = 0; i < 100 && !check(); i++) await settle();
}

const frame = (track: string, bytes: number[] | number = 160) =>
	JSON.stringify({ payload: Buffer.from(typeof bytes === 'number' ? new Uint8Array(bytes).fill(0x80) : bytes).toString('base64'), track });

const status = () => screen.queryByRole('status')?.textContent ?? '';
const button = (name: string) => screen.getByRole('button', { name });

/** Presses a button and waits for the socket the start opens. */
async function press(name: string): Promise<FakeSocket> {
	const before = FakeSocket.instances.length;
	await fireEvent.click(button(name));
	await settleUntil(() => FakeSocket.instances.length > before);
	expect(FakeSocket.instances.length).toBe(before + 1);
	return FakeSocket.last;
}

describe('listening', () => {
	it('asks for the socket, plays both tracks on their own clocks and stops on request', async () => {
		show();
		expect(button('In-app call')).toBeTruthy();
		const socket = await press('Listen live');
		expect(request).toHaveBeenCalledWith('/app/telephony/calls/call-live-1/listen', { method: 'POST' });
		expect(socket.url).toBe('ws://127.0.0.1:8787/app/telephony/calls/call-live-1/listen?ticket=t-1');
		expect(status()).toBe(LISTEN_TEXT.connecting);
		expect(button('Stop listening')).toBeTruthy();
		expect(fakes.getUserMedia).not.toHaveBeenCalled();

		socket.open();
		const context = FakeAudioContext.last;
		context.currentTime = 2;
		socket.receive('not json');
		socket.receive(frame('mixed'));
		socket.receive(frame('inbound', 3073));
		expect(status()).toBe(LISTEN_TEXT.connecting);
		socket.receive(frame('inbound', [255, 128, 0]));
		await settle();
		expect(status()).toBe(LISTEN_TEXT.listening);
		socket.receive(frame('inbound', 160));
		socket.receive(frame('outbound', 160));
		expect(context.scheduled.map((s) => +s.at.toFixed(6))).toEqual([2.06, 2.060375, 2.06]);
		expect(Array.from(context.scheduled[0].samples)).toEqual([0, 32124 / 65536, -32124 / 65536].map(Math.fround));
		expect(context.connected.every(([, to]) => to === context.destination)).toBe(true);

		await fireEvent.click(button('Stop listening'));
		expect(socket.closeCalls).toBe(1);
		expect(context.state).toBe('closed');
		expect(status()).toBe('');
		expect(button('Listen live')).toBeTruthy();
		// A frame or close after the stop changes nothing.
		socket.receive(frame('inbound'));
		socket.shut(1000, 'Call ended');
		expect(status()).toBe('');
		expect(context.scheduled).toHaveLength(3);
	});

	it('takes the socket from the page in the browser variant', async () => {
		show('web', 'a b');
		const socket = await press('Listen live');
		expect(request).not.toHaveBeenCalled();
		const page = new URL(location.href);
		expect(socket.url).toBe(`ws://${page.host}/app/telephony/calls/a%20b/listen`);
	});

	it('gives up after 25 s without a valid audio frame', async () => {
		fakeTimers();
		show();
		const socket = await press('Listen live');
		socket.open();
		socket.receive(frame('mixed'));
		await vi.advanceTimersByTimeAsync(FIRST_AUDIO_MS - 1);
		expect(status()).toBe(LISTEN_TEXT.connecting);
		await vi.advanceTimersByTimeAsync(1);
		expect(status()).toBe(LISTEN_TEXT.noAudio);
		expect(socket.closeCalls).toBe(1);
		expect(button('Listen live')).toBeTruthy();
	});

	it('keeps listening past 25 s once audio came', async () => {
		fakeTimers();
		show();
		await press('Listen live');
		FakeSocket.last.open();
		FakeSocket.last.receive(frame('inbound'));
		await vi.advanceTimersByTimeAsync(FIRST_AUDIO_MS * 2);
		expect(status()).toBe(LISTEN_TEXT.listening);
	});

	it.each([
		{ name: 'the call ended', end: (s: FakeSocket) => s.shut(1000, 'Call ended'), text: LISTEN_TEXT.ended },
		{ name: 'a normal close for another reason', end: (s: FakeSocket) => s.shut(1000, 'Bye'), text: LISTEN_TEXT.disconnected },
		{ name: 'the reason without code 1000', end: (s: FakeSocket) => s.shut(4000, 'Call ended'), text: LISTEN_TEXT.disconnected },
		{ name: 'a dropped connection', end: (s: FakeSocket) => s.drop(), text: LISTEN_TEXT.disconnected },
		{ name: 'a socket error', end: (s: FakeSocket) => s.error(), text: LISTEN_TEXT.unavailable }
	])('tells why the audio ended: $name', async ({ end, text }) => {
		show();
		const socket = await press('Listen live');
		socket.open();
		socket.receive(frame('inbound'));
		end(socket);
		await settle();
		expect(status()).toBe(text);
		expect(FakeAudioContext.last.state).toBe('closed');
		expect(button('Listen live')).toBeTruthy();
	});
});

describe('joining', () => {
	it('sends the microphone only once the call is heard, and plays only the other party', async () => {
		show();
		const socket = await press('In-app call');
		expect(fakes.getUserMedia).toHaveBeenCalledWith({ audio: { echoCancellation: true, noiseSuppression: true, autoGainControl: true } });
		expect(request).toHaveBeenCalledWith('/app/telephony/calls/call-live-1/listen?mode=join', { method: 'POST' });
		expect(socket.url).toContain('/listen?mode=join&ticket=');
		const context = FakeAudioContext.last;
		expect(context.modules).toEqual([PHONE_MICROPHONE_URL]);
		const node = FakeWorkletNode.instances[0];
		expect(node.name).toBe(PHONE_MICROPHONE);
		expect(node.options).toMatchObject({ numberOfOutputs: 0 });
		expect(context.connected).toContainEqual([expect.objectContaining({ stream: fakes.microphone.stream }), node]);
		expect(button('Leave in-app call')).toBeTruthy();
		expect(screen.queryByRole('button', { name: 'Listen live' })).toBeNull();

		node.post(); // the socket is not open yet
		socket.open();
		node.post(); // no downlink audio yet
		expect(socket.sent).toEqual([]);

		socket.receive(frame('outbound'));
		await settle();
		expect(status()).toBe(LISTEN_TEXT.joined);
		expect(context.scheduled).toEqual([]); // the agent's side is not played
		const packet = Uint8Array.from({ length: 160 }, (_, i) => i);
		node.post(packet);
		expect(socket.sent).toEqual([Buffer.from(packet).toString('base64')]);
		socket.receive(frame('inbound'));
		expect(context.scheduled).toHaveLength(1);

		// A slow network: packets wait for nothing, they are dropped.
		socket.bufferedAmount = 4096;
		node.post();
		socket.bufferedAmount = 4095;
		node.post();
		expect(socket.sent).toHaveLength(2);

		await fireEvent.click(button('Leave in-app call'));
		expect(fakes.microphone.track.readyState).toBe('ended');
		expect(node.portClosed && node.disconnected).toBe(true);
		expect(context.state).toBe('closed');
		expect(socket.closeCalls).toBe(1);
		expect(status()).toBe('');
		node.post();
		expect(socket.sent).toHaveLength(2);
	});

	it('closes the listening socket before the joining one opens, and its close keeps the status', async () => {
		show();
		const listening = await press('Listen live');
		listening.open();
		listening.receive(frame('inbound'));
		await settle();
		const closedBeforeJoin: number[] = [];
		const constructed = FakeSocket.instances.length;
		const joining = await press('In-app call');
		closedBeforeJoin.push(listening.closeCalls);
		expect(FakeSocket.instances.length).toBe(constructed + 1);
		expect(closedBeforeJoin).toEqual([1]);
		expect(FakeAudioContext.instances[0].state).toBe('closed');
		listening.shut(1000, 'Call ended');
		listening.receive(frame('inbound'));
		await settle();
		expect(status()).toBe(LISTEN_TEXT.connecting);
		joining.open();
		joining.receive(frame('inbound'));
		await settle();
		expect(status()).toBe(LISTEN_TEXT.joined);
	});

	it('releases a microphone that opens after the user stopped', async () => {
		let grant!: (stream: MediaStream) => void;
		fakes.getUserMedia.mockImplementationOnce(() => new Promise((resolve) => (grant = resolve)));
		show();
		await fireEvent.click(button('In-app call'));
		await settleUntil(() => fakes.getUserMedia.mock.calls.length > 0);
		await fireEvent.click(button('Leave in-app call'));
		grant(fakes.microphone.stream);
		await settle();
		await settle();
		expect(fakes.microphone.track.readyState).toBe('ended');
		expect(FakeSocket.instances).toEqual([]);
		expect(request).not.toHaveBeenCalled();
		expect(status()).toBe('');
	});
});

describe('set-up failures', () => {
	const refused = () => new Response('{"message":"no"}', { status: 409 });
	it.each([
		{ name: 'a refused listen request', join: false, setup: () => answers.push(refused), text: LISTEN_TEXT.unavailable },
		{ name: 'an answer that is not JSON', join: false, setup: () => answers.push(() => new Response('<html>')), text: LISTEN_TEXT.unavailable },
		{ name: 'a path to another host', join: false, setup: () => answers.push(() => Response.json({ path: 'https://192.0.2.1/x' })), text: LISTEN_TEXT.unavailable },
		{ name: 'a network failure', join: false, setup: () => answers.push(() => Promise.reject(new TypeError('offline'))), text: LISTEN_TEXT.unavailable },
		{ name: 'a refused join request', join: true, setup: () => answers.push(refused), text: LISTEN_TEXT.joinFailed },
		{ name: 'a refused microphone', join: true, setup: () => fakes.getUserMedia.mockRejectedValueOnce(new DOMException('no', 'NotAllowedError')), text: LISTEN_TEXT.joinFailed },
		{ name: 'a worklet that does not load', join: true, setup: () => (FakeAudioContext.workletRefusal = new DOMException('no', 'AbortError')), text: LISTEN_TEXT.joinFailed }
	])('$name', async ({ name, join, setup, text }) => {
		setup();
		show();
		await fireEvent.click(button(join ? 'In-app call' : 'Listen live'));
		await settleUntil(() => status() === text);
		expect(status()).toBe(text);
		expect(FakeSocket.instances).toEqual([]);
		expect(FakeAudioContext.last.state).toBe('closed');
		// A microphone that was opened is let go again.
		if (join && name !== 'a refused microphone') expect(fakes.microphone.track.readyState).toBe('ended');
		expect(button('Listen live')).toBeTruthy();
	});
});

it('stops when it goes away', async () => {
	const view = show();
	const socket = await press('In-app call');
	view.unmount();
	expect(socket.closeCalls).toBe(1);
	expect(FakeAudioContext.last.state).toBe('closed');
	expect(fakes.microphone.track.readyState).toBe('ended');
});
