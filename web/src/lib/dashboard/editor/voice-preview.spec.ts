import { describe, expect, it, vi } from 'vitest';
import { VOICE_PREVIEW_FAILED, VoicePreview } from './voice-preview';

/** An audio element that records what happens to it; play() answers as told. */
class FakeAudio {
	played = false;
	paused = false;
	onended: (() => void) | null = null;
	onerror: (() => void) | null = null;
	constructor(
		readonly src: string,
		private readonly playback: Promise<void>
	) {}
	play() {
		this.played = true;
		return this.playback;
	}
	pause() {
		this.paused = true;
	}
}

function setup({ refusePlayback = false } = {}) {
	const pending: { path: string; init?: RequestInit; resolve: (response: Response) => void; reject: (error: Error) => void }[] = [];
	const request = vi.fn(
		(path: string, init?: RequestInit) =>
			new Promise<Response>((resolve, reject) => pending.push({ path, init, resolve, reject }))
	);
	const toasts: string[] = [];
	const audios: FakeAudio[] = [];
	const revoked: string[] = [];
	let urls = 0;
	const preview = new VoicePreview({
		request,
		showToast: (text) => toasts.push(text),
		createAudio: (url) => {
			const audio = new FakeAudio(url, refusePlayback ? Promise.reject(new Error('NotAllowedError')) : Promise.resolve());
			audios.push(audio);
			return audio as unknown as HTMLAudioElement;
		},
		createObjectURL: () => `blob:sample-${++urls}`,
		revokeObjectURL: (url) => revoked.push(url)
	});
	return { preview, request, pending, toasts, audios, revoked };
}

describe('voice previews', () => {
	it('asks for the voice’s own sample, or speaks a trimmed test text', async () => {
		const { preview, pending } = setup();
		void preview.preview('Female British', '0.9');
		void preview.preview('Male Irish', '1.1', '  Hello there  ');
		expect(pending[0].path).toBe('/app/voices?voice=Female%20British&speed=0.9');
		expect(pending[0].init).toBeUndefined();
		expect(pending[1].path).toBe('/app/voices?voice=Male%20Irish&speed=1.1');
		expect(pending[1].init?.method).toBe('POST');
		expect(new Headers(pending[1].init?.headers).get('Content-Type')).toBe('application/json');
		expect(JSON.parse(pending[1].init?.body as string)).toEqual({ voice: 'Male Irish', speed: '1.1', text: 'Hello there' });
	});

	it.each([
		{ voice: '', speed: '1' },
		{ voice: 'Female American', speed: '' },
		{ voice: undefined, speed: '1' },
		{ voice: 'Female American', speed: undefined }
	])('sends nothing for voice $voice and speed $speed', async ({ voice, speed }) => {
		const { preview, request } = setup();
		await preview.preview(voice, speed);
		expect(request).not.toHaveBeenCalled();
	});

	it('a second choice while the first sample loads stops the first: only the second plays', async () => {
		const { preview, pending, audios, toasts } = setup();
		const first = preview.preview('Female American', '1');
		const second = preview.preview('Male American', '1');
		await Promise.all([pending[1].resolve(new Response(new Blob(['b']))), second]);
		pending[0].resolve(new Response(new Blob(['a'])));
		await first;
		expect(audios).toHaveLength(1);
		expect(audios[0].src).toBe('blob:sample-1');
		expect(audios[0].played).toBe(true);
		expect(toasts).toEqual([]);
	});

	it('drops an answer whose body arrives after a stop, and every answer after the layout ends', async () => {
		const { preview, pending, audios } = setup();
		let release!: (blob: Blob) => void;
		const slowBody = { ok: true, blob: () => new Promise<Blob>((resolve) => (release = resolve)) } as unknown as Response;
		const first = preview.preview('Female American', '1');
		pending[0].resolve(slowBody);
		await vi.waitFor(() => expect(release).toBeTypeOf('function'));
		preview.stop();
		release(new Blob(['late']));
		await first;
		const second = preview.preview('Female Irish', '1');
		preview.destroy();
		pending[1].resolve(new Response(new Blob(['late'])));
		await second;
		expect(audios).toHaveLength(0);
	});

	it('revokes the sample’s URL when it ends, fails or is stopped', async () => {
		const { preview, pending, audios, revoked } = setup();
		for (const [index, finish] of [
			[0, (audio: FakeAudio) => audio.onended?.()],
			[1, (audio: FakeAudio) => audio.onerror?.()],
			[2, () => preview.stop()]
		] as const) {
			const playing = preview.preview('Female American', '1');
			pending[index].resolve(new Response(new Blob(['x'])));
			await playing;
			finish(audios[index]);
			expect(revoked).toEqual(audios.slice(0, index + 1).map((audio) => audio.src));
		}
		expect(audios[2].paused).toBe(true);
		expect(audios[2].onended).toBeNull();
		// A new preview stops the one playing and frees its URL too.
		const playing = preview.preview('Male Indian', '1');
		pending[3].resolve(new Response(new Blob(['x'])));
		await playing;
		void preview.preview('Male Indian', '0.9');
		expect(audios[3].paused).toBe(true);
		expect(revoked.at(-1)).toBe(audios[3].src);
	});

	it.each([
		{ name: 'a network failure', answer: 'network' as const, refusePlayback: false },
		{ name: 'a refusal', answer: new Response('{}', { status: 404 }), refusePlayback: false },
		{ name: 'refused playback', answer: new Response(new Blob(['x'])), refusePlayback: true }
	])('shows the toast after $name, and frees what it made', async ({ answer, refusePlayback }) => {
		const { preview, pending, toasts, revoked, audios } = setup({ refusePlayback });
		const playing = preview.preview('Female American', '1');
		if (answer === 'network') pending[0].reject(new TypeError('Failed to fetch'));
		else pending[0].resolve(answer);
		await playing;
		expect(toasts).toEqual([VOICE_PREVIEW_FAILED]);
		expect(revoked).toHaveLength(audios.length);
	});
});
