import { fireEvent, render, screen } from '@testing-library/svelte';
import { beforeAll, describe, expect, it, vi } from 'vitest';
import type { Agent } from '$lib/data/workspace';
import { installDialogStandIn } from '$lib/ui/testing/dialog';
import AgentCreationDialog from './AgentCreationDialog.svelte';
import { assistantTemplates, CREATE_FAILED, draftAgentFromTemplate } from './templates';

beforeAll(installDialogStandIn);

function setup(oncreate: (agent: Agent) => Promise<void>, template: Agent | null = null) {
	const onclose = vi.fn();
	const created = vi.fn(oncreate);
	render(AgentCreationDialog, { props: { open: true, template, oncreate: created, onclose } });
	const dialog = document.querySelector('dialog.agent-creation-modal') as HTMLDialogElement;
	const name = screen.getByRole('textbox', { name: 'Name' });
	const submit = screen.getByRole('button', { name: /Create agent|Creating…/ });
	return { dialog, name, submit, created, onclose };
}

describe('the agent creation dialog', () => {
	it('opens with the template’s name and hands on a new agent with its choices', async () => {
		const lead = draftAgentFromTemplate(assistantTemplates[2]);
		const { dialog, name, submit, created } = setup(async () => {}, lead);
		expect(dialog.open).toBe(true);
		expect(name).toHaveValue('Lead qualifier');
		await fireEvent.input(name, { target: { value: '  Sales line ' } });
		await fireEvent.click(submit);
		const agent = created.mock.calls[0][0];
		expect(agent).toMatchObject({ name: 'Sales line', voice: 'Male British', instructions: lead.instructions });
		expect(agent.id).not.toBe('lead-qualifier');
	});

	it('cannot be submitted with a name of blanks', async () => {
		const { name, submit, created } = setup(async () => {});
		expect(name).toHaveValue('');
		await fireEvent.input(name, { target: { value: '   ' } });
		expect(submit).toBeDisabled();
		await fireEvent.submit(name.closest('form')!);
		expect(created).not.toHaveBeenCalled();
	});

	it('refuses Escape and Cancel while creating, then shows a failure with the name kept', async () => {
		let fail: (error: unknown) => void = () => {};
		const { dialog, name, submit, onclose } = setup(() => new Promise((_, reject) => (fail = reject)));
		await fireEvent.input(name, { target: { value: 'Night Shift' } });
		await fireEvent.click(submit);
		expect(submit).toHaveTextContent('Creating…');
		expect(screen.getByRole('button', { name: 'Cancel' })).toBeDisabled();
		expect(screen.getByRole('button', { name: 'Close agent creation' })).toBeDisabled();
		const escape = new Event('cancel', { cancelable: true });
		dialog.dispatchEvent(escape);
		expect(escape.defaultPrevented).toBe(true);
		expect(onclose).not.toHaveBeenCalled();

		fail(new Error('You can have up to 200 agents.'));
		await vi.waitFor(() => expect(screen.getByRole('alert')).toHaveTextContent('You can have up to 200 agents.'));
		expect(dialog.open).toBe(true);
		expect(name).toHaveValue('Night Shift');
		expect(submit).toHaveTextContent('Create agent');
		dialog.dispatchEvent(new Event('cancel', { cancelable: true }));
		expect(onclose).toHaveBeenCalledTimes(1);
	});

	it.each([
		{ label: 'a network failure', thrown: new TypeError('Failed to fetch') },
		{ label: 'a thrown non-error', thrown: 'offline' }
	])('shows the retry text for $label', async ({ thrown }) => {
		const { name, submit } = setup(() => Promise.reject(thrown));
		await fireEvent.input(name, { target: { value: 'Night Shift' } });
		await fireEvent.click(submit);
		await vi.waitFor(() => expect(screen.getByRole('alert')).toHaveTextContent(CREATE_FAILED));
	});
});
