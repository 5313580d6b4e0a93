import { fireEvent, render, screen } from '@testing-library/svelte';
import { flushSync } from 'svelte';
import { beforeAll, describe, expect, it, vi } from 'vitest';
import { maxInstructionsLength } from '$lib/data/workspace';
import { installDialogStandIn } from '$lib/ui/testing/dialog';
import AssistantLibrary from './AssistantLibrary.svelte';
import { LibraryState } from './library-state.svelte';
import { assistantTemplates, LIBRARY_TEXT } from './templates';

beforeAll(installDialogStandIn);

const receptionist = assistantTemplates[0];

function open() {
	const onuse = vi.fn();
	const view = render(AssistantLibrary, { props: { onuse } });
	const dialog = document.querySelector('dialog.assistant-library') as HTMLDialogElement;
	const show = () => flushSync(() => view.component.show());
	show();
	return { onuse, dialog, show };
}

const cards = () => screen.queryAllByRole('button', { name: /^Preview / }).map((card) => card.getAttribute('aria-label'));
const instructions = () => document.querySelector('.instructions-text')?.textContent;
const messageBox = () => screen.getByRole('textbox', { name: 'Edit instructions with a message' }) as HTMLTextAreaElement;
const feedback = () => document.querySelector('.instruction-feedback')?.textContent ?? null;

async function type(text: string) {
	await fireEvent.input(messageBox(), { target: { value: text } });
}

describe('the assistant library', () => {
	it('searches the templates and offers to clear a search that finds none', async () => {
		const { dialog } = open();
		expect(dialog.open).toBe(true);
		expect(cards()).toEqual(['Preview Receptionist', 'Preview Appointment scheduler', 'Preview Lead qualifier', 'Preview Follow-up assistant']);
		const search = screen.getByRole('textbox', { name: 'Search assistant templates' });
		await fireEvent.input(search, { target: { value: 'sales' } });
		expect(cards()).toEqual(['Preview Lead qualifier']);
		await fireEvent.input(search, { target: { value: 'plumbing' } });
		expect(screen.getByRole('heading', { name: 'No templates found' })).toBeInTheDocument();
		await fireEvent.click(screen.getByRole('button', { name: 'Clear search' }));
		expect(cards()).toHaveLength(4);
		expect(search).toHaveValue('');
		expect(search).toHaveFocus();
	});

	it('adds a message on Enter, but not with Shift or while composing, and uses the edited text', async () => {
		const { onuse, dialog } = open();
		await fireEvent.click(screen.getByRole('button', { name: 'Preview Receptionist' }));
		expect(screen.getByRole('heading', { name: 'Receptionist' })).toBeInTheDocument();
		expect(instructions()).toBe(receptionist.instructions);
		expect(document.querySelector('.voice')?.textContent).toContain('Female American · Normal speed');
		const send = screen.getByRole('button', { name: 'Send instruction edit' });
		expect(send).toBeDisabled();

		await type('Mention the free parking.');
		expect(send).toBeEnabled();
		await fireEvent.keyDown(messageBox(), { key: 'Enter', shiftKey: true });
		await fireEvent.keyDown(messageBox(), { key: 'Enter', isComposing: true });
		expect(instructions()).toBe(receptionist.instructions);

		await fireEvent.keyDown(messageBox(), { key: 'Enter' });
		expect(instructions()).toBe(`${receptionist.instructions}\n\nMention the free parking.`);
		expect(messageBox()).toHaveValue('');
		expect(feedback()).toBe(LIBRARY_TEXT.added);
		await type('A');
		expect(feedback()).toBeNull();

		await fireEvent.click(screen.getByRole('button', { name: 'Use template' }));
		expect(dialog.open).toBe(false);
		expect(onuse).toHaveBeenCalledWith({ ...receptionist, instructions: `${receptionist.instructions}\n\nMention the free parking.` });
	});

	it('starts again on the list with the built-in text each time it is shown', async () => {
		const { show } = open();
		await fireEvent.click(screen.getByRole('button', { name: 'Preview Receptionist' }));
		await type('Mention the free parking.');
		await fireEvent.submit(messageBox().form!);
		expect(instructions()).toContain('free parking');
		show();
		expect(cards()).toHaveLength(4);
		await fireEvent.click(screen.getByRole('button', { name: 'Preview Receptionist' }));
		expect(instructions()).toBe(receptionist.instructions);
		expect(messageBox()).toHaveValue('');
	});

	it('closes on a click on the backdrop, not on one inside the box', async () => {
		const { dialog } = open();
		vi.spyOn(dialog, 'getBoundingClientRect').mockReturnValue(new DOMRect(100, 100, 400, 300));
		await fireEvent.click(dialog, { clientX: 200, clientY: 200 });
		await fireEvent.click(screen.getByRole('heading', { name: 'Assistant library' }), { clientX: 5, clientY: 5 });
		expect(dialog.open).toBe(true);
		await fireEvent.click(dialog, { clientX: 50, clientY: 200 });
		expect(dialog.open).toBe(false);
	});
});

describe('the instructions limit', () => {
	it('takes a message that reaches exactly the limit and refuses one more character, keeping it', () => {
		const fits = maxInstructionsLength - receptionist.instructions.length - 2;
		const library = new LibraryState();
		library.preview(receptionist);
		library.message = `x${'y'.repeat(fits)}`;
		library.addInstructionMessage();
		expect(library.feedback).toBe(LIBRARY_TEXT.tooLong);
		expect(library.message).toBe(`x${'y'.repeat(fits)}`);
		expect(library.instructions).toBe(receptionist.instructions);

		library.message = 'y'.repeat(fits);
		library.addInstructionMessage();
		expect(library.feedback).toBe(LIBRARY_TEXT.added);
		expect(library.instructions).toHaveLength(maxInstructionsLength);
		expect(library.chosen()?.instructions).toHaveLength(maxInstructionsLength);
	});
});
