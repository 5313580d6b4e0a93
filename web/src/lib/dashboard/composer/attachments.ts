// The composer's files and controls: choosing files, their chips, the keys and the send button.
import { isDocumentOrImage, isImageFile } from '$lib/data/files';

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
