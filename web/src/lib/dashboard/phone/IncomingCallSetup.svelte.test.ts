import { fireEvent, render, screen, within } from '@testing-library/svelte';
import { beforeAll, describe, expect, it, vi } from 'vitest';
import { defaultPhoneSettings, type PhoneSettings } from '$lib/data/phone';
import { installPopoverStandIn } from '$lib/ui/testing/popover';
import { deferred, json, notJson, offline, PhoneBackend } from '../testing/phone-backend';
import IncomingCallSetup from './IncomingCallSetup.svelte';
import type { PhoneConnection } from './types';

beforeAll(installPopoverStandIn);

const search = 'POST /app/telephony/agent%2Fava/forwarding/search';
const order = 'POST /app/telephony/agent%2Fava/forwarding/order';
const refreshStep = 'POST /app/telephony/agent%2Fava/forwarding/refresh';
const offers = {
	offers: [
		{ id: 'quote-1', currency: 'USD', upfront: '0.50', monthly: '1.15' },
		{ id: 'quote-2', currency: 'USD', upfront: '1.00', monthly: '1.15' }
	]
};

function setup({
	phone = {} as Partial<PhoneSettings>,
	connection = null as PhoneConnection | null,
	backend = new PhoneBackend()
} = {}) {
	const props = $state({
		agentId: 'agent/ava',
		phone: { ...structuredClone(defaultPhoneSettings), businessNumber: '+12025550143', ...phone } as PhoneSettings,
		connection,
		refresh: vi.fn(async () => {
			backend.log.push('refresh');
		})
	});
	render(IncomingCallSetup, { props, context: backend.context() });
	return { props, backend };
}

const button = (name: string) => screen.getByRole('button', { name, hidden: true });
const tick = () => screen.getByRole('checkbox', { name: /I authorize purchasing/, hidden: true }) as HTMLInputElement;

/** Opens a dropdown by its trigger's name and clicks the option with the text. */
async function choose(trigger: string, option: string) {
	const opener = button(trigger);
	await fireEvent.click(opener);
	const list = document.getElementById(opener.getAttribute('aria-controls')!)!;
	const item = [...list.querySelectorAll('button')].find((entry) => entry.textContent?.trim() === option)!;
	await fireEvent.click(item);
}

