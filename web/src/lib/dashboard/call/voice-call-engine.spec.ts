// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import {
	CallBackend,
	FakeAudio,
	FakeSocket,
	frame,
	installCallFakes,
	recorderClass,
	replyBody,
	textFrame,
	type FakeRecorder
} from '../testing/fake-call';
import { PIPELINE_TEXT } from './speech-pipeline';
import type { CallSimulation, VoiceCallState } from './types';
import { CALL_TEXT, VoiceCallEngine } from './voice-call-engine';

let fakes: ReturnType<typeof installCallFakes>;
let backend: CallBackend;

beforeEach(() => {
	fakes = installCallFakes();
	backend = new CallBackend();
});
afterEach(() => {
	vi.useRealTimers();
	fakes.restore();
});

interface Call {
	engine: VoiceCallEngine;
	updates: [VoiceCallState, string | undefined][];
	failures: string[];
	state: () => VoiceCallState | undefined;
	caption: () => string;
	started: Promise<void>;
}

function makeCall(simulation?: CallSimulation): Call {
	const updates: [VoiceCallState, string | undefined][] = [];
	const failures: string[] = [];
	const engine = new VoiceCallEngine(
		backend.request,
		'agent-1',
		(state, text) => updates.push([state, text]),
		(message) => failures.push(message),
		simulation
	);
	return {
		engine,
		updates,
		failures,
		state: () => updates.at(-1)?.[0],
		caption: () => updates.reduce((caption, [, text]) => text ?? caption, ''),
		started: engine.start()
	};
}

/** A call whose socket has opened and whose recorder runs. */
async function listeningCall(simulation?: CallSimulation): Promise<Call & { socket: FakeSocket; recorder: FakeRecorder }> {
	const call = makeCall(simulation);
	await vi.waitFor(() => expect(FakeSocket.instances).toHaveLength(1));
	const socket = FakeSocket.last;
	socket.open();
	await call.started;
	const recorder = fakes.Recorder.instances.at(-1)!;
	return { ...call, socket, recorder };
}

const said = (transcript: string, isFinal = true, speechFinal = false) => ({
	channel: { alternatives: [{ transcript }] },
	is_final: isFinal,
	speech_final: speechFinal
});

/** Lets the engine's promise chains run (without timers, which some tests fake). */
const settle = () => new Promise((resolve) => setImmediate(resolve));

async function settleUntil(check: () => boolean): Promise<void> {
	for (let i = 0; i < 200 && !check(); i++) await settle();
	if (!check()) throw new Error('the call did not get there');
}

