// The composer's files: choosing them, their chips, and the upload of one attached file.
import { isDocumentOrImage, isImageFile } from '$lib/data/files';
import type { FetchFunction } from '$lib/data/repository';

export const UNSUPPORTED_FILES = (names: readonly string[]) =>
	`Unsupported file: ${names.join(', ')}. Choose an image, document, text, spreadsheet, or data file.`;

/** Splits chosen files into those the composer takes, in order, and the refused names. */
export function sortChosenFiles<T extends { name: string }>(files: Iterable<T>): { accepted: T[]; refused: string[] } {
	const accepted: T[] = [];
	const refused: string[] = [];
	for (const file of files) {
		if (isDocumentOrImage(file.name)) accepted.push(file);
		else refused.push(file.name);
	}
	return { accepted, refused };
}

/** Whether the "use these files on calls" tick applies: some attached file is not an image. */
export function hasShareableFile(files: readonly { name: string }[]): boolean {
	return files.some((file) => !isImageFile(file.name));
}

/** The upload of one attached file under a new id; images carry no share header. */
export function buildUploadRequest(file: File, id: string, agentId: string, shareWithCalls: boolean): { path: string; init: RequestInit } {
	const headers: Record<string, string> = {
		'x-file-name': encodeURIComponent(file.name),
		'x-agent-id': agentId
	};
	if (!isImageFile(file.name)) headers['x-share-with-calls'] = shareWithCalls ? 'true' : 'false';
	return { path: `/app/files/${encodeURIComponent(id)}`, init: { method: 'PUT', headers, body: file } };
}

/** Uploads an attached file under a new random id; answers the id, or throws the send's text. */
export async function uploadAttachment(request: FetchFunction, file: File, agentId: string, shareWithCalls: boolean): Promise<string> {
	const id = crypto.randomUUID();
	const { path, init } = buildUploadRequest(file, id, agentId, shareWithCalls);
	const response = await request(path, init);
	if (!response.ok) throw new Error('Attachment could not be uploaded.');
	return id;
}

/** The upper-case extension of a name, or "FILE" when it has none after its last dot. */
export function extensionLabel(name: string): string {
	const extension = name.slice(name.lastIndexOf('.') + 1);
	return extension === '' ? 'FILE' : extension.toUpperCase();
}

export function formatFileSize(bytes: number): string {
	if (bytes < 1024) return `${bytes} B`;
	if (bytes < 1024 * 1024) return `${Math.ceil(bytes / 1024)} KB`;
	return `${(bytes / (1024 * 1024)).toFixed(1)} MB`;
}

/** Enter sends; Shift+Enter, and any key during text composition (IME), do not. */
export function isSendKey(event: Pick<KeyboardEvent, 'key' | 'shiftKey' | 'isComposing' | 'keyCode'>): boolean {
	// keyCode 229 marks a key the input method consumed, where isComposing is not yet set.
	return event.key === 'Enter' && !event.shiftKey && !event.isComposing && event.keyCode !== 229;
}

export type SendButtonMode = 'stop' | 'send' | 'voice';

export function sendButtonMode(hasContent: boolean, recording: boolean): SendButtonMode {
	return recording ? 'stop' : hasContent ? 'send' : 'voice';
}

export const sendButtonLabels: Record<SendButtonMode, string> = {
	stop: 'Stop recording',
	send: 'Send message',
	voice: 'Voice input'
};

/** Sets a textarea's height to its content, at most nine lines. */
export function resizeComposer(field: HTMLTextAreaElement | null | undefined): void {
	if (!field) return;
	field.style.height = 'auto';
	const style = getComputedStyle(field);
	const lineHeight = Number.parseFloat(style.lineHeight) || Number.parseFloat(style.fontSize) * 1.5 || 20;
	const padding = (Number.parseFloat(style.paddingTop) || 0) + (Number.parseFloat(style.paddingBottom) || 0);
	field.style.height = `${Math.min(field.scrollHeight, 9 * lineHeight + padding)}px`;
}