describe('getting a routing number', () => {
	it('cannot quote without a saved business number', () => {
		setup({ phone: { businessNumber: '' } });
		expect(button('Get automatic routing quote')).toBeDisabled();
	});

	it('quotes, shows the first offer’s charges and orders it only once the charges are approved', async () => {
		const { props, backend } = setup();
		backend.on(search, json(offers)).on(order, json({ connection: { status: 'provisioning' } }));
		await fireEvent.click(button('Get automatic routing quote'));
		expect(await screen.findByText('Routing number charges: USD 0.50 upfront + 1.15/month.')).toBeTruthy();
		expect(backend.sent[0]).toMatchObject({ hasBody: false, contentType: 'application/json' });

		const approve = button('Approve charges & assign number');
		expect(approve).toBeDisabled();
		await fireEvent.click(tick());
		expect(approve).toBeEnabled();
		await fireEvent.click(approve);
		await vi.waitFor(() => expect(props.refresh).toHaveBeenCalledOnce());
		expect(backend.bodies(order)).toEqual([{ quoteId: 'quote-1', acceptCharges: true }]);
		expect(backend.sent.at(-1)?.contentType).toBe('application/json');
		expect(backend.log).toEqual([search, order, 'refresh']);
		// Ordered: the offers are gone.
		expect(screen.queryByText(/Routing number charges/)).toBeNull();
	});

	it('clears the tick with every new quote and prints missing charges as nothing', async () => {
		const { backend } = setup();
		backend.on(search, json(offers), json({ offers: [{ id: 'quote-3', currency: 'GBP' }] }));
		await fireEvent.click(button('Get automatic routing quote'));
		await fireEvent.click(await vi.waitFor(tick));
		expect(tick().checked).toBe(true);
		await fireEvent.click(button('Get automatic routing quote'));
		await vi.waitFor(() => expect(screen.getByText('Routing number charges: GBP upfront + /month.')).toBeTruthy());
		expect(tick().checked).toBe(false);
		expect(button('Approve charges & assign number')).toBeDisabled();
	});

	it('keeps the offers and the tick when the order fails, so the same quote can be ordered again', async () => {
		const { props, backend } = setup();
		backend.on(search, json(offers)).on(order, json({ message: 'This quote has expired. Get a new quote.' }, 409), json({}));
		await fireEvent.click(button('Get automatic routing quote'));
		await fireEvent.click(await vi.waitFor(tick));
		await fireEvent.click(button('Approve charges & assign number'));
		expect((await screen.findByRole('alert', { hidden: true })).textContent).toBe('This quote has expired. Get a new quote.');
		expect(tick().checked).toBe(true);
		expect(screen.getByText(/Routing number charges: USD 0.50/)).toBeTruthy();
		expect(props.refresh).not.toHaveBeenCalled();

		await fireEvent.click(button('Approve charges & assign number'));
		await vi.waitFor(() => expect(props.refresh).toHaveBeenCalledOnce());
		expect(backend.bodies(order)).toEqual([
			{ quoteId: 'quote-1', acceptCharges: true },
			{ quoteId: 'quote-1', acceptCharges: true }
		]);
		expect(screen.queryByRole('alert', { hidden: true })).toBeNull();
	});

	it('says when a quote has no offer, until the next step', async () => {
		const { backend } = setup();
		backend.on(search, json({}), json(offers));
		await fireEvent.click(button('Get automatic routing quote'));
		expect((await screen.findByRole('status', { hidden: true })).textContent).toBe('No routing number is available right now.');
		expect(screen.queryByRole('button', { name: 'Approve charges & assign number', hidden: true })).toBeNull();
		await fireEvent.click(button('Get automatic routing quote'));
		await screen.findByText(/Routing number charges/);
		expect(screen.queryByText('No routing number is available right now.')).toBeNull();
	});

	it.each([
		{ name: 'a network failure', reply: offline() },
		{ name: 'a refusal without a message', reply: json({ code: 'CONNECTION_EXISTS' }, 409) },
		{ name: 'a refusal that is not JSON', reply: notJson(502) },
		{ name: 'an answer that is not JSON', reply: notJson() }
	])('shows its own text for $name', async ({ reply }) => {
		const { backend } = setup();
		backend.on(search, reply);
		await fireEvent.click(button('Get automatic routing quote'));
		expect((await screen.findByRole('alert', { hidden: true })).textContent).toBe('Connection progress could not be confirmed.');
		expect(button('Get automatic routing quote')).toBeEnabled();
	});

	it('holds every button while a step runs', async () => {
		const { backend } = setup();
		const answer = deferred<Response>();
		backend.on(search, () => answer.promise);
		await fireEvent.click(button('Get automatic routing quote'));
		expect(button('Get automatic routing quote')).toBeDisabled();
		answer.resolve(Response.json(offers));
		await vi.waitFor(() => expect(button('Get automatic routing quote')).toBeEnabled());
	});
});