describe('starting a call', () => {
	it('opens the processed microphone, connects and listens once the socket opens and recording runs', async () => {
		const call = makeCall({ direction: 'outbound', purpose: 'Confirm Friday' });
		await vi.waitFor(() => expect(FakeSocket.instances).toHaveLength(1));
		expect(fakes.getUserMedia).toHaveBeenCalledWith({ audio: { echoCancellation: true, noiseSuppression: true, autoGainControl: true } });
		expect(backend.posts[0].body).toEqual({ action: 'connect', agentId: 'agent-1', simulation: { direction: 'outbound', purpose: 'Confirm Friday' } });
		expect(FakeSocket.last.url).toBe('ws://localhost:3000/api/call-listen?ticket=ticket-1');
		expect(call.state()).toBeUndefined(); // connecting until the socket opens

		FakeSocket.last.open();
		await call.started;
		const recorder = fakes.Recorder.instances[0];
		expect(recorder.options).toEqual({ mimeType: 'audio/webm;codecs=opus' });
		expect(recorder.stream).toBe(fakes.microphone.stream);
		expect([recorder.state, recorder.timeslice]).toEqual(['recording', 100]);
		expect(call.updates[0]).toEqual(['listening', '']);
	});

	it.each([
		{ name: 'only mp4', formats: ['audio/mp4'], options: { mimeType: 'audio/mp4' } },
		{ name: 'neither format', formats: ['audio/ogg'], options: undefined }
	])('records in the first format the recorder supports: $name', async ({ formats, options }) => {
		fakes.restore();
		const Recorder = recorderClass(formats);
		fakes = installCallFakes({ recorder: Recorder });
		await listeningCall();
		expect(Recorder.instances[0].options).toEqual(options);
	});

	it('counts a recorder that cannot be made for the microphone as none', async () => {
		fakes.restore();
		fakes = installCallFakes({ recorder: recorderClass(['audio/mp4'], true) });
		const call = makeCall();
		await vi.waitFor(() => expect(FakeSocket.instances).toHaveLength(1));
		FakeSocket.last.open();
		await call.started;
		expect(call.failures).toEqual([PIPELINE_TEXT.noRecorder]);
		expect(FakeSocket.last.closeCalls).toBe(1);
	});

	const refusedWith = (status: number, body?: unknown) => () =>
		body === undefined ? new Response(null, { status }) : new Response(typeof body === 'string' ? body : JSON.stringify(body), { status });

	it.each([
		{ name: 'no microphone interface', setup: () => ({ mediaDevices: {} }), text: CALL_TEXT.noMicrophone },
		{ name: 'no recorder', setup: () => ({ recorder: undefined }), text: PIPELINE_TEXT.noRecorder },
		{
			name: 'a refused microphone',
			// A browser's DOMException is an Error; jsdom's is not, so an Error stands in for it.
			setup: () => ({ mediaDevices: { getUserMedia: async () => Promise.reject(Object.assign(new Error('Permission denied'), { name: 'NotAllowedError' })) } }),
			text: 'Permission denied'
		},
		{ name: 'a refusal with a message', answer: refusedWith(403, { message: 'Calls are paused for this account.' }), text: 'Calls are paused for this account.' },
		{ name: 'a refusal with a blank message', answer: refusedWith(500, { message: '  ' }), text: CALL_TEXT.refused },
		{ name: 'a refusal without a body', answer: refusedWith(502), text: CALL_TEXT.refused },
		{ name: 'a refusal that is not JSON', answer: refusedWith(502, '<h1>Bad gateway</h1>'), text: CALL_TEXT.refused },
		{ name: 'an answer that is not a ticket', answer: () => Response.json({ transport: 'pipeline' }), text: CALL_TEXT.refused },
		{ name: 'a network failure', answer: () => Promise.reject(new TypeError('Failed to fetch')), text: CALL_TEXT.startFailed },
		{ name: 'a thrown non-error', answer: () => Promise.reject('offline'), text: CALL_TEXT.startFailed }
	])('ends on $name with its text, the microphone released', async ({ setup, answer, text }) => {
		if (setup) {
			fakes.restore();
			fakes = installCallFakes(setup());
		}
		if (answer) backend.answer('connect', answer);
		const call = makeCall();
		await call.started;
		expect(call.failures).toEqual([text]);
		expect(call.state()).toBe('ended');
		expect(call.engine.closed).toBe(true);
		if (fakes.getUserMedia.mock.calls.length > 0) expect(fakes.microphone.track.readyState).toBe('ended');
		expect(FakeSocket.instances).toHaveLength(0);
	});

	it('fails a managed call without a peer connection before any socket, and does not fall back', async () => {
		backend.ticket = { ...backend.ticket, transport: 'telnyx-webrtc', typingSounds: true, backgroundAudio: 'office' };
		const call = makeCall();
		await call.started;
		expect(call.failures).toEqual(['The call connection failed.']);
		expect(FakeSocket.instances).toHaveLength(0);
		expect(backend.posts.map((post) => post.action)).toEqual(['connect']);
	});

	it('stopped while the microphone opens: the microphone is released and nothing connects', async () => {
		let grant!: (stream: MediaStream) => void;
		fakes.getUserMedia.mockImplementationOnce(() => new Promise((resolve) => (grant = resolve)));
		const call = makeCall();
		await vi.waitFor(() => expect(grant).toBeDefined());
		call.engine.stop();
		grant(fakes.microphone.stream);
		await call.started;
		expect(fakes.microphone.track.readyState).toBe('ended');
		expect(backend.posts).toEqual([]);
		expect(call.updates).toEqual([['ended', undefined]]);
		expect(call.failures).toEqual([]);
	});

	it('stopped while connecting: no socket opens and nothing is reported after "ended"', async () => {
		let answer!: (response: Response) => void;
		backend.answer('connect', () => new Promise((resolve) => (answer = resolve)));
		const call = makeCall();
		await vi.waitFor(() => expect(answer).toBeDefined());
		call.engine.stop();
		answer(Response.json(backend.ticket));
		await call.started;
		expect(FakeSocket.instances).toHaveLength(0);
		expect(fakes.microphone.track.readyState).toBe('ended');
		expect(call.updates).toEqual([['ended', undefined]]);
		expect(call.failures).toEqual([]);
	});

	it('starts the background loop and loads the typing loop the ticket asks for', async () => {
		backend.ticket = { ...backend.ticket, backgroundAudio: 'office', typingSounds: true };
		const call = await listeningCall();
		await vi.waitFor(() => expect(FakeAudio.instances).toHaveLength(2));
		expect(backend.of('background')).toEqual([{ action: 'background', track: 'office', agentId: 'agent-1' }]);
		expect(backend.of('typing')).toEqual([{ action: 'typing', agentId: 'agent-1' }]);
		const background = call.engine.backgroundAudio!;
		expect([background.loop, background.paused]).toEqual([true, false]);
		expect([call.engine.typingAudio!.loop, call.engine.typingAudio!.paused]).toEqual([true, true]);

		call.engine.stop();
		expect(FakeAudio.instances.every((audio) => audio.paused && audio.src === '')).toBe(true);
		expect(fakes.urls.revoked).toEqual(expect.arrayContaining(fakes.urls.made));
	});

	it('goes on without a loop that fails', async () => {
		backend.ticket = { ...backend.ticket, backgroundAudio: 'beach', typingSounds: true };
		backend.answer('background', Response.json({ message: 'There is no such background track.' }, { status: 404 }));
		backend.answer('typing', () => Promise.reject(new TypeError('Failed to fetch')));
		const call = await listeningCall();
		await settle();
		expect(call.failures).toEqual([]);
		expect(call.engine.closed).toBe(false);
		expect(call.engine.backgroundAudio).toBeNull();
	});
});

