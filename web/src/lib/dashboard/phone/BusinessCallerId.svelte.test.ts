import { fireEvent, render, screen } from '@testing-library/svelte';
import { describe, expect, it, vi } from 'vitest';
import { json, notJson, offline, PhoneBackend, type PhoneReply } from '../testing/phone-backend';
import BusinessCallerId from './BusinessCallerId.svelte';

const load = 'GET /app/telephony/agent-ava/identity';
const act = 'POST /app/telephony/agent-ava/identity';

function setup(...statuses: PhoneReply[]) {
	const backend = new PhoneBackend().on(load, ...statuses);
	const onstatus = vi.fn();
	render(BusinessCallerId, { props: { agentId: 'agent-ava', businessNumber: '+12025550143', onstatus }, context: backend.context() });
	return { backend, onstatus };
}

const status = (value: string) => json({ status: value });
const codeField = () => screen.queryByRole('textbox', { name: 'Business number verification code' }) as HTMLInputElement | null;
const summaryValue = () => document.querySelector('summary .disclosure-value')?.textContent;

describe('business caller ID', () => {
	it.each([
		{ shown: 'unverified', summary: 'Verification needed', code: false, buttons: ['Send text code', 'Call with code'] },
		{ shown: 'pending', summary: 'Verification needed', code: true, buttons: ['Send text code', 'Call with code', 'Verify business number'] },
		{ shown: 'uncertain', summary: 'Verification needed', code: true, buttons: ['Send text code', 'Call with code', 'Verify business number'] },
		{ shown: 'verified', summary: 'Verified', code: false, buttons: ['Check caller ID'] }
	])('reads "$summary" for $shown, with the code field: $code', async ({ shown, summary, code, buttons }) => {
		const { onstatus } = setup(status(shown));
		await vi.waitFor(() => expect(onstatus).toHaveBeenCalledWith('+12025550143', shown));
		expect(summaryValue()).toBe(summary);
		expect(codeField() !== null).toBe(code);
		expect(screen.getAllByRole('button').map((button) => button.textContent?.trim())).toEqual(buttons);
		expect(document.querySelector('details')?.open).toBe(true);
	});

	it.each([
		{ start: 'unverified', button: 'Send text code', body: { action: 'request', method: 'sms' } },
		{ start: 'unverified', button: 'Call with code', body: { action: 'request', method: 'call' } },
		{ start: 'verified', button: 'Check caller ID', body: { action: 'check' } }
	])('"$button" sends $body', async ({ start, button, body }) => {
		const { backend } = setup(status(start));
		backend.on(act, status(start));
		await fireEvent.click(await screen.findByRole('button', { name: button }));
		await vi.waitFor(() => expect(backend.count(load)).toBe(2));
		expect(backend.bodies(act)).toEqual([body]);
	});

	it('confirms the typed code, reports each status it learns, clears the code and loads again', async () => {
		const { backend, onstatus } = setup(status('pending'), status('verified'));
		backend.on(act, status('verified'));
		const field = (await screen.findByRole('textbox', { name: 'Business number verification code' })) as HTMLInputElement;
		expect(field).toHaveAttribute('pattern', '[0-9]{4,10}');
		expect(field).toHaveAttribute('inputmode', 'numeric');
		expect(field).toHaveAttribute('autocomplete', 'one-time-code');
		expect(screen.getByRole('button', { name: 'Verify business number' })).toBeDisabled();
		await fireEvent.input(field, { target: { value: '482913' } });
		await fireEvent.click(screen.getByRole('button', { name: 'Verify business number' }));
		await vi.waitFor(() => expect(summaryValue()).toBe('Verified'));
		expect(backend.bodies(act)).toEqual([{ action: 'confirm', code: '482913' }]);
		await vi.waitFor(() => expect(backend.log).toEqual([load, act, load]));
		expect(onstatus.mock.calls).toEqual([
			['+12025550143', 'pending'],
			['+12025550143', 'verified'],
			['+12025550143', 'verified']
		]);
	});

	it('lets the browser stop a code of three digits or with letters before any request', async () => {
		const { backend } = setup(status('pending'));
		const field = (await screen.findByRole('textbox', { name: 'Business number verification code' })) as HTMLInputElement;
		for (const typed of ['123', '12a45']) {
			await fireEvent.input(field, { target: { value: typed } });
			await fireEvent.click(screen.getByRole('button', { name: 'Verify business number' }));
			expect(field.validity.valid).toBe(false);
		}
		expect(backend.count(act)).toBe(0);
	});

	it.each([
		{ name: 'the service’s message', reply: json({ message: 'That code is not right. Check it and try again.' }, 400), text: 'That code is not right. Check it and try again.' },
		{ name: 'a refusal without a message', reply: json({}, 400), text: 'Business-number verification could not finish.' },
		{ name: 'an answer that is not JSON', reply: notJson(), text: 'Business-number verification could not finish.' },
		{ name: 'a network failure', reply: offline(), text: 'Verification could not finish.' }
	])('shows $name, still clears the code and loads the status again', async ({ reply, text }) => {
		const { backend } = setup(status('pending'));
		backend.on(act, reply);
		const field = (await screen.findByRole('textbox', { name: 'Business number verification code' })) as HTMLInputElement;
		await fireEvent.input(field, { target: { value: '000000' } });
		await fireEvent.click(screen.getByRole('button', { name: 'Verify business number' }));
		expect((await screen.findByRole('alert')).textContent).toBe(text);
		expect(codeField()?.value).toBe('');
		await vi.waitFor(() => expect(backend.count(load)).toBe(2));
		expect(summaryValue()).toBe('Verification needed');
	});

	it('keeps what it shows when the status cannot be loaded', async () => {
		const { backend, onstatus } = setup(offline());
		await vi.waitFor(() => expect(backend.count(load)).toBe(1));
		expect(summaryValue()).toBe('Verification needed');
		expect(onstatus).not.toHaveBeenCalled();
		expect(screen.queryByRole('alert')).toBeNull();
	});
});