describe('a connection that exists', () => {
	it('refreshes the connection and shows the carrier notice while provisioning, without a test', async () => {
		const { props, backend } = setup({ connection: { status: 'provisioning' } });
		backend.on(refreshStep, json({ connection: { status: 'awaiting-forwarding', routingNumber: '+12025550123' } }));
		expect(screen.getByRole('status', { hidden: true }).textContent).toBe('Awaiting carrier confirmation or regulatory review.');
		expect(screen.queryByRole('button', { name: 'Get automatic routing quote', hidden: true })).toBeNull();
		await fireEvent.click(button('Refresh connection'));
		await vi.waitFor(() => expect(props.refresh).toHaveBeenCalledOnce());
		expect(backend.sent.at(-1)).toMatchObject({ path: '/app/telephony/agent%2Fava/forwarding/refresh', hasBody: false });
	});

	it.each([
		{ status: 'provisioning', test: false },
		{ status: 'closing', test: false },
		{ status: 'awaiting-forwarding', test: true },
		{ status: 'repair-needed', test: true }
	])('with a routing number in status $status shows the guide, and the test: $test', ({ status, test }) => {
		setup({ connection: { status, routingNumber: '+12025550123' } });
		expect(screen.getByText('Carrier instructions', { selector: 'strong' })).toBeTruthy();
		expect(screen.queryByRole('button', { name: /business number$/, hidden: true }) !== null).toBe(test);
	});

	it('guides the chosen carrier service and condition, with its link and the warnings that apply', async () => {
		setup({ connection: { status: 'awaiting-forwarding', routingNumber: '+12025550123' }, phone: { incoming: 'Answer missed calls' } });
		expect(screen.getByText(/^Ask the current carrier to forward the business line to \+12025550123\./)).toBeTruthy();
		expect(document.querySelector('.carrier-link')).toBeNull();
		expect(screen.getByText('All-call forwarding bypasses staff. Use conditional forwarding to let staff answer first.')).toBeTruthy();

		await choose('Carrier service', 'US · Verizon mobile');
		await choose('Forward calls', 'Unanswered & busy');
		expect(screen.getByText('From the business mobile, dial *712025550123 and wait for the confirmation tones.')).toBeTruthy();
		const link = screen.getByRole('link', { name: 'Carrier guide', hidden: true });
		expect(link).toHaveAttribute('href', 'https://www.verizon.com/support/call-forwarding-faqs/');
		expect(link).toHaveAttribute('target', '_blank');
		expect(link).toHaveAttribute('rel', 'noopener noreferrer');
		expect(document.querySelector('[aria-label="Carrier instructions help"]')?.textContent).toContain(
			'US domestic destinations only. Confirm your plan’s forwarding and airtime charges. To cancel: From the business mobile, dial *73 and wait for confirmation.'
		);
		expect(screen.queryByText(/All-call forwarding bypasses staff/)).toBeNull();
		expect(screen.queryByText('Confirm this option with your carrier.')).toBeNull();
	});

	it('warns that all calls must be forwarded when the agent answers all calls', async () => {
		setup({ connection: { status: 'ready', routingNumber: '+12025550123' }, phone: { incoming: 'Answer all calls' } });
		expect(screen.queryByText('To answer all calls, your carrier must forward all calls.')).toBeNull();
		await choose('Carrier service', 'US · Verizon mobile');
		await choose('Forward calls', 'Busy');
		expect(screen.getByText('To answer all calls, your carrier must forward all calls.')).toBeTruthy();
		expect(screen.getByText('Confirm this option with your carrier.')).toBeTruthy();
	});

	it('shows neither the guide nor warnings for a routing number that is not E.164', () => {
		setup({ connection: { status: 'awaiting-forwarding', routingNumber: '2025550123' }, phone: { incoming: 'Answer missed calls' } });
		expect(screen.getByRole('button', { name: 'Carrier service', hidden: true })).toBeTruthy();
		expect(screen.queryByText('Carrier instructions')).toBeNull();
		expect(screen.queryByText(/All-call forwarding/)).toBeNull();
	});

	it('disables both selects while a step runs', async () => {
		const { backend } = setup({ connection: { status: 'awaiting-forwarding', routingNumber: '+12025550123' } });
		const answer = deferred<Response>();
		backend.on(refreshStep, () => answer.promise);
		await fireEvent.click(button('Refresh connection'));
		for (const name of ['Carrier service', 'Forward calls']) expect(button(name)).toBeDisabled();
		answer.resolve(Response.json({}));
		await vi.waitFor(() => expect(button('Carrier service')).toBeEnabled());
		expect(within(document.body).getByRole('button', { name: 'Test business number', hidden: true })).toBeEnabled();
	});
});