describe('the recognition socket', () => {
	it('fails when it does not open within 10 s, closing it', async () => {
		vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'setInterval', 'clearInterval'] });
		const call = makeCall();
		await settleUntil(() => FakeSocket.instances.length === 1);
		await vi.advanceTimersByTimeAsync(9_999);
		expect(call.failures).toEqual([]);
		await vi.advanceTimersByTimeAsync(1);
		await call.started;
		expect(call.failures).toEqual([PIPELINE_TEXT.openTimedOut]);
		expect(FakeSocket.last.closeCalls).toBeGreaterThan(0);
	});

	it.each([
		{ event: 'error', happen: (socket: FakeSocket) => socket.error(), text: PIPELINE_TEXT.couldNotConnect },
		{ event: 'close', happen: (socket: FakeSocket) => socket.drop(), text: PIPELINE_TEXT.closedBeforeOpen }
	])('fails when an $event comes before the open', async ({ happen, text }) => {
		const call = makeCall();
		await vi.waitFor(() => expect(FakeSocket.instances).toHaveLength(1));
		happen(FakeSocket.last);
		await call.started;
		expect(call.failures).toEqual([text]);
		expect(fakes.Recorder.instances).toHaveLength(0);
	});

	it.each([
		{ event: 'a close', happen: (socket: FakeSocket) => socket.drop(), text: PIPELINE_TEXT.disconnected },
		{ event: 'an error', happen: (socket: FakeSocket) => socket.error(), text: PIPELINE_TEXT.connectionLost },
		{ event: 'a recognition error', happen: (socket: FakeSocket) => socket.receive({ type: 'Error' }), text: PIPELINE_TEXT.recognitionFailed }
	])('ends the call on $event during it, recorder and microphone stopped', async ({ happen, text }) => {
		const call = await listeningCall();
		happen(call.socket);
		expect(call.failures).toEqual([text]);
		expect(call.recorder.state).toBe('inactive');
		expect(fakes.microphone.track.readyState).toBe('ended');
	});

	it('ends the call when the recorder fails', async () => {
		const call = await listeningCall();
		call.recorder.onerror?.(new Event('error'));
		expect(call.failures).toEqual([PIPELINE_TEXT.recordingFailed]);
	});

	it('sends only non-empty chunks, only while the socket is open', async () => {
		const call = await listeningCall();
		call.recorder.emit(0);
		call.recorder.emit(12);
		call.socket.readyState = 2;
		call.recorder.emit(7);
		expect(call.socket.sent.map((data) => (data as Blob).size)).toEqual([12]);
	});

	it('sends a keep-alive every 5 s while the socket is open, and none after the call', async () => {
		vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'setInterval', 'clearInterval'] });
		const call = makeCall();
		await settleUntil(() => FakeSocket.instances.length === 1);
		FakeSocket.last.open();
		await call.started;
		const socket = FakeSocket.last;
		await vi.advanceTimersByTimeAsync(4_999);
		expect(socket.texts()).toEqual([]);
		await vi.advanceTimersByTimeAsync(1);
		expect(socket.texts()).toEqual([{ type: 'KeepAlive' }]);
		socket.readyState = 2;
		await vi.advanceTimersByTimeAsync(5_000);
		socket.readyState = 1;
		await vi.advanceTimersByTimeAsync(5_000);
		expect(socket.texts()).toEqual([{ type: 'KeepAlive' }, { type: 'KeepAlive' }]);
		call.engine.stop();
		await vi.advanceTimersByTimeAsync(20_000);
		expect(socket.texts()).toHaveLength(2);
	});
});

