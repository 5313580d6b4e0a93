// The assistant library's state: the search, the previewed template, the message box and the
// instructions the owner's messages have changed, which last until the library is shown again.
import { SvelteMap } from 'svelte/reactivity';
import { assistantTemplates, instructionsWithMessage, LIBRARY_TEXT, matchingTemplates, type AssistantTemplate } from './templates';

export class LibraryState {
	search = $state('');
	previewed = $state.raw<AssistantTemplate | null>(null);
	#message = $state('');
	feedback = $state('');
	/** Template id → its instructions with the owner's messages. */
	readonly edited = new SvelteMap<string, string>();

	matches = $derived(matchingTemplates(this.search, assistantTemplates));
	instructions = $derived(this.previewed ? (this.edited.get(this.previewed.id) ?? this.previewed.instructions) : '');
	canSend = $derived(this.#message.trim() !== '');

	get message(): string {
		return this.#message;
	}

	/** Typing in the message box clears the feedback. */
	set message(text: string) {
		this.#message = text;
		this.feedback = '';
	}

	/** Starts over on the list, with the built-in instructions. */
	reset(): void {
		this.search = '';
		this.#message = '';
		this.feedback = '';
		this.edited.clear();
		this.previewed = null;
	}

	preview(template: AssistantTemplate): void {
		this.previewed = template;
		this.#message = '';
		this.feedback = '';
	}

	addInstructionMessage(): void {
		const template = this.previewed;
		const message = this.#message.trim();
		if (!template || message === '') return;
		const next = instructionsWithMessage(this.instructions, message);
		if (next === null) {
			this.feedback = LIBRARY_TEXT.tooLong;
			return;
		}
		this.edited.set(template.id, next);
		this.#message = '';
		this.feedback = LIBRARY_TEXT.added;
	}

	/** The previewed template as it is to be used: with the edited instructions, when any. */
	chosen(): AssistantTemplate | null {
		const template = this.previewed;
		if (!template) return null;
		const edited = this.edited.get(template.id);
		return edited === undefined ? template : { ...template, instructions: edited };
	}
}
