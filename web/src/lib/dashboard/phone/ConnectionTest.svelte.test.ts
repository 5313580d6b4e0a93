import { fireEvent, render, screen } from '@testing-library/svelte';
import { describe, expect, it, vi } from 'vitest';
import { json, notJson, offline, PhoneBackend } from '../testing/phone-backend';
import ConnectionTest from './ConnectionTest.svelte';

const list = 'GET /app/telephony/agent-ava/connection-test';
const action = 'POST /app/telephony/agent-ava/connection-test';
const calls = [
	{ id: 'test-call-1', externalNumber: '+12025550177', startedAt: '2026-03-02T10:01:00.000Z' },
	{ id: 'test-call-2', externalNumber: '+12025550178', startedAt: '2026-03-02T10:02:00.000Z' }
];

function setup(status: string, backend = new PhoneBackend().on(list, json({ calls }))) {
	const props = $state({
		agentId: 'agent-ava',
		businessNumber: '+12025550143',
		connection: { status, routingNumber: '+12025550123' },
		refresh: vi.fn(async () => {
			backend.log.push('refresh');
		})
	});
	render(ConnectionTest, { props, context: backend.context() });
	return { props, backend };
}

const button = (name: string) => screen.getByRole('button', { name });
const consent = () => screen.getByRole('checkbox', { name: /I dialed my business number/ }) as HTMLInputElement;

describe('the connection test', () => {
	it.each([
		{ status: 'awaiting-forwarding', buttons: ['Test business number', 'Pause connection'] },
		{ status: 'ready', buttons: ['Retest business number', 'Pause connection'] },
		{ status: 'paused', buttons: ['Test business number'] },
		{ status: 'repair-needed', buttons: ['Test business number', 'Pause connection'] },
		{ status: 'testing', buttons: ['Refresh test calls', 'Confirm business-number test', 'Pause connection'] }
	])('offers in status $status: $buttons', ({ status, buttons }) => {
		setup(status);
		expect(screen.getAllByRole('button').map((entry) => entry.textContent?.trim())).toEqual(buttons);
	});

	it('asks the caller to dial the saved number as stored and lists the calls of the window in order', async () => {
		setup('testing');
		expect(screen.getByText(/^From another phone, dial your business number \+12025550143 and talk to the agent\./)).toBeTruthy();
		const choices = await screen.findAllByRole('radio');
		expect(choices.map((choice) => choice.closest('label')?.textContent?.trim())).toEqual([
			`+12025550177 · ${new Date(calls[0].startedAt).toLocaleString()}`,
			`+12025550178 · ${new Date(calls[1].startedAt).toLocaleString()}`
		]);
	});

	it('cannot confirm without a listed call, even with the tick set', async () => {
		const { backend } = setup('testing', new PhoneBackend().on(list, json({ calls: [] })));
		await vi.waitFor(() => expect(backend.count(list)).toBe(1));
		expect(screen.getByText('No matching call has reached the agent’s audio connection yet.')).toBeTruthy();
		await fireEvent.click(consent());
		expect(button('Confirm business-number test')).toBeDisabled();
	});

	it('confirms the chosen call with both statements, then reloads the status before the list', async () => {
		const { backend } = setup('testing');
		backend.on(action, json({ connection: { status: 'ready' } }));
		const second = (await screen.findAllByRole('radio'))[1];
		await fireEvent.click(second);
		expect(button('Confirm business-number test')).toBeDisabled();
		await fireEvent.click(consent());
		await fireEvent.click(button('Confirm business-number test'));
		await vi.waitFor(() => expect(backend.count(list)).toBe(2));
		expect(backend.bodies(action)).toEqual([{ action: 'confirm', sessionId: 'test-call-2', calledBusinessNumber: true, heardAudio: true }]);
		expect(backend.log).toEqual([list, action, 'refresh', list]);
		expect(consent().checked).toBe(false);
		expect(screen.getAllByRole('radio').some((choice) => (choice as HTMLInputElement).checked)).toBe(false);
	});

	it('keeps the chosen call and the tick when the confirmation fails', async () => {
		const { props, backend } = setup('testing');
		backend.on(action, json({ message: 'That call did not reach the agent during this test.' }, 404));
		await fireEvent.click((await screen.findAllByRole('radio'))[0]);
		await fireEvent.click(consent());
		await fireEvent.click(button('Confirm business-number test'));
		expect((await screen.findByRole('alert')).textContent).toBe('That call did not reach the agent during this test.');
		expect((screen.getAllByRole('radio')[0] as HTMLInputElement).checked).toBe(true);
		expect(consent().checked).toBe(true);
		expect(props.refresh).not.toHaveBeenCalled();
	});

	it('starts and pauses with the action alone, then reloads the status and the list', async () => {
		const { backend } = setup('ready');
		backend.on(action, json({}));
		await fireEvent.click(button('Retest business number'));
		await vi.waitFor(() => expect(backend.count(list)).toBe(2));
		await fireEvent.click(button('Pause connection'));
		await vi.waitFor(() => expect(backend.count(list)).toBe(3));
		expect(backend.bodies(action)).toEqual([{ action: 'start' }, { action: 'pause' }]);
	});

	it('keeps the list when a reload fails, silently', async () => {
		const { backend } = setup('testing', new PhoneBackend().on(list, json({ calls }), offline(), json({ message: 'No.' }, 500)));
		await screen.findAllByRole('radio');
		await fireEvent.click(button('Refresh test calls'));
		await fireEvent.click(button('Refresh test calls'));
		await vi.waitFor(() => expect(backend.count(list)).toBe(3));
		expect(screen.getAllByRole('radio')).toHaveLength(2);
		expect(screen.queryByRole('alert')).toBeNull();
	});

	it.each([
		{ name: 'a network failure', reply: offline() },
		{ name: 'a refusal without a message', reply: json({}, 409) },
		{ name: 'an answer that is not JSON', reply: notJson() }
	])('shows its own text for $name', async ({ reply }) => {
		const { props, backend } = setup('awaiting-forwarding');
		backend.on(action, reply);
		await fireEvent.click(button('Test business number'));
		expect((await screen.findByRole('alert')).textContent).toBe('The connection test could not finish.');
		expect(props.refresh).not.toHaveBeenCalled();
		expect(button('Test business number')).toBeEnabled();
	});
});
