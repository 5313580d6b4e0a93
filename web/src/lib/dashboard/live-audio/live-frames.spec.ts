import { describe, expect, it } from 'vitest';
import { desktopListenUrl, listenPath, readLiveFrame, scheduleFrame, uplinkText } from './live-frames';

const base64Of = (length: number, byte = 0x7f) => Buffer.alloc(length, byte).toString('base64');
const text = (value: unknown) => JSON.stringify(value);

describe('readLiveFrame', () => {
	it.each([
		{ name: 'one byte, inbound', data: text({ payload: base64Of(1), track: 'inbound' }), bytes: 1 },
		{ name: '160 bytes, outbound', data: text({ payload: base64Of(160), track: 'outbound' }), bytes: 160 },
		{ name: 'the largest frame', data: text({ payload: base64Of(3072), track: 'inbound' }), bytes: 3072 },
		{ name: 'extra fields', data: text({ payload: base64Of(2), track: 'inbound', seq: 4 }), bytes: 2 },
		{ name: 'one byte too many', data: text({ payload: base64Of(3073), track: 'inbound' }), bytes: null },
		{ name: 'an empty payload', data: text({ payload: '', track: 'inbound' }), bytes: null },
		{ name: 'a mixed track', data: text({ payload: base64Of(160), track: 'mixed' }), bytes: null },
		{ name: 'no track', data: text({ payload: base64Of(160) }), bytes: null },
		{ name: 'a payload that is not text', data: text({ payload: [1, 2], track: 'inbound' }), bytes: null },
		{ name: 'bad Base64', data: text({ payload: 'ab$d', track: 'inbound' }), bytes: null },
		{ name: 'Base64 of the wrong length', data: text({ payload: 'abcde', track: 'inbound' }), bytes: null },
		{ name: 'not JSON', data: 'payload', bytes: null },
		{ name: 'JSON null', data: 'null', bytes: null },
		{ name: 'a binary frame', data: new ArrayBuffer(160), bytes: null },
		{ name: 'a huge payload', data: text({ payload: 'A'.repeat(1_000_000), track: 'inbound' }), bytes: null }
	])('$name', ({ data, bytes }) => {
		const frame = readLiveFrame(data);
		expect(frame?.bytes.length ?? null).toBe(bytes);
	});

	it('gives the bytes the payload holds', () => {
		const frame = readLiveFrame(text({ payload: Buffer.from([0, 1, 254, 255]).toString('base64'), track: 'outbound' }));
		expect(frame).toEqual({ track: 'outbound', bytes: new Uint8Array([0, 1, 254, 255]) });
	});
});

describe('scheduleFrame', () => {
	const duration = 0.02;
	it.each([
		{ name: 'the first frame starts a little ahead', now: 5, next: 0, start: 5.06 },
		{ name: 'an underrun restarts a little ahead', now: 5, next: 4.99, start: 5.06 },
		{ name: 'a frame due exactly now restarts too', now: 5, next: 5, start: 5.06 },
		{ name: 'a frame queues behind the one before', now: 5, next: 5.1, start: 5.1 },
		{ name: 'a queue of exactly 0.35 s still takes it', now: 5, next: 5.35, start: 5.35 },
		{ name: 'a longer queue drops it', now: 5, next: 5.3501, start: null }
	])('$name', ({ now, next, start }) => {
		const slot = scheduleFrame(now, next, duration);
		if (start === null) return expect(slot).toBeNull();
		expect(slot!.start).toBeCloseTo(start, 9);
		expect(slot!.next).toBeCloseTo(start + duration, 9);
	});

	it('keeps each track on its own clock', () => {
		const next = { inbound: 0, outbound: 0 };
		const play = (track: 'inbound' | 'outbound', now: number) => {
			const slot = scheduleFrame(now, next[track], duration)!;
			next[track] = slot.next;
			return slot.start;
		};
		expect(play('inbound', 1)).toBeCloseTo(1.06);
		expect(play('inbound', 1)).toBeCloseTo(1.08);
		expect(play('outbound', 1)).toBeCloseTo(1.06); // not behind the inbound frames
		expect(play('inbound', 1)).toBeCloseTo(1.1);
		expect(play('outbound', 1)).toBeCloseTo(1.08);
	});
});

describe('the listen socket', () => {
	it('names the call in the path, encoded, with the join mode', () => {
		expect(listenPath('call-1', false)).toBe('/app/telephony/calls/call-1/listen');
		expect(listenPath('a/b?c#d', true)).toBe('/app/telephony/calls/a%2Fb%3Fc%23d/listen?mode=join');
	});

	it('sends an uplink packet as its plain Base64', () => {
		const packet = Uint8Array.from({ length: 160 }, (_, i) => (i * 7) & 255);
		expect(uplinkText(packet)).toBe(Buffer.from(packet).toString('base64'));
	});

	const backend = 'http://127.0.0.1:8787';
	const answerUrl = 'http://127.0.0.1:8787/app/telephony/calls/call-1/listen';
	it.each([
		{ name: 'a path', answer: { path: '/app/telephony/calls/call-1/listen?ticket=t1' }, url: 'ws://127.0.0.1:8787/app/telephony/calls/call-1/listen?ticket=t1' },
		{ name: 'a relative path', answer: { path: 'listen?ticket=t1' }, url: 'ws://127.0.0.1:8787/app/telephony/calls/call-1/listen?ticket=t1' },
		{ name: 'the backend spelled out', answer: { path: 'http://127.0.0.1:8787/x?ticket=t' }, url: 'ws://127.0.0.1:8787/x?ticket=t' },
		{ name: 'the backend with its socket scheme', answer: { path: 'ws://127.0.0.1:8787/x' }, url: null },
		{ name: 'another host', answer: { path: 'http://192.0.2.7:8787/x?ticket=t' }, url: null },
		{ name: 'a scheme-relative host', answer: { path: '//192.0.2.7/x?ticket=t' }, url: null },
		{ name: 'another port', answer: { path: 'http://127.0.0.1:9999/x' }, url: null },
		{ name: 'https to the same host', answer: { path: 'https://127.0.0.1:8787/x' }, url: null },
		{ name: 'a path that is not text', answer: { path: 7 }, url: null },
		{ name: 'an empty path', answer: { path: '' }, url: null },
		{ name: 'no path', answer: {}, url: null },
		{ name: 'an answer that was not JSON', answer: null, url: null },
		{ name: 'a JSON text', answer: '/x', url: null }
	])('$name', ({ answer, url }) => {
		expect(desktopListenUrl(answer, answerUrl, backend)?.href ?? null).toBe(url);
	});

	it('uses wss for a backend on another machine', () => {
		const url = desktopListenUrl({ path: '/l?ticket=t' }, 'https://api.example.com/app/x', 'https://api.example.com');
		expect(url?.href).toBe('wss://api.example.com/l?ticket=t');
		expect(desktopListenUrl({ path: '/l' }, '', 'http://calls.example.com')?.href).toBe('wss://calls.example.com/l');
	});
});
