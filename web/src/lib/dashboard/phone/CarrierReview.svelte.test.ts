import { fireEvent, render, screen, within } from '@testing-library/svelte';
import { beforeAll, describe, expect, it, vi } from 'vitest';
import { DASHBOARD_PLATFORM_KEY } from '$lib/platform/dashboard-platform';
import { deferred } from '$lib/platform/testing/fake-shell';
import { installPopoverStandIn } from '$lib/ui/testing/popover';
import { agentPath, PortingBackend, provider } from '../testing/porting-backend';
import CarrierReview from './CarrierReview.svelte';
import type { PortingProvider, PortingRequirement } from './porting';

beforeAll(installPopoverStandIn);

const documents = [
	{ id: 'doc-bill', name: 'bill.pdf', url: '/d/1' },
	{ id: 'doc-loa', name: 'signed loa.pdf', url: '/d/2' }
];

function requirement(fields: Partial<PortingRequirement> & Pick<PortingRequirement, 'id' | 'name'>): PortingRequirement {
	return { description: '', acceptableValues: [], fieldType: 'textual', status: '', hasValue: false, ...fields };
}

const requirements = [
	requirement({ id: 'req-pin', name: 'Account PIN', description: 'The transfer PIN.' }),
	requirement({ id: 'req-type', name: 'Service type', acceptableValues: ['business', 'residential'], hasValue: true }),
	requirement({ id: 'req-bill', name: 'Copy of bill', fieldType: 'document', status: 'needs-review' })
];

const prepared = (fields: Partial<PortingProvider> = {}) => provider({ prepared: true, requirements, ...fields });

function setup(record: PortingProvider, { backend = new PortingBackend(), refresh = vi.fn(async () => {}) } = {}) {
	const props = $state({ agentId: 'agent-ava', id: 'order-1', version: 5, provider: record, documents, refresh });
	render(CarrierReview, { props, context: new Map([[DASHBOARD_PLATFORM_KEY, backend.platform()]]) });
	return { backend, refresh, props };
}

const button = (name: string) => screen.getByRole('button', { name });
const actionBodies = (backend: PortingBackend) => backend.callsTo('POST', `${agentPath}/porting/actions`).map((call) => call.body);

/** Opens a dropdown by its name and picks the option with this text. */
async function choose(trigger: string, option: string) {
	const control = button(trigger);
	await fireEvent.click(control);
	const list = document.getElementById(control.getAttribute('aria-controls')!)!;
	await fireEvent.click([...list.querySelectorAll('button')].find((item) => item.textContent?.trim() === option)!);
}

