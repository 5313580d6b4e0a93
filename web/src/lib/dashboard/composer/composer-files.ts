// The files held for the next message: attached from the device (uploaded when sent) and
// mentioned from what is already shared with the agent. The chat keeps them; these
// functions change them as the composer's controls ask.
import type { AttachedFile } from '../chat/chat-state.svelte';
import type { FileRecord } from '../chat/types';
import { hasShareableFile, sortChosenFiles } from './attachments';

export type { AttachedFile };

export interface ComposerFileState {
	attachedFiles: AttachedFile[];
	mentionedFiles: FileRecord[];
	shareWithCalls: boolean;
}

/** Attaches the chosen files a message may carry, in order; answers the refused names. */
export function attachChosenFiles(state: ComposerFileState, files: Iterable<File>): string[] {
	const { accepted, refused } = sortChosenFiles(files);
	if (accepted.length > 0) state.attachedFiles = [...state.attachedFiles, ...accepted.map((file) => ({ file, name: file.name }))];
	return refused;
}

export function mentionFile(state: ComposerFileState, record: FileRecord): void {
	if (!state.mentionedFiles.some((file) => file.id === record.id)) state.mentionedFiles = [...state.mentionedFiles, record];
}

export function removeMentionedFile(state: ComposerFileState, id: string): void {
	state.mentionedFiles = state.mentionedFiles.filter((file) => file.id !== id);
}

/** Removes one attached file by position; the tick goes with the last file it applies to. */
export function removeAttachedFile(state: ComposerFileState, index: number): void {
	state.attachedFiles = state.attachedFiles.filter((_, at) => at !== index);
	if (!hasShareableFile(state.attachedFiles)) state.shareWithCalls = false;
}