describe('recognition results', () => {
	it('shows interim words, gathers finals and answers them as one turn at speech_final', async () => {
		const call = await listeningCall();
		call.socket.receive(said('hello', false));
		expect(call.updates.at(-1)).toEqual(['listening', 'hello']);
		call.socket.receive(said('hello there'));
		call.socket.receive(said('how are', false));
		expect(call.updates.at(-1)).toEqual(['listening', 'hello there how are']);
		call.socket.receive(said('how are you'));
		expect(backend.of('reply')).toEqual([]);
		call.socket.receive('not json');
		call.socket.receive(said('', true, true));
		await vi.waitFor(() => expect(backend.of('reply')).toHaveLength(1));
		expect(backend.of('reply')[0]).toEqual({ action: 'reply', events: true, messages: [{ role: 'user', content: 'hello there how are you' }], agentId: 'agent-1' });
		expect(call.updates).toContainEqual(['thinking', 'hello there how are you']);
	});

	it('answers an utterance end only when words are pending; interim words alone are never a turn', async () => {
		const call = await listeningCall();
		call.socket.receive({ type: 'UtteranceEnd' });
		call.socket.receive(said('maybe', false));
		call.socket.receive({ type: 'UtteranceEnd' });
		await settle();
		expect(backend.of('reply')).toEqual([]);
		call.socket.receive(said('book Friday'));
		call.socket.receive({ type: 'UtteranceEnd' });
		await vi.waitFor(() => expect(backend.of('reply')).toHaveLength(1));
		expect(call.engine.pending).toBe('');
	});

	it('drops what is heard while muted or while the agent answers', async () => {
		const call = await listeningCall();
		call.socket.receive(said('first words'));
		call.engine.mute(true);
		expect([call.engine.pending, fakes.microphone.track.enabled]).toEqual(['', false]);
		call.socket.receive(said('muted words', true, true));
		call.engine.mute(false);
		expect(fakes.microphone.track.enabled).toBe(true);
		await settle();
		expect(backend.of('reply')).toEqual([]);

		const reply = replyBody();
		backend.answer('reply', reply.response);
		call.socket.receive(said('question', true, true));
		await vi.waitFor(() => expect(backend.of('reply')).toHaveLength(1));
		expect(fakes.microphone.track.enabled).toBe(false);
		call.socket.receive(said('talking over the agent', true, true));
		expect(call.engine.pending).toBe('');
		reply.write(textFrame('Sure.'));
		reply.end();
		await vi.waitFor(() => expect([call.state(), call.failures]).toEqual(['speaking', []]));
		FakeAudio.speech[0].end();
		await vi.waitFor(() => expect(call.state()).toBe('listening'));
		expect(backend.of('reply')).toHaveLength(1);
		expect(fakes.microphone.track.enabled).toBe(true);
	});

	it('opens a simulated call with the connected turn, so the agent speaks first', async () => {
		await listeningCall({ direction: 'inbound' });
		await vi.waitFor(() => expect(backend.of('reply')).toHaveLength(1));
		expect(backend.of('reply')[0]).toEqual({
			action: 'reply',
			events: true,
			messages: [{ role: 'user', content: '[Call connected]' }],
			agentId: 'agent-1',
			simulation: { direction: 'inbound' }
		});
	});
});

