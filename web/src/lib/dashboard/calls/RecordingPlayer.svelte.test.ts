import { fireEvent, render, screen } from '@testing-library/svelte';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { CallsBackend, platformContext } from '../testing/calls-backend';
import CallSummaryTranscript from './CallSummaryTranscript.svelte';
import RecordingPlayer from './RecordingPlayer.svelte';

describe('the recording player', () => {
	let play: ReturnType<typeof vi.fn>;
	let pause: ReturnType<typeof vi.fn>;

	beforeEach(() => {
		play = vi.fn(async () => {});
		pause = vi.fn();
		vi.spyOn(HTMLMediaElement.prototype, 'play').mockImplementation(play as () => Promise<void>);
		vi.spyOn(HTMLMediaElement.prototype, 'pause').mockImplementation(pause as () => void);
	});
	afterEach(() => vi.restoreAllMocks());

	function audio(): HTMLAudioElement {
		return document.querySelector('audio')!;
	}

	/** What the element reports as it loads and plays. */
	async function report(fields: { duration?: number; currentTime?: number; paused?: boolean }, ...events: string[]) {
		for (const [name, value] of Object.entries(fields)) Object.defineProperty(audio(), name, { configurable: true, writable: true, value });
		for (const event of events) await fireEvent(audio(), new Event(event));
	}

	const time = () => document.querySelector('.recording-time')?.textContent;
	const seek = () => screen.getByRole('slider', { name: 'Recording position' }) as HTMLInputElement;

	it('shows the position and length once the length is known, and seeks', async () => {
		render(RecordingPlayer, { src: 'blob:call' });
		expect(audio().getAttribute('src')).toBe('blob:call');
		expect(audio().getAttribute('preload')).toBe('metadata');
		expect(time()).toBe('0:00 / –:––');
		expect(seek().disabled).toBe(true);

		await report({ duration: 61.9 }, 'durationchange', 'loadedmetadata');
		expect(time()).toBe('0:00 / 1:01');
		expect(seek().disabled).toBe(false);
		expect(seek().max).toBe('61.9');

		await report({ currentTime: 42.7 }, 'timeupdate');
		expect(time()).toBe('0:42 / 1:01');
		expect(seek().getAttribute('aria-valuetext')).toBe('0:42');
		await fireEvent.input(seek(), { target: { value: '10.5' } });
		expect(audio().currentTime).toBe(10.5);
	});

	it('keeps the length unknown and the seek bar off for a stream still growing', async () => {
		render(RecordingPlayer, { src: 'blob:call' });
		await report({ duration: Infinity, paused: false }, 'durationchange', 'play', 'playing');
		expect(time()).toBe('0:00 / –:––');
		expect(seek().disabled).toBe(true);
		expect(screen.getByRole('button', { name: 'Pause recording' })).toBeTruthy();
	});

	it('plays and pauses; a refused start shows the alert until the recording plays', async () => {
		render(RecordingPlayer, { src: 'blob:call' });
		play.mockRejectedValueOnce(new DOMException('not allowed', 'NotAllowedError'));
		await fireEvent.click(screen.getByRole('button', { name: 'Play recording' }));
		expect((await screen.findByRole('alert')).textContent).toBe('Recording could not be played.');

		await fireEvent.click(screen.getByRole('button', { name: 'Play recording' }));
		expect(play).toHaveBeenCalledTimes(2);
		await report({ paused: false }, 'play', 'playing');
		expect(screen.queryByRole('alert')).toBeNull();
		await fireEvent.click(screen.getByRole('button', { name: 'Pause recording' }));
		expect(pause).toHaveBeenCalled();
	});

	it('shows the alert when the audio fails to load, and pauses when removed', async () => {
		const view = render(RecordingPlayer, { src: 'blob:broken' });
		await report({}, 'error');
		expect(screen.getByRole('alert').textContent).toBe('Recording could not be played.');
		pause.mockClear();
		view.unmount();
		expect(pause).toHaveBeenCalled();
	});
});

describe('summary and transcript', () => {
	function show(props: { callId: string; available: boolean }) {
		const backend = new CallsBackend();
		const { context } = platformContext(backend);
		const view = render(CallSummaryTranscript, { props, context });
		return { backend, ...view };
	}

	const texts = () => [...document.querySelectorAll('.call-summary p')].map((element) => [element.getAttribute('role'), element.textContent]);

	it('asks nothing when the call has neither yet', () => {
		const { backend } = show({ callId: 'c1', available: false });
		expect(backend.request).not.toHaveBeenCalled();
		expect(texts()).toEqual([
			[null, 'We’re still working on the summary.'],
			[null, 'We’re still working on the transcript.']
		]);
	});

	it('shows the loading texts, then the trimmed texts with their line breaks; a summary of spaces is still being worked on', async () => {
		const { backend } = show({ callId: 'c 1', available: true });
		expect(texts()).toEqual([
			['status', 'Loading summary…'],
			['status', 'Loading transcript…']
		]);
		const pending = backend.waiting('/app/telephony/calls/c%201/transcript');
		pending.answer(Response.json({ summary: '   ', text: '  Agent: Hello.\nCaller: <i>Hi</i>.\n' }));
		await vi.waitFor(() => expect(texts()[1][1]).toBe('Agent: Hello.\nCaller: <i>Hi</i>.'));
		expect(texts()[0][1]).toBe('We’re still working on the summary.');
		expect(document.querySelector('.call-summary i')).toBeNull();
	});

	it.each([
		{ what: 'a 500', act: (request: { answer(r: Response): void; fail(): void }) => request.answer(new Response('<html/>', { status: 500 })) },
		{ what: 'a network failure', act: (request: { answer(r: Response): void; fail(): void }) => request.fail() },
		{ what: 'a body that is not JSON', act: (request: { answer(r: Response): void; fail(): void }) => request.answer(new Response('<html/>')) }
	])('shows both failure texts after $what', async ({ act }) => {
		const { backend } = show({ callId: 'c1', available: true });
		act(backend.waiting('/app/telephony/calls/c1/transcript'));
		await vi.waitFor(() =>
			expect(texts()).toEqual([
				['alert', 'Summary could not be loaded.'],
				['alert', 'Transcript could not be loaded.']
			])
		);
	});

	it('asks again for another call and drops the answer of the earlier one', async () => {
		const { backend, rerender } = show({ callId: 'c1', available: true });
		await rerender({ callId: 'c2', available: true });
		const [first, second] = backend.requests;
		expect(first.init?.signal?.aborted).toBe(true);
		second.answer(Response.json({ summary: 'Second call.', text: 'Two.' }));
		await vi.waitFor(() => expect(texts()[0][1]).toBe('Second call.'));
	});
});