describe('the carrier review', () => {
	it('shows the carrier’s notice, status, date and reference', () => {
		setup(provider({ notice: 'Draft received.', status: 'port-scheduled', scheduledAt: '2026-06-02 14:00 UTC', supportReference: 'TLV-1A2B' }));
		const section = screen.getByRole('region', { name: 'Carrier review and submission' });
		expect(section).toHaveClass('port-progress');
		expect(within(section).getByText('Draft received.')).toHaveAttribute('role', 'status');
		expect(within(section).getByText('Carrier: port scheduled · 2026-06-02 14:00 UTC')).toBeTruthy();
		expect(within(section).getByText('Reference: TLV-1A2B')).toBeTruthy();
	});

	it('before a draft exists offers only preparing, progress, the package, the guides and cancellation', () => {
		setup(provider());
		expect(button('Prepare carrier draft')).toBeEnabled();
		for (const name of ['Check progress', 'Download review package', 'Request cancellation']) expect(button(name)).toBeEnabled();
		for (const name of ['Download authorization', 'Send document to carrier', 'Send requirement', 'Submit port request', 'Document']) {
			expect(screen.queryByRole('button', { name })).toBeNull();
		}
		expect(screen.queryByText('Open carrier action')).toBeNull();
		expect(screen.queryByRole('checkbox')).toBeNull();
		const links = ['US requirements', 'UK requirements', 'UK authorization template'].map((name) => screen.getByRole('link', { name, hidden: true }));
		for (const link of links) {
			expect(link.getAttribute('href')).toMatch(/^https:\/\//);
			expect(link).toHaveAttribute('target', '_blank');
			expect(link).toHaveAttribute('rel', 'noopener noreferrer');
		}
	});

	it.each(['busy', 'creating', 'uncertain'] as const)('while the carrier is %s, holds the five actions but not progress or downloads', async (sync) => {
		setup(prepared({ sync }));
		await fireEvent.click(screen.getByRole('checkbox'));
		await choose('Document', 'bill.pdf');
		await choose('Requirement', 'Account PIN');
		await choose('Value source', 'Saved PIN');
		for (const name of ['Update draft', 'Send document to carrier', 'Send requirement', 'Submit port request', 'Request cancellation']) {
			expect(button(name), name).toBeDisabled();
		}
		for (const name of ['Check progress', 'Download review package', 'Download authorization']) expect(button(name), name).toBeEnabled();
		expect(screen.getByText('Waiting for carrier confirmation. Check progress before resending.')).toHaveAttribute('role', 'status');
	});

	it('lists every requirement with its state and help, and offers document requirements as a purpose', async () => {
		setup(prepared());
		const status = [...document.querySelectorAll('.requirement-status')].map((element) => element.textContent);
		expect(status).toEqual(['Missing', 'Provided', 'needs review']);
		const help = (label: string) => document.querySelector(`[role="note"][aria-label="${label} help"]`);
		expect(help('Service type')).toHaveTextContent(/^Accepted: business, residential$/);
		expect(help('Account PIN')).toHaveTextContent(/^The transfer PIN\.$/);
		expect(help('Copy of bill')).toBeNull();
		await fireEvent.click(button('Send as'));
		const options = [...document.getElementById(button('Send as').getAttribute('aria-controls')!)!.querySelectorAll('button')].map((item) => item.textContent?.trim());
		expect(options).toEqual(['Signed authorization', 'Recent bill', 'Copy of bill']);
	});

	it('without textual requirements has no requirement form, but still the rows', () => {
		setup(prepared({ requirements: [requirements[2]] }));
		expect(document.querySelector('.requirement-status')).toHaveTextContent('needs review');
		for (const name of ['Requirement', 'Value source', 'Send requirement']) expect(screen.queryByRole('button', { name })).toBeNull();
		expect(screen.queryByLabelText('Requested value')).toBeNull();
	});

	it.each([
		{ source: 'Enter value', typed: 'business', body: { source: 'text', value: 'business' } },
		{ source: 'Saved PIN', typed: 'typed first', body: { source: 'pin', value: '' } },
		{ source: 'Saved UK PAC', typed: 'typed first', body: { source: 'pac', value: '' } }
	])('sends a requirement from "$source"', async ({ source, typed, body }) => {
		const { backend, refresh } = setup(prepared());
		await choose('Requirement', 'Service type');
		expect(button('Send requirement')).toBeDisabled();
		const value = screen.getByLabelText('Requested value');
		expect(value).toHaveAttribute('type', 'password');
		expect(value).toHaveAttribute('maxlength', '2000');
		await fireEvent.input(value, { target: { value: typed } });
		if (source !== 'Enter value') {
			await choose('Value source', source);
			expect(screen.queryByLabelText('Requested value')).toBeNull();
		}
		await fireEvent.click(button('Send requirement'));
		await vi.waitFor(() => expect(refresh).toHaveBeenCalled());
		expect(actionBodies(backend)).toEqual([{ id: 'order-1', version: 5, action: 'fulfill', requirementId: 'req-type', ...body }]);
		expect(await screen.findByText('Carrier progress updated.')).toHaveAttribute('role', 'status');
		if (source === 'Enter value') expect(screen.getByLabelText('Requested value')).toHaveValue('');
	});

	it('sends a chosen document for the chosen purpose', async () => {
		const { backend } = setup(prepared());
		expect(button('Send document to carrier')).toBeDisabled();
		await choose('Document', 'signed loa.pdf');
		await fireEvent.click(button('Send document to carrier'));
		await choose('Document', 'bill.pdf');
		await choose('Send as', 'Copy of bill');
		await vi.waitFor(() => expect(button('Send document to carrier')).toBeEnabled());
		await fireEvent.click(button('Send document to carrier'));
		await vi.waitFor(() => expect(actionBodies(backend)).toHaveLength(2));
		expect(actionBodies(backend)).toEqual([
			{ id: 'order-1', version: 5, action: 'send-document', documentId: 'doc-loa', purpose: 'loa' },
			{ id: 'order-1', version: 5, action: 'send-document', documentId: 'doc-bill', purpose: 'req-bill' }
		]);
	});

	it.each([
		{ url: 'https://carrier.example/sign', link: true },
		{ url: 'http://carrier.example/sign', link: true },
		{ url: 'javascript:alert(1)', link: false },
		{ url: 'carrier.example/sign', link: false },
		{ url: undefined, link: false }
	])('a carrier action with url $url is a link: $link', ({ url, link }) => {
		setup(prepared({ actions: [{ id: 'act-1', type: 'e-signature', status: 'action-required', ...(url !== undefined && { url }) }] }));
		expect(screen.getByText('e-signature: action-required')).toBeTruthy();
		const anchor = screen.queryByRole('link', { name: 'Open carrier action' });
		if (link) {
			expect(anchor).toHaveAttribute('href', url);
			expect(anchor).toHaveAttribute('target', '_blank');
			expect(anchor).toHaveAttribute('rel', 'noopener noreferrer');
		} else {
			expect(anchor).toBeNull();
			expect(screen.getByText('Carrier or assisted review required.')).toBeTruthy();
		}
	});
});

describe('submission', () => {
	it('needs the tick and a ready carrier', async () => {
		const { props } = setup(prepared());
		expect(button('Submit port request')).toBeDisabled();
		await fireEvent.click(screen.getByRole('checkbox', { name: /I am authorized to transfer this business number/ }));
		expect(button('Submit port request')).toBeEnabled();
		props.provider = prepared({ sync: 'uncertain' });
		await vi.waitFor(() => expect(button('Submit port request')).toBeDisabled());
	});

	it('a refused submission shows the message, clears the tick and reloads before the buttons return', async () => {
		const held = deferred();
		const { backend, refresh } = setup(prepared(), { refresh: vi.fn(() => held.promise) });
		backend.answer(`POST ${agentPath}/porting/actions`, Response.json({ message: 'Send the signed authorization to the carrier first.' }, { status: 409 }));
		await fireEvent.click(screen.getByRole('checkbox'));
		await fireEvent.click(button('Submit port request'));
		expect(await screen.findByRole('alert')).toHaveTextContent('Send the signed authorization to the carrier first.');
		expect(actionBodies(backend)).toEqual([{ id: 'order-1', version: 5, action: 'submit', attested: true }]);
		expect(screen.getByRole('checkbox')).not.toBeChecked();
		expect(refresh).toHaveBeenCalledTimes(1);
		expect(button('Check progress')).toBeDisabled();
		held.resolve();
		await vi.waitFor(() => expect(button('Check progress')).toBeEnabled());
	});

	it.each([
		{ case: 'a refusal without a message', answer: Response.json({}, { status: 502 }) },
		{ case: 'a body that is not JSON', answer: new Response('OK', { status: 200 }) },
		{ case: 'a network failure', answer: 'network' as const }
	])('shows the fallback for $case and still reloads', async ({ answer }) => {
		const { backend, refresh } = setup(provider());
		backend.answer(`POST ${agentPath}/porting/actions`, answer);
		await fireEvent.click(button('Check progress'));
		expect(await screen.findByRole('alert')).toHaveTextContent('Carrier progress could not be confirmed.');
		expect(refresh).toHaveBeenCalledTimes(1);
		expect(screen.queryByText('Carrier progress updated.')).toBeNull();
	});

	it('sends prepare, refresh and cancel without extra fields', async () => {
		const { backend } = setup(provider());
		for (const name of ['Prepare carrier draft', 'Check progress', 'Request cancellation']) {
			await fireEvent.click(button(name));
			await vi.waitFor(() => expect(button(name)).toBeEnabled());
		}
		expect(actionBodies(backend)).toEqual(['prepare', 'refresh', 'cancel'].map((action) => ({ id: 'order-1', version: 5, action })));
		expect(backend.callsTo('POST', `${agentPath}/porting/actions`)[0].headers['content-type']).toBe('application/json');
	});
});

describe('downloads', () => {
	it.each([
		{ button: 'Download authorization', path: 'loa', name: 'carrier-letter-of-authorization.pdf', type: 'application/pdf' },
		{ button: 'Download review package', path: 'package', name: 'private-porting-review.zip', type: 'application/zip' }
	])('$button saves $name', async ({ button: label, path, name, type }) => {
		const { backend } = setup(prepared());
		await fireEvent.click(button(label));
		await vi.waitFor(() => expect(backend.saves).toHaveLength(1));
		const [call] = backend.callsTo('GET', `${agentPath}/porting/${path}`);
		expect(call.query.get('orderId')).toBe('order-1');
		expect(backend.saves[0]).toMatchObject({ name, type });
	});

	it.each([
		{ case: 'a cancelled dialog', setup: (backend: PortingBackend) => (backend.saveResult = false), alert: null },
		{
			case: 'a refusal',
			setup: (backend: PortingBackend) => backend.answer(`GET ${agentPath}/porting/loa`, Response.json({ message: 'Prepare the draft first.' }, { status: 409 })),
			alert: 'Prepare the draft first.'
		},
		{ case: 'a refusal without a message', setup: (backend: PortingBackend) => backend.answer(`GET ${agentPath}/porting/loa`, new Response('', { status: 500 })), alert: 'Authorization template is unavailable.' },
		{ case: 'a network failure', setup: (backend: PortingBackend) => backend.answer(`GET ${agentPath}/porting/loa`, 'network'), alert: 'Authorization template is unavailable.' },
		{ case: 'a failed write', setup: (backend: PortingBackend) => (backend.saveResult = new Error('Failed to write file: disk full')), alert: 'Failed to write file: disk full' }
	])('the authorization with $case', async ({ setup: arrange, alert }) => {
		const backend = new PortingBackend();
		arrange(backend);
		setup(prepared(), { backend });
		await fireEvent.click(button('Download authorization'));
		await vi.waitFor(() => expect(button('Download authorization')).toBeEnabled());
		if (alert) expect(screen.getByRole('alert')).toHaveTextContent(alert);
		else expect(screen.queryByRole('alert')).toBeNull();
	});

	it('the package falls back to its own text', async () => {
		const { backend } = setup(provider());
		backend.answer(`GET ${agentPath}/porting/package`, 'network');
		await fireEvent.click(button('Download review package'));
		expect(await screen.findByRole('alert')).toHaveTextContent('Review package is unavailable.');
	});
});