describe('a reply turn', () => {
	it('speaks the first sentence at once and each piece strictly after the one before has played', async () => {
		const call = await listeningCall();
		const reply = replyBody();
		backend.answer('reply', reply.response);
		const turn = call.engine.reply('What are your hours?');
		reply.write(textFrame('We open at nine. We close'));
		await vi.waitFor(() => expect(call.state()).toBe('speaking'));
		expect(backend.spoken()).toEqual(['We open at nine.']);
		expect(call.caption()).toBe('We open at nine. We close');
		reply.write(textFrame(' at five.'));
		reply.end();
		await settle();
		expect(backend.spoken()).toEqual(['We open at nine.']); // the first piece still plays
		expect(call.caption()).toBe('We open at nine. We close'); // no more "thinking" captions after the first sentence
		FakeAudio.speech[0].end();
		await vi.waitFor(() => expect(backend.spoken()).toEqual(['We open at nine.', 'We close at five.']));
		expect(call.caption()).toBe('We open at nine. We close at five.');
		FakeAudio.speech[1].end();
		await turn;
		expect(call.updates.at(-1)).toEqual(['listening', '']);
		expect(call.engine.history).toEqual([
			{ role: 'user', content: 'What are your hours?' },
			{ role: 'assistant', content: 'We open at nine. We close at five.' }
		]);
		expect(backend.of('speak')[0]).toEqual({ action: 'speak', text: 'We open at nine.', agentId: 'agent-1' });
		expect(fakes.urls.revoked).toEqual(fakes.urls.made);
		expect(fakes.microphone.track.enabled).toBe(true);
	});

	it.each([
		{ name: 'two sentences in one read', reads: ['We open at nine. We close at five.'], spoken: ['We open at nine.', 'We close at five.'] },
		{ name: '"Hello." then " World"', reads: ['Hello.', ' World'], spoken: ['Hello.', 'World'] },
		{ name: 'a line feed ends the first sentence', reads: ['Opening hours\nNine to five'], spoken: ['Opening hours', 'Nine to five'] },
		{ name: 'no sentence end at all', reads: ['Nine', ' to five'], spoken: ['Nine to five'] }
	])('cuts the first sentence off a streamed reply: $name', async ({ reads, spoken }) => {
		const call = await listeningCall();
		const reply = replyBody();
		backend.answer('reply', reply.response);
		const turn = call.engine.reply('When are you open?');
		for (const read of reads) {
			reply.write(textFrame(read));
			await vi.waitFor(() => expect(call.caption()).toContain(read.trim()));
		}
		reply.end();
		for (let piece = 0; piece < spoken.length; piece++) {
			await vi.waitFor(() => expect(FakeAudio.speech).toHaveLength(piece + 1));
			FakeAudio.speech[piece].end();
		}
		await turn;
		expect(backend.spoken()).toEqual(spoken);
	});

	it('speaks a plain-text reply only once all of it has arrived, in pieces of at most 1500 characters', async () => {
		const call = await listeningCall();
		const reply = replyBody('text/plain');
		backend.answer('reply', reply.response);
		const turn = call.engine.reply('Tell me everything');
		const words = 'word '.repeat(640).slice(0, 3200);
		reply.write(`Sentence one. ${words.slice(14, 2000)}`);
		await vi.waitFor(() => expect(call.state()).toBe('thinking'));
		await settle();
		expect(backend.spoken()).toEqual([]);
		reply.write(words.slice(2000));
		reply.end();
		for (let piece = 0; piece < 3; piece++) {
			await vi.waitFor(() => expect(FakeAudio.speech).toHaveLength(piece + 1));
			FakeAudio.speech[piece].end();
		}
		await turn;
		expect(backend.spoken().map((text) => text.length <= 1500)).toEqual([true, true, true]);
		expect(backend.spoken().join(' ').replace(/\s+/g, ' ')).toBe(`Sentence one. ${words.slice(14)}`.replace(/\s+/g, ' ').trim());
	});

	it('speaks 3,200 streamed characters without a sentence end as three pieces', async () => {
		const call = await listeningCall();
		const words = 'word '.repeat(640).slice(0, 3200);
		backend.answer('reply', new Response(textFrame(words), { headers: { 'Content-Type': 'text/event-stream' } }));
		const turn = call.engine.reply('Ramble on');
		for (let piece = 0; piece < 3; piece++) {
			await vi.waitFor(() => expect(FakeAudio.speech).toHaveLength(piece + 1));
			FakeAudio.speech[piece].end();
		}
		await turn;
		// The body ends in a space, which is trimmed away.
		expect(backend.spoken().map((text) => text.length)).toEqual([1499, 1499, 199]);
	});

	it('interrupted while speaking: the audio stops, queued pieces are never asked for, the partial reply stays', async () => {
		const call = await listeningCall();
		const reply = replyBody();
		backend.answer('reply', reply.response);
		void call.engine.reply('Tell me a story');
		reply.write(textFrame('Once upon a time. There was a clinic.'));
		await vi.waitFor(() => expect(call.state()).toBe('speaking'));
		expect(fakes.microphone.track.enabled).toBe(false);
		const playing = FakeAudio.speech[0];
		expect(playing.paused).toBe(false);

		call.engine.interrupt();
		expect([playing.paused, playing.src]).toEqual([true, '']);
		expect(fakes.urls.revoked).toEqual(fakes.urls.made);
		expect(call.updates.at(-1)).toEqual(['listening', undefined]);
		expect(fakes.microphone.track.enabled).toBe(true);
		reply.write(textFrame(' It was busy.'));
		reply.end();
		await settle();
		await settle();
		expect(backend.spoken()).toEqual(['Once upon a time.']);
		expect(call.engine.history).toEqual([
			{ role: 'user', content: 'Tell me a story' },
			{ role: 'assistant', content: 'Once upon a time. There was a clinic.' }
		]);
		expect(call.state()).toBe('listening');

		// The next turn carries the partial reply.
		call.socket.receive(said('go on', true, true));
		await vi.waitFor(() => expect(backend.of('reply')).toHaveLength(2));
		expect(backend.of('reply')[1].messages).toEqual([...call.engine.history.slice(0, 2), { role: 'user', content: 'go on' }]);
	});

	it.each([
		{ name: 'simulated', simulation: { direction: 'inbound' } as const, ends: true },
		{ name: 'real', simulation: undefined, ends: false }
	])('an "end" event in a $name call', async ({ simulation, ends }) => {
		const call = await listeningCall(simulation);
		if (simulation) {
			await vi.waitFor(() => expect(FakeAudio.speech).toHaveLength(1));
			FakeAudio.speech[0].end();
			await vi.waitFor(() => expect(call.state()).toBe('listening'));
		}
		backend.answer('reply', new Response(textFrame('Goodbye! ') + frame({ type: 'end' }) + textFrame('Unsaid.'), { headers: { 'Content-Type': 'text/event-stream' } }));
		const turn = call.engine.reply('bye');
		if (!ends) {
			await vi.waitFor(() => expect(FakeAudio.speech.length).toBeGreaterThan(0));
			for (const audio of FakeAudio.speech) audio.end();
			await vi.waitFor(() => expect(backend.spoken().at(-1)).toBe('Unsaid.'));
			FakeAudio.speech.at(-1)!.end();
		}
		await turn;
		if (ends) {
			expect(call.state()).toBe('ended');
			expect(call.engine.closed).toBe(true);
			expect(backend.spoken().filter((text) => text.includes('Unsaid'))).toEqual([]);
			expect(call.failures).toEqual([]);
		} else {
			expect(call.engine.closed).toBe(false);
			expect(call.state()).toBe('listening');
		}
	});

	it('keeps the typing loop playing while two long tools run; other tools play nothing', async () => {
		backend.ticket = { ...backend.ticket, typingSounds: true };
		const call = await listeningCall();
		await vi.waitFor(() => expect(call.engine.typingAudio).not.toBeNull());
		const typing = call.engine.typingAudio!;
		const reply = replyBody();
		backend.answer('reply', reply.response);
		const turn = call.engine.reply('search please');
		reply.write(frame({ type: 'tool', name: 'lookupContact' }));
		await settle();
		expect(typing.paused).toBe(true);
		typing.currentTime = 1.2;
		reply.write(frame({ type: 'tool', name: 'searchWeb' }) + frame({ type: 'tool', name: 'readWebPage' }));
		await vi.waitFor(() => expect(typing.paused).toBe(false));
		expect([call.engine.longTasks, typing.currentTime]).toEqual([2, 0]);
		reply.write(frame({ type: 'tool-end', name: 'searchWeb' }) + frame({ type: 'tool-end', name: 'lookupContact' }));
		await settle();
		expect([call.engine.longTasks, typing.paused]).toEqual([1, false]);
		reply.write(frame({ type: 'tool-end', name: 'readWebPage' }));
		await vi.waitFor(() => expect(typing.paused).toBe(true));
		reply.write(frame({ type: 'tool-end', name: 'readWebPage' }));
		reply.write(textFrame('Found it.'));
		reply.end();
		await vi.waitFor(() => expect(FakeAudio.speech).toHaveLength(1));
		FakeAudio.speech[0].end();
		await turn;
		expect(call.engine.longTasks).toBe(0);
	});

	it('sends the last 40 turns that have content, with the simulation; speech goes without it', async () => {
		const call = await listeningCall({ direction: 'outbound', purpose: 'Book a visit' });
		await vi.waitFor(() => expect(FakeAudio.speech).toHaveLength(1));
		FakeAudio.speech[0].end();
		await vi.waitFor(() => expect(call.state()).toBe('listening'));
		for (let i = 0; i < 25; i++) call.engine.history.push({ role: 'user', content: `turn ${i}` }, { role: 'assistant', content: i % 5 === 0 ? '' : `answer ${i}` });
		backend.answer('reply', new Response(null, { status: 200, headers: { 'Content-Type': 'text/plain' } }));
		await call.engine.reply('latest');
		const sent = backend.of('reply')[1];
		const messages = sent.messages as { content: string }[];
		expect(messages).toHaveLength(40);
		expect(messages.at(-1)).toEqual({ role: 'user', content: 'latest' });
		expect(messages.every((message) => message.content !== '')).toBe(true);
		expect(sent.simulation).toEqual({ direction: 'outbound', purpose: 'Book a visit' });
		expect(backend.of('speak').every((body) => !('simulation' in body))).toBe(true);
	});

	it.each([
		{ name: 'a reply without a body', answer: () => new Response(null, { status: 204 }), text: CALL_TEXT.noResponse },
		{ name: 'invalid JSON in a frame', answer: () => new Response(textFrame('Hi. ') + 'data: {"type":\n\n', { headers: { 'Content-Type': 'text/event-stream' } }), text: CALL_TEXT.invalidStream },
		{ name: 'a refusal with a message', answer: () => Response.json({ message: 'The agent is unavailable right now.' }, { status: 500 }), text: 'The agent is unavailable right now.' },
		{ name: 'a network failure', answer: () => Promise.reject(new TypeError('Failed to fetch')), text: CALL_TEXT.replyFailed },
		{
			name: 'a body that breaks off',
			answer: () => {
				const body = replyBody();
				body.write(textFrame('Half'));
				setTimeout(() => body.fail(new TypeError('network error')), 0);
				return body.response;
			},
			text: CALL_TEXT.replyFailed
		}
	])('ends the call on $name', async ({ answer, text }) => {
		const call = await listeningCall();
		backend.answer('reply', answer);
		await call.engine.reply('hello');
		expect(call.failures).toEqual([text]);
		expect(call.state()).toBe('ended');
	});

	it.each([
		{ name: 'media that cannot play', happen: () => FakeAudio.speech[0].break(), text: CALL_TEXT.playbackFailed },
		{
			name: 'a refused play()',
			before: () => (FakeAudio.refusal = Object.assign(new Error('play() can only start after a user gesture.'), { name: 'NotAllowedError' })),
			text: 'play() can only start after a user gesture.'
		}
	])('ends the call on $name, after the rest of the reply is read', async ({ before, happen, text }) => {
		const call = await listeningCall();
		before?.();
		const reply = replyBody();
		backend.answer('reply', reply.response);
		const turn = call.engine.reply('hello');
		reply.write(textFrame('One. Two.'));
		await vi.waitFor(() => expect(FakeAudio.speech).toHaveLength(1));
		happen?.();
		reply.end();
		await turn;
		expect(call.failures).toEqual([text]);
		expect(backend.spoken()).toEqual(['One.']);
	});
});

