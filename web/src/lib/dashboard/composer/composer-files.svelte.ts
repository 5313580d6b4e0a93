// The files held for the next message: attached from the device (uploaded when sent) and
// mentioned from what is already shared with the agent.
import type { FileRecord } from '../chat/types';
import { hasShareableFile, sortChosenFiles } from './attachments';

export class ComposerFiles {
	attached = $state.raw<File[]>([]);
	attachedNames = $state.raw<string[]>([]);
	mentioned = $state.raw<FileRecord[]>([]);
	shareWithCalls = $state(false);

	/** Whether the tick "use these files on calls" is shown. */
	shareable = $derived(hasShareableFile(this.attached));
	count = $derived(this.attached.length + this.mentioned.length);

	/** Attaches the chosen files a message may carry; answers the refused names. */
	choose(files: Iterable<File>): string[] {
		const { accepted, refused } = sortChosenFiles(files);
		if (accepted.length > 0) {
			this.attached = [...this.attached, ...accepted];
			this.attachedNames = [...this.attachedNames, ...accepted.map((file) => file.name)];
		}
		return refused;
	}

	mention(record: FileRecord): void {
		if (!this.mentioned.some((file) => file.id === record.id)) this.mentioned = [...this.mentioned, record];
	}

	removeMentioned(id: string): void {
		this.mentioned = this.mentioned.filter((file) => file.id !== id);
	}

	removeAttached(index: number): void {
		this.attached = this.attached.filter((_, at) => at !== index);
		this.attachedNames = this.attachedNames.filter((_, at) => at !== index);
		if (!this.shareable) this.shareWithCalls = false;
	}

	/** After a send: drops what was sent, keeping files added meanwhile. */
	removeSent(sentAttached: readonly File[], sentMentioned: readonly FileRecord[]): void {
		// The same file can be attached twice: each sent copy takes away one.
		const unsent = [...sentAttached];
		const keep = this.attached.map((file) => {
			const at = unsent.indexOf(file);
			if (at === -1) return true;
			unsent.splice(at, 1);
			return false;
		});
		this.attached = this.attached.filter((_, at) => keep[at]);
		this.attachedNames = this.attachedNames.filter((_, at) => keep[at]);
		const sentIds = new Set(sentMentioned.map((file) => file.id));
		this.mentioned = this.mentioned.filter((file) => !sentIds.has(file.id));
		if (!this.shareable) this.shareWithCalls = false;
	}

	/** Forgets a stored file that was deleted. */
	forget(id: string): void {
		this.removeMentioned(id);
	}

	clear(): void {
		this.attached = [];
		this.attachedNames = [];
		this.mentioned = [];
		this.shareWithCalls = false;
	}
}
