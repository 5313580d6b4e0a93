import { describe, expect, it, vi } from 'vitest';
import { uploadAttachment } from '../chat/chat-state.svelte';
import {
	extensionLabel,
	formatFileSize,
	isSendKey,
	sendButtonMode,
	sortChosenFiles,
	UNSUPPORTED_FILES
} from './attachments';
import { createSpeechEndDetector, rootMeanSquare } from './speech-end';
import { joinTranscript } from './dictation.svelte';

describe('choosing files', () => {
	it('keeps documents and images in order and names the rest', () => {
		const names = ['notes.PDF', 'setup.exe', 'photo.jpeg', 'archive', 'data.csv', 'movie.mp4', 'notes.PDF'];
		const { accepted, refused } = sortChosenFiles(names.map((name) => ({ name })));
		expect(accepted.map((file) => file.name)).toEqual(['notes.PDF', 'photo.jpeg', 'data.csv', 'notes.PDF']);
		expect(UNSUPPORTED_FILES(refused)).toBe('Unsupported file: setup.exe, archive, movie.mp4. Choose an image, document, text, spreadsheet, or data file.');
	});
});

describe('upload request', () => {
	async function upload(name: string, share: boolean) {
		const request = vi.fn(async (_path: string, _init?: RequestInit) => new Response(null, { status: 201 }));
		const file = new File(['x'], name);
		const id = await uploadAttachment(request, { file, name }, 'agent/1', share);
		const [path, init] = request.mock.calls[0];
		return { id, path, init: init!, headers: init!.headers as Record<string, string>, file };
	}

	it.each([
		{ name: 'logo.png', share: true, header: undefined },
		{ name: 'price list.pdf', share: false, header: 'false' },
		{ name: 'price list.pdf', share: true, header: 'true' }
	])('$name with the tick $share sends x-share-with-calls $header', async ({ name, share, header }) => {
		const sent = await upload(name, share);
		expect(sent.path).toBe(`/app/files/${sent.id}`);
		expect(sent.id).toMatch(/^[0-9a-f-]{36}$/);
		expect(sent.init.method).toBe('PUT');
		expect(sent.init.body).toBe(sent.file);
		expect(sent.headers['x-agent-id']).toBe('agent/1');
		expect(sent.headers['x-file-name']).toBe(encodeURIComponent(name));
		expect(sent.headers['x-share-with-calls']).toBe(header);
	});

	it('encodes names that headers cannot carry as they are', async () => {
		expect((await upload('Rechnung März\n.pdf', false)).headers['x-file-name']).toBe('Rechnung%20M%C3%A4rz%0A.pdf');
	});
});

describe('attachment chip texts', () => {
	it.each([
		{ name: 'report.final.pdf', label: 'PDF' },
		{ name: 'ends with a dot.', label: 'FILE' },
		{ name: 'README', label: 'README' },
		{ name: 'photo.Jpeg', label: 'JPEG' }
	])('$name shows $label', ({ name, label }) => expect(extensionLabel(name)).toBe(label));

	it.each([
		{ bytes: 1023, text: '1023 B' },
		{ bytes: 1024, text: '1 KB' },
		{ bytes: 1536, text: '2 KB' },
		{ bytes: 1024 * 1024 - 1, text: '1024 KB' },
		{ bytes: 1_572_864, text: '1.5 MB' }
	])('$bytes bytes show $text', ({ bytes, text }) => expect(formatFileSize(bytes)).toBe(text));
});

describe('composer keys and send button', () => {
	it.each([
		{ key: 'Enter', shiftKey: false, isComposing: false, keyCode: 13, sends: true },
		{ key: 'Enter', shiftKey: true, isComposing: false, keyCode: 13, sends: false },
		{ key: 'Enter', shiftKey: false, isComposing: true, keyCode: 13, sends: false },
		{ key: 'Enter', shiftKey: false, isComposing: false, keyCode: 229, sends: false },
		{ key: 'a', shiftKey: false, isComposing: false, keyCode: 65, sends: false }
	])('$key shift=$shiftKey composing=$isComposing keyCode=$keyCode sends: $sends', ({ sends, ...event }) => {
		expect(isSendKey(event)).toBe(sends);
	});

	it.each([
		{ content: true, recording: true, mode: 'stop' },
		{ content: false, recording: true, mode: 'stop' },
		{ content: true, recording: false, mode: 'send' },
		{ content: false, recording: false, mode: 'voice' }
	])('content=$content recording=$recording is $mode', ({ content, recording, mode }) => {
		expect(sendButtonMode(content, recording)).toBe(mode);
	});
});

describe('end of speech', () => {
	/** Runs the detector over steps of `every` ms with the level `rms(t)`; answers the first end and when. */
	function run(rms: (t: number) => number, every = 50, until = 70_000) {
		const step = createSpeechEndDetector(0);
		for (let t = every; t <= until; t += every) {
			const result = step(rms(t), t);
			if (result === 'complete' || result === 'empty') return { result, at: t };
		}
		return { result: 'running', at: until };
	}

	it('ends as empty after 10 s of silence', () => {
		expect(run(() => 0.001)).toEqual({ result: 'empty', at: 10_000 });
	});

	it('never completes on 150 ms of speech; ends empty at 10 s', () => {
		expect(run((t) => (t <= 150 ? 0.2 : 0.001))).toEqual({ result: 'empty', at: 10_000 });
	});

	it('completes 2 s after the last of enough speech', () => {
		expect(run((t) => (t <= 500 ? 0.2 : 0.001))).toEqual({ result: 'complete', at: 2500 });
	});

	it('counts at most 100 ms for a late step', () => {
		const step = createSpeechEndDetector(0);
		expect(step(0.2, 300)).toBe('speech'); // 100 ms counted, not 300
		expect(step(0.001, 2300)).toBe('silence'); // 100 ms of speech is not enough to end
	});

	it('keeps a steady loud level as speech: the floor stays capped', () => {
		expect(run(() => 0.07, 50, 60_000)).toEqual({ result: 'running', at: 60_000 });
		expect(run(() => 0.05, 50, 60_000).result).toBe('running');
	});

	it('measures the level as a root mean square', () => {
		expect(rootMeanSquare(new Float32Array([0.5, -0.5, 0.5, -0.5]))).toBeCloseTo(0.5);
		expect(rootMeanSquare(new Float32Array(0))).toBe(0);
	});
});

it('adds a transcript after one space, leaving empty parts out', () => {
	expect(joinTranscript('Call', 'Maria')).toBe('Call Maria');
	expect(joinTranscript('', 'Maria')).toBe('Maria');
	expect(joinTranscript('Call', '')).toBe('Call');
});