describe('stopping', () => {
	it('reports one failure, and nothing once the call has stopped', async () => {
		const call = await listeningCall();
		call.socket.receive({ type: 'Error' });
		call.engine.failure('Second failure.');
		call.socket.drop();
		call.recorder.onerror?.(new Event('error'));
		call.engine.stop();
		call.engine.interrupt();
		expect(call.failures).toEqual([PIPELINE_TEXT.recognitionFailed]);
		expect(call.updates.filter(([state]) => state === 'ended')).toHaveLength(1);
		expect(call.updates.at(-1)).toEqual(['ended', undefined]);
	});

	it('releases everything: the turn, the speech, the recorder, the microphone and the socket', async () => {
		const call = await listeningCall();
		const reply = replyBody();
		backend.answer('reply', reply.response);
		const turn = call.engine.reply('hello');
		reply.write(textFrame('Speaking now. More'));
		await vi.waitFor(() => expect(call.state()).toBe('speaking'));
		call.engine.stop();
		reply.write(textFrame(' text.'));
		reply.end();
		await turn;
		expect(FakeAudio.speech[0].paused).toBe(true);
		expect(call.recorder.state).toBe('inactive');
		expect(fakes.microphone.track.readyState).toBe('ended');
		expect(fakes.microphone.track.enabled).toBe(false);
		expect(call.socket.closeCalls).toBe(1);
		expect(call.engine.lifetime.signal.aborted).toBe(true);
		expect(backend.spoken()).toEqual(['Speaking now.']);
		expect(call.failures).toEqual([]);
	});
});
