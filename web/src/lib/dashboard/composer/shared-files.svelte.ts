// The Files dialog's list of what is shared with an agent, with download and removal.
import { isImageFile } from '$lib/data/files';
import type { FetchFunction } from '$lib/data/repository';
import type { FileRecord } from '../chat/types';

export const FILES_TEXT = {
	loadFailed: 'Files could not be loaded.',
	downloadRefused: 'File could not be downloaded.',
	downloadFailed: 'Download failed.',
	deleteFailed: 'File could not be deleted.'
} as const;

export type SharedFileType = 'media' | 'document';

/** The records the dialog shows on a tab: images on "media", the rest on "document". */
export function filesOfType(files: readonly FileRecord[], type: SharedFileType): FileRecord[] {
	return files.filter((file) => isImageFile(file.name) === (type === 'media'));
}

function failureText(error: unknown, fallback: string, network: string): string {
	if (error instanceof TypeError) return network; // fetch's network failure
	return error instanceof Error && error.message ? error.message : fallback;
}

export type SaveBytes = (fileName: string, bytes: Uint8Array, mimeType?: string) => Promise<boolean>;

/** Downloads a stored file and saves it under its name; a failure throws the toast's text. */
export async function downloadSharedFile(request: FetchFunction, saveBytes: SaveBytes, record: FileRecord): Promise<void> {
	try {
		const response = await request(`/app/files/${encodeURIComponent(record.id)}`);
		if (!response.ok) throw new Error(FILES_TEXT.downloadRefused);
		await saveBytes(record.name, new Uint8Array(await response.arrayBuffer()), 'application/octet-stream');
	} catch (error) {
		throw new Error(failureText(error, FILES_TEXT.downloadFailed, FILES_TEXT.downloadFailed));
	}
}

export class SharedFiles {
	files = $state.raw<FileRecord[]>([]);
	loading = $state(false);
	error = $state('');
	fileType = $state<SharedFileType>('document');

	readonly #request: FetchFunction;
	#loads = 0;

	constructor(request: FetchFunction) {
		this.#request = request;
	}

	visible = $derived(filesOfType(this.files, this.fileType));

	/**
	 * Loads the agent's shared files. `isCurrent` tells whether that agent is still the
	 * selected one when the answer comes; the loaded records are answered for the chat.
	 */
	async load(agentId: string, isCurrent: () => boolean): Promise<FileRecord[]> {
		const load = ++this.#loads;
		this.loading = true;
		this.error = '';
		this.files = [];
		try {
			const response = await this.#request(`/app/files?agent=${encodeURIComponent(agentId)}`);
			if (!response.ok) throw new Error(FILES_TEXT.loadFailed);
			const answer = (await response.json()) as unknown;
			if (!Array.isArray(answer)) throw new Error(FILES_TEXT.loadFailed);
			if (load !== this.#loads || !isCurrent()) return [];
			this.files = answer as FileRecord[];
			return this.files;
		} catch (error) {
			if (load === this.#loads) this.error = failureText(error, FILES_TEXT.loadFailed, FILES_TEXT.loadFailed);
			return [];
		} finally {
			if (load === this.#loads) this.loading = false;
		}
	}

	/** Deletes a stored file; a failure throws the toast's text. */
	async remove(record: FileRecord): Promise<void> {
		try {
			const response = await this.#request(`/app/files/${encodeURIComponent(record.id)}`, { method: 'DELETE' });
			if (!response.ok) throw new Error(FILES_TEXT.deleteFailed);
		} catch (error) {
			throw new Error(failureText(error, FILES_TEXT.deleteFailed, FILES_TEXT.deleteFailed));
		}
		this.files = this.files.filter((file) => file.id !== record.id);
	}
}
