import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { FileRecord } from '../chat/types';
import { attachChosenFiles, mentionFile, removeAttachedFile, removeMentionedFile, type ComposerFileState } from './composer-files';
import { Dictation, DICTATION_TEXT, RECORDING_CAP_MS } from './dictation.svelte';
import { downloadSharedFile, SharedFiles } from './shared-files.svelte';

class FakeRecorder {
	static last: FakeRecorder;
	state: 'inactive' | 'recording' = 'inactive';
	mimeType = 'audio/ogg';
	ondataavailable: ((event: { data: Blob }) => void) | null = null;
	onstop: (() => void) | null = null;
	onerror: (() => void) | null = null;
	constructor(readonly stream: MediaStream) {
		FakeRecorder.last = this;
	}
	start() {
		this.state = 'recording';
	}
	stop() {
		this.state = 'inactive';
		this.ondataavailable?.({ data: new Blob(['voice'], { type: 'audio/webm;codecs=opus' }) });
		this.onstop?.();
	}
}

function setup(answer: () => Promise<Response> = async () => Response.json({ text: 'call Maria' })) {
	const track = { stop: vi.fn() };
	const stream = { getTracks: () => [track] } as unknown as MediaStream;
	let onend: (empty: boolean) => void = () => {};
	const stopWatch = vi.fn();
	const request = vi.fn(async () => answer());
	const toast = vi.fn();
	const ontext = vi.fn();
	const dictation = new Dictation({
		request,
		toast,
		ontext,
		mediaDevices: () => ({ getUserMedia: async () => stream }),
		recorder: () => FakeRecorder as unknown as typeof MediaRecorder,
		watch: (_stream, end) => {
			onend = end;
			return stopWatch;
		}
	});
	return { dictation, request, toast, ontext, track, stopWatch, end: (empty: boolean) => onend(empty) };
}

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe('dictation', () => {
	it('records until the pause, transcribes with the chunk type and hands over the text', async () => {
		const { dictation, request, ontext, track, stopWatch, end } = setup();
		await dictation.toggle();
		expect(dictation.recording).toBe(true);
		end(false);
		await vi.advanceTimersByTimeAsync(0);
		expect(request).toHaveBeenCalledWith('/app/chat/transcribe', expect.objectContaining({ method: 'POST', headers: { 'Content-Type': 'audio/webm;codecs=opus' } }));
		expect(ontext).toHaveBeenCalledWith('call Maria');
		expect(track.stop).toHaveBeenCalled();
		expect(stopWatch).toHaveBeenCalled();
		expect(dictation).toMatchObject({ recording: false, transcribing: false, opening: false });
	});

	it('sends nothing when no speech came', async () => {
		const { dictation, request, end } = setup();
		await dictation.toggle();
		end(true);
		await vi.advanceTimersByTimeAsync(0);
		expect(request).not.toHaveBeenCalled();
		expect(dictation.recording).toBe(false);
	});

	it('stops at the cap and by the button', async () => {
		const first = setup();
		await first.dictation.toggle();
		await vi.advanceTimersByTimeAsync(RECORDING_CAP_MS);
		expect(first.request).toHaveBeenCalledTimes(1);
		const second = setup();
		await second.dictation.toggle();
		await second.dictation.toggle();
		await vi.advanceTimersByTimeAsync(0);
		expect(second.request).toHaveBeenCalledTimes(1);
	});

	it.each([
		{ answer: async () => new Response('no', { status: 500 }), toast: DICTATION_TEXT.refused },
		{ answer: async () => Promise.reject(new TypeError('Failed to fetch')), toast: DICTATION_TEXT.failed }
	])('toasts "$toast" when the transcription fails', async ({ answer, toast }) => {
		const run = setup(answer);
		await run.dictation.toggle();
		run.end(false);
		await vi.advanceTimersByTimeAsync(0);
		expect(run.toast).toHaveBeenCalledWith(toast);
		expect(run.ontext).not.toHaveBeenCalled();
		expect(run.dictation.transcribing).toBe(false);
	});

	it('stops without transcribing when the layout goes away', async () => {
		const { dictation, request, track } = setup();
		await dictation.toggle();
		dictation.destroy();
		await vi.advanceTimersByTimeAsync(0);
		expect(request).not.toHaveBeenCalled();
		expect(track.stop).toHaveBeenCalled();
	});

	it('says so when the browser has no recorder, and passes on a refused microphone', async () => {
		const toast = vi.fn();
		const bare = new Dictation({ request: vi.fn(), toast, ontext: vi.fn(), mediaDevices: () => undefined, recorder: () => undefined });
		await bare.toggle();
		expect(toast).toHaveBeenCalledWith(DICTATION_TEXT.unavailable);
		const refused = new Dictation({
			request: vi.fn(),
			toast,
			ontext: vi.fn(),
			mediaDevices: () => ({ getUserMedia: async () => Promise.reject(new DOMException('Permission denied', 'NotAllowedError')) }),
			recorder: () => FakeRecorder as unknown as typeof MediaRecorder
		});
		await refused.toggle();
		expect(toast).toHaveBeenLastCalledWith('Permission denied');
		expect(refused).toMatchObject({ recording: false, opening: false });
	});
});

