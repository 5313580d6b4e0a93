import { fireEvent, render, screen } from '@testing-library/svelte';
import { describe, expect, it, vi } from 'vitest';
import { DASHBOARD_PLATFORM_KEY } from '$lib/platform/dashboard-platform';
import type { FileRecord } from '../chat/types';
import AttachmentPreview from './AttachmentPreview.svelte';
import ComposerAttachments from './ComposerAttachments.svelte';
import DictationIndicator from './DictationIndicator.svelte';
import type { Dictation } from './dictation.svelte';
import type { ComposerFileState } from './composer-files';
import { SharedFiles } from './shared-files.svelte';
import SharedFilesDialog from './SharedFilesDialog.svelte';

function platformContext(request: (path: string, init?: RequestInit) => Promise<Response> = async () => new Response(new Blob(['png']))) {
	return new Map<unknown, unknown>([[DASHBOARD_PLATFORM_KEY, { request }]]);
}

describe('composer attachments', () => {
	it('attaches documents and images, refuses the rest with a toast and empties the input', async () => {
		const files: ComposerFileState = $state({ attachedFiles: [], mentionedFiles: [], shareWithCalls: false });
		const toast = vi.fn();
		render(ComposerAttachments, { props: { files, sending: false, toast }, context: platformContext() });
		const input = screen.getByLabelText('Upload files') as HTMLInputElement;
		expect(input.multiple).toBe(true);
		Object.defineProperty(input, 'files', { configurable: true, value: [new File(['a'], 'quote.pdf'), new File(['b'], 'run.sh'), new File(['c'], 'tool.exe')] });
		await fireEvent.change(input);
		expect(toast).toHaveBeenCalledWith('Unsupported file: run.sh, tool.exe. Choose an image, document, text, spreadsheet, or data file.');
		expect(files.attachedFiles.map((file) => file.name)).toEqual(['quote.pdf']);
		expect(input.value).toBe('');
		expect(await screen.findByLabelText('Allow the assistant to use these files on calls')).toBeTruthy();
		await fireEvent.click(screen.getByRole('button', { name: 'Remove quote.pdf' }));
		expect(files.attachedFiles).toEqual([]);
	});
});

describe('attachment preview', () => {
	it.each([
		{ name: 'report.final.pdf', size: 1536, meta: 'PDF · 2 KB' },
		{ name: 'notes.', size: 1023, meta: 'FILE · 1023 B' }
	])('$name reads "$meta"', ({ name, size, meta }) => {
		const { container } = render(AttachmentPreview, { props: { file: { id: 'f', name, size, status: 'ready' } }, context: platformContext() });
		expect(container.querySelector('.attachment-meta')?.textContent).toBe(meta);
		expect(container.querySelector('.document-type')).not.toBeNull();
	});

	it('asks for an image preview of a stored file and aborts it when the chip goes away', async () => {
		let signal: AbortSignal | undefined;
		const request = vi.fn(async (_path: string, init?: RequestInit) => {
			signal = init?.signal ?? undefined;
			return new Promise<Response>(() => {});
		});
		const { unmount } = render(AttachmentPreview, { props: { file: { id: 'a b', name: 'logo.png', size: 10, status: 'ready' } }, context: platformContext(request) });
		expect(request).toHaveBeenCalledWith('/app/files/a%20b?preview', expect.anything());
		unmount();
		expect(signal?.aborted).toBe(true);
	});
});

describe('files dialog', () => {
	const records: FileRecord[] = [
		{ id: 'a', name: 'menu.pdf', size: 2048, status: 'queued' },
		{ id: 'b', name: 'bad.csv', size: 10, status: 'failed', error: 'Unreadable' }
	];

	it('lists documents with their states and shows the empty media tab', async () => {
		const shared = new SharedFiles(async () => Response.json(records));
		await shared.load('agent', () => true);
		const onmention = vi.fn();
		render(SharedFilesDialog, { props: { shared, agentName: 'Front Desk', onretry: vi.fn(), onmention, ondownload: vi.fn(), ondelete: vi.fn() }, context: platformContext() });
		expect(screen.getByText('Shared with Front Desk')).toBeTruthy();
		expect(screen.getByText('Processing…')).toBeTruthy();
		expect(screen.getByText('Could not process').getAttribute('title')).toBe('Unreadable');
		await fireEvent.click(screen.getAllByRole('button', { name: 'Mention in chat' })[0]);
		expect(onmention).toHaveBeenCalledWith(records[0]);
		await fireEvent.click(screen.getByRole('button', { name: 'Media' }));
		expect(await screen.findByText('No media shared yet')).toBeTruthy();
		expect(screen.getByText('Attachments shared with Front Desk stay here when you clear the conversation.')).toBeTruthy();
	});

	it('offers Retry after a failed load', async () => {
		const shared = new SharedFiles(async () => new Response('', { status: 500 }));
		await shared.load('agent', () => true);
		const onretry = vi.fn();
		render(SharedFilesDialog, { props: { shared, agentName: '', onretry, onmention: vi.fn(), ondownload: vi.fn(), ondelete: vi.fn() }, context: platformContext() });
		expect(screen.getByRole('alert').textContent).toBe('Files could not be loaded.');
		await fireEvent.click(screen.getByRole('button', { name: 'Retry' }));
		expect(onretry).toHaveBeenCalled();
	});
});

describe('dictation indicator', () => {
	it.each([
		{ recording: true, transcribing: false, name: 'Listening. Recording stops after a pause.', transcribingClass: false },
		{ recording: false, transcribing: true, name: 'Transcribing audio', transcribingClass: true }
	])('is a status named "$name" while recording is $recording', ({ recording, transcribing, name, transcribingClass }) => {
		const dictation = { recording, transcribing } as Dictation;
		render(DictationIndicator, { props: { dictation } });
		const status = screen.getByRole('status', { name });
		expect(status.classList.contains('dictation-indicator')).toBe(true);
		expect(status.classList.contains('is-transcribing')).toBe(transcribingClass);
	});

	it('is absent while idle', () => {
		const { container } = render(DictationIndicator, { props: { dictation: { recording: false, transcribing: false } as Dictation } });
		expect(container.querySelector('.dictation-indicator')).toBeNull();
	});
});
