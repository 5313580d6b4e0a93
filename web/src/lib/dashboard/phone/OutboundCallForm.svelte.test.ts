import { fireEvent, render, screen } from '@testing-library/svelte';
import { describe, expect, it, vi } from 'vitest';
import { deferred, json, notJson, offline, PhoneBackend, type PhoneReply } from '../testing/phone-backend';
import OutboundCallForm from './OutboundCallForm.svelte';

const call = 'POST /app/telephony/agent-ava/outbound';

function setup({ disabled = false, replies = [json({ outcome: 'requested' })] as PhoneReply[] } = {}) {
	const backend = new PhoneBackend().on(call, ...replies);
	render(OutboundCallForm, { props: { agentId: 'agent-ava', businessNumber: '+12025550143', disabled }, context: backend.context() });
	return backend;
}

const recipient = () => screen.getByRole('textbox', { name: 'Outgoing call recipient' }) as HTMLInputElement;
const purpose = () => screen.getByRole('textbox', { name: 'Outgoing call purpose' }) as HTMLTextAreaElement;
const callNow = () => screen.getByRole('button', { name: 'Call now' });

async function fill(to: string, why: string) {
	await fireEvent.input(recipient(), { target: { value: to } });
	await fireEvent.input(purpose(), { target: { value: why } });
}

describe('a business call', () => {
	it('sends the recipient in E.164 with the trimmed purpose and a request id, then shows the outcome in place of the form', async () => {
		const backend = setup();
		expect(callNow()).toBeDisabled();
		await fill('+1 (202) 555-0145', '  Confirm tomorrow’s appointment.\n');
		await fireEvent.click(callNow());
		expect((await screen.findByRole('status')).textContent).toBe('Call requested. Follow its progress in call history.');
		const [body] = backend.bodies(call);
		expect(body).toEqual({ id: expect.stringMatching(/^[0-9a-f-]{36}$/), to: '+12025550145', purpose: 'Confirm tomorrow’s appointment.' });
		expect(backend.sent[0].contentType).toBe('application/json');
		expect(screen.queryByRole('textbox', { name: 'Outgoing call recipient' })).toBeNull();
		expect(screen.getByText(/^Call from \+12025550143 using this agent’s voice/)).toBeTruthy();
	});

	it('refuses a number without its country code before sending anything', async () => {
		const backend = setup();
		await fill('202 555 0145', 'Call back about the invoice.');
		await fireEvent.click(callNow());
		expect((await screen.findByRole('alert')).textContent).toBe('Use an international recipient number starting with +.');
		expect(backend.count(call)).toBe(0);
		expect(recipient().value).toBe('202 555 0145');
	});

	it('sends the same id again when an unedited form is retried, and a new one after an edit', async () => {
		const backend = setup({ replies: [offline(), json({ message: 'Verify your business number as caller ID first.' }, 409), json({ outcome: 'requested' })] });
		await fill('+12025550145', 'Call back about the invoice.');
		await fireEvent.click(callNow());
		expect((await screen.findByRole('alert')).textContent).toBe('The outgoing call could not start.');
		await fireEvent.click(callNow());
		await vi.waitFor(() => expect(screen.getByRole('alert').textContent).toBe('Verify your business number as caller ID first.'));
		await fireEvent.input(purpose(), { target: { value: 'Call back about the March invoice.' } });
		expect(screen.queryByRole('alert')).toBeNull();
		await fireEvent.click(callNow());
		await screen.findByRole('status');
		const ids = backend.bodies(call).map((body) => body?.id);
		expect(ids[1]).toBe(ids[0]);
		expect(ids[2]).not.toBe(ids[0]);
	});

	it.each([
		{ outcome: 'uncertain', text: 'The carrier outcome is unconfirmed. Check call history before requesting another call.' },
		{ outcome: 'failed', text: 'The carrier rejected this call. Check your business caller ID and connection.' },
		{ outcome: 'queued', text: 'Call requested. Follow its progress in call history.' },
		{ outcome: undefined, text: 'Call requested. Follow its progress in call history.' }
	])('is final after the outcome $outcome', async ({ outcome, text }) => {
		const backend = setup({ replies: [json({ outcome })] });
		await fill('+12025550145', 'Call back about the invoice.');
		await fireEvent.click(callNow());
		expect((await screen.findByRole('status')).textContent).toBe(text);
		expect(screen.queryByRole('button')).toBeNull();
		expect(backend.count(call)).toBe(1);
	});

	it.each([
		{ name: 'a refusal without a message', reply: json({}, 500) },
		{ name: 'an answer that is not JSON', reply: notJson() },
		{ name: 'a refusal that is not JSON', reply: notJson(502) }
	])('shows its own text for $name and keeps the form filled', async ({ reply }) => {
		setup({ replies: [reply] });
		await fill('+12025550145', 'Call back about the invoice.');
		await fireEvent.click(callNow());
		expect((await screen.findByRole('alert')).textContent).toBe('The outgoing call could not start.');
		expect(recipient().value).toBe('+12025550145');
		expect(callNow()).toBeEnabled();
	});

	it('holds the fields and reads "Starting call…" while the request runs', async () => {
		const answer = deferred<Response>();
		setup({ replies: [() => answer.promise] });
		await fill('+12025550145', 'Call back about the invoice.');
		await fireEvent.click(callNow());
		expect(screen.getByRole('button', { name: 'Starting call…' })).toBeDisabled();
		expect(recipient()).toBeDisabled();
		expect(purpose()).toBeDisabled();
		answer.resolve(Response.json({ outcome: 'requested' }));
		await screen.findByRole('status');
	});

	it('disables the fields and the button when the saved preferences make no calls', async () => {
		const backend = setup({ disabled: true });
		expect(recipient()).toBeDisabled();
		expect(purpose()).toBeDisabled();
		expect(callNow()).toBeDisabled();
		expect(screen.getByText('Outgoing calls are disabled in this agent’s saved preferences.')).toBeTruthy();
		await fireEvent.submit(recipient().form!);
		expect(backend.count(call)).toBe(0);
	});

	it('keeps the button off while a field is blank after trimming', async () => {
		setup();
		await fill('+12025550145', '   ');
		expect(callNow()).toBeDisabled();
		await fill('   ', 'Call back.');
		expect(callNow()).toBeDisabled();
	});
});