describe('composer files', () => {
	it('attaches the same file twice, refuses other kinds and clears the tick with the last document', () => {
		const state: ComposerFileState = { attachedFiles: [], mentionedFiles: [], shareWithCalls: false };
		const pdf = new File(['x'], 'a.pdf');
		const png = new File(['x'], 'b.png');
		expect(attachChosenFiles(state, [pdf, pdf, png, new File(['x'], 'c.exe')])).toEqual(['c.exe']);
		expect(state.attachedFiles.map((file) => file.name)).toEqual(['a.pdf', 'a.pdf', 'b.png']);
		state.shareWithCalls = true;
		removeAttachedFile(state, 0);
		expect(state.shareWithCalls).toBe(true);
		removeAttachedFile(state, 0);
		expect(state.shareWithCalls).toBe(false);

		const record: FileRecord = { id: 'f1', name: 'menu.pdf', size: 3, status: 'ready' };
		mentionFile(state, record);
		mentionFile(state, record);
		expect(state.mentionedFiles).toEqual([record]);
		removeMentionedFile(state, 'f1');
		expect(state.mentionedFiles).toEqual([]);
	});
});

describe('shared files', () => {
	const records: FileRecord[] = [
		{ id: 'a', name: 'photo.png', size: 1, status: 'ready' },
		{ id: 'b', name: 'menu.pdf', size: 1, status: 'queued' }
	];

	it('lists an agent’s files by tab and drops an answer for an agent no longer selected', async () => {
		const shared = new SharedFiles(async () => Response.json(records));
		expect(await shared.load('agent', () => true)).toEqual(records);
		expect(shared.visible.map((file) => file.id)).toEqual(['b']);
		shared.fileType = 'media';
		expect(shared.visible.map((file) => file.id)).toEqual(['a']);
		expect(await shared.load('agent', () => false)).toEqual([]);
		expect(shared.files).toEqual([]);
	});

	it.each([
		{ answer: async () => new Response('', { status: 500 }), error: 'Files could not be loaded.' },
		{ answer: async () => Promise.reject(new TypeError('Failed to fetch')), error: 'Files could not be loaded.' }
	])('shows "$error" when loading fails', async ({ answer }) => {
		const shared = new SharedFiles(answer);
		await shared.load('agent', () => true);
		expect(shared).toMatchObject({ loading: false, error: 'Files could not be loaded.' });
	});

	it('downloads under the record’s name and names the failure', async () => {
		const save = vi.fn(async () => true);
		await downloadSharedFile(async (path) => (path === '/app/files/b' ? new Response('bytes') : new Response('', { status: 404 })), save, records[1]);
		const [name, bytes, type] = save.mock.calls[0] as unknown as [string, Uint8Array, string];
		expect([name, new TextDecoder().decode(bytes), type]).toEqual(['menu.pdf', 'bytes', 'application/octet-stream']);
		await expect(downloadSharedFile(async () => new Response('', { status: 404 }), save, records[1])).rejects.toThrow('File could not be downloaded.');
		await expect(downloadSharedFile(async () => Promise.reject(new TypeError('x')), save, records[1])).rejects.toThrow('Download failed.');
	});

	it('removes a deleted file and keeps it when deletion is refused', async () => {
		let status = 500;
		const shared = new SharedFiles(async (_path, init) => (init?.method === 'DELETE' ? new Response('', { status }) : Response.json(records)));
		await shared.load('agent', () => true);
		await expect(shared.remove(records[0])).rejects.toThrow('File could not be deleted.');
		expect(shared.files).toHaveLength(2);
		status = 200;
		await shared.remove(records[0]);
		expect(shared.files.map((file) => file.id)).toEqual(['b']);
	});
});
