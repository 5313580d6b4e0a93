import { fireEvent, render, screen, within } from '@testing-library/svelte';
import { beforeAll, describe, expect, it, vi } from 'vitest';
import { DASHBOARD_PLATFORM_KEY } from '$lib/platform/dashboard-platform';
import { deferred } from '$lib/platform/testing/fake-shell';
import { installPopoverStandIn } from '$lib/ui/testing/popover';
import { agentPath, PortingBackend, portingOrder, provider } from '../testing/porting-backend';
import PortingDetails from './PortingDetails.svelte';

beforeAll(installPopoverStandIn);

function setup(backend = new PortingBackend()) {
	render(PortingDetails, { props: { agentId: 'agent-ava' }, context: new Map([[DASHBOARD_PLATFORM_KEY, backend.platform()]]) });
	return backend;
}

const field = (name: string) => screen.getByRole('textbox', { name }) as HTMLInputElement;
const button = (name: string) => screen.getByRole('button', { name });
const fileInput = () => screen.getByLabelText('Porting documents') as HTMLInputElement;
const loaded = (backend: PortingBackend, count = 1) => vi.waitFor(() => expect(backend.callsTo('GET', `${agentPath}/porting`)).toHaveLength(count));

function choose(input: HTMLInputElement, file: File) {
	Object.defineProperty(input, 'files', { value: [file], configurable: true });
	return fireEvent.change(input);
}

describe('the porting order', () => {
	it('loads at mount: form, numbers one per line, status with spaces, documents and the passcode flag', async () => {
		const order = portingOrder({
			status: 'carrier-review',
			form: { ...portingOrder().form, holderName: 'Ada Park', lineType: 'multi', associatedNumbers: ['+12025550124', '+12025550125'] },
			documents: [{ id: 'doc-1', name: 'bill.pdf', url: '/docs/1' }],
			secretsSaved: true
		});
		setup(new PortingBackend(order));
		await vi.waitFor(() => expect(field('Account holder')).toHaveValue('Ada Park'));
		expect(document.querySelector('summary .disclosure-value')).toHaveTextContent('carrier review');
		expect((screen.getByRole('textbox', { name: 'Associated numbers' }) as HTMLTextAreaElement).value).toBe('+12025550124\n+12025550125');
		expect(button('Line type')).toHaveTextContent('Multi-line / PBX');
		expect(screen.getByText('Passcodes saved')).toBeTruthy();
		expect(button('Download bill.pdf')).toBeEnabled();
		expect(screen.queryByRole('region', { name: 'Carrier review and submission' })).toBeNull();
	});

	it('keeps the empty draft when there is no order yet', async () => {
		const backend = setup();
		await loaded(backend);
		expect(document.querySelector('summary .disclosure-value')).toHaveTextContent('draft');
		expect(field('Account holder')).toHaveValue('');
		expect(screen.queryByText('Passcodes saved')).toBeNull();
		expect(screen.queryByRole('alert')).toBeNull();
	});

	it.each([
		{ case: 'no provider', fields: { provider: null }, shown: false },
		{ case: 'a provider', fields: { provider: provider() }, shown: true }
	])('shows the carrier review with an order id and $case: $shown', async ({ fields, shown }) => {
		setup(new PortingBackend(portingOrder(fields)));
		if (shown) expect(await screen.findByRole('region', { name: 'Carrier review and submission' })).toBeTruthy();
		else {
			await vi.waitFor(() => expect(document.querySelector('summary .disclosure-value')).toHaveTextContent('draft'));
			expect(screen.queryByRole('region', { name: 'Carrier review and submission' })).toBeNull();
		}
	});

	it('keeps unsaved edits on a load and takes the rest of the order', async () => {
		const backend = setup(new PortingBackend(portingOrder({ form: { ...portingOrder().form, holderName: 'Ada Park' } })));
		await vi.waitFor(() => expect(field('Account holder')).toHaveValue('Ada Park'));
		await fireEvent.input(field('City'), { target: { value: 'Leeds' } });
		backend.order = portingOrder({
			version: 4,
			status: 'carrier-review',
			form: { ...portingOrder().form, holderName: 'Grace Hopper' },
			documents: [{ id: 'doc-2', name: 'loa.pdf', url: '/docs/2' }],
			provider: provider()
		});
		await fireEvent.click(button('Refresh'));
		await screen.findByText('loa.pdf');
		expect(field('City')).toHaveValue('Leeds');
		expect(field('Account holder')).toHaveValue('Ada Park');
		expect(document.querySelector('summary .disclosure-value')).toHaveTextContent('carrier review');
		expect(screen.getByRole('region', { name: 'Carrier review and submission' })).toBeTruthy();
	});
});

describe('Save draft', () => {
	it('sends the form with the split numbers and no secrets while both passcodes are blank', async () => {
		const backend = setup();
		await loaded(backend);
		await fireEvent.input(field('Account holder'), { target: { value: 'Ada Park' } });
		await fireEvent.input(screen.getByRole('textbox', { name: 'Associated numbers' }), { target: { value: '+12025550124, +12025550125\n+12025550126' } });
		await fireEvent.click(button('Save draft'));
		await screen.findByText('Draft saved.');
		const [save] = backend.callsTo('PUT', `${agentPath}/porting`);
		expect(save.headers['content-type']).toBe('application/json');
		expect(save.body).toEqual({
			id: null,
			version: 0,
			form: { ...portingOrder().form, holderName: 'Ada Park', associatedNumbers: ['+12025550124', '+12025550125', '+12025550126'] }
		});
		// The reload after the save.
		expect(backend.callsTo('GET', `${agentPath}/porting`)).toHaveLength(2);
	});

	it('sends both passcodes when one is filled, empties them on success and shows "Passcodes saved"', async () => {
		const backend = setup();
		await loaded(backend);
		const pin = screen.getByLabelText('Transfer PIN') as HTMLInputElement;
		expect(pin).toHaveAttribute('type', 'password');
		expect(pin).toHaveAttribute('autocomplete', 'new-password');
		await fireEvent.input(pin, { target: { value: '4412' } });
		backend.answer('PUT /app/telephony/agent-ava/porting', () => {
			backend.order = portingOrder({ id: 'order-9', version: 1, secretsSaved: true });
			return Response.json({ id: 'order-9', version: 1 });
		});
		await fireEvent.click(button('Save draft'));
		await screen.findByText('Passcodes saved');
		expect(backend.callsTo('PUT', `${agentPath}/porting`)[0].body).toMatchObject({ secrets: { pin: '4412', pac: '' } });
		expect(pin).toHaveValue('');
		expect(screen.getByLabelText('UK mobile PAC')).toHaveValue('');
		expect(screen.getByText('Draft saved.')).toBeTruthy();
	});

	it.each([
		{ case: 'a refusal', answer: Response.json({ message: 'Account holder is required.' }, { status: 400 }), text: 'Account holder is required.' },
		{ case: 'a refusal without a message', answer: Response.json({}, { status: 500 }), text: 'Porting draft could not be saved.' },
		{ case: 'a body that is not JSON', answer: new Response('<html>oops</html>', { status: 200 }), text: 'Porting draft could not be saved.' },
		{ case: 'a network failure', answer: 'network' as const, text: 'Porting draft could not be saved.' }
	])('shows $case and keeps the passcodes typed', async ({ answer, text }) => {
		const backend = setup();
		await loaded(backend);
		await fireEvent.input(screen.getByLabelText('UK mobile PAC'), { target: { value: 'PAC123' } });
		backend.answer('PUT /app/telephony/agent-ava/porting', answer);
		await fireEvent.click(button('Save draft'));
		expect(await screen.findByRole('alert')).toHaveTextContent(text);
		expect(screen.getByLabelText('UK mobile PAC')).toHaveValue('PAC123');
		expect(screen.queryByText('Draft saved.')).toBeNull();
		expect(button('Save draft')).toBeEnabled();
	});

	it('disables its controls while busy and reads "Saving…"', async () => {
		const backend = setup();
		await loaded(backend);
		const held = deferred<Response>();
		backend.answer('PUT /app/telephony/agent-ava/porting', () => held.promise);
		await fireEvent.click(button('Save draft'));
		expect(button('Saving…')).toBeDisabled();
		for (const name of ['Refresh', 'Check portability']) expect(button(name)).toBeDisabled();
		held.resolve(Response.json({ id: 'order-1', version: 1 }));
		await screen.findByText('Draft saved.');
		expect(button('Save draft')).toBeEnabled();
	});
});

describe('Check portability', () => {
	it.each([
		{ case: 'eligible', answer: Response.json({ eligible: true, country: 'US', lineType: 'local' }), status: 'Portability confirmed · US / local' },
		{ case: 'not eligible, with a reason', answer: Response.json({ eligible: false, country: 'ID', lineType: 'mobile', reason: 'Not supported.' }), status: 'Carrier review needed. Not supported.' },
		{ case: 'not eligible, no reason', answer: Response.json({ eligible: false, country: '', lineType: '' }), status: 'Carrier review needed. Check the number’s country, type and portability.' },
		{ case: 'refused', answer: Response.json({ message: 'Save a business number first.' }, { status: 409 }), alert: 'Save a business number first.' },
		{ case: 'refused without a message', answer: Response.json({}, { status: 502 }), alert: 'Carrier check could not finish.' },
		{ case: 'a body that is not JSON', answer: new Response('Bad gateway', { status: 502 }), alert: 'Carrier check could not finish.' },
		{ case: 'a network failure', answer: 'network' as const, alert: 'Carrier check is unavailable.' }
	])('$case', async ({ answer, status, alert }) => {
		const backend = setup();
		await loaded(backend);
		backend.answer('POST /app/telephony/agent-ava/portability', answer);
		await fireEvent.click(button('Check portability'));
		const [check] = backend.callsTo('POST', `${agentPath}/portability`);
		expect(check.body).toBeUndefined();
		expect(check.headers['content-type']).toBeUndefined();
		if (status) expect(await screen.findByText(status)).toHaveAttribute('role', 'status');
		else expect(await screen.findByRole('alert')).toHaveTextContent(alert!);
		await vi.waitFor(() => expect(button('Check portability')).toBeEnabled());
	});
});

describe('documents', () => {
	it('cannot be uploaded before the first save: the label is inert and a forced upload sends nothing', async () => {
		const backend = setup();
		await loaded(backend);
		const label = screen.getByText('Upload document');
		expect(label).toHaveClass('phone-action', 'upload-action', 'disabled');
		expect(label).toHaveAttribute('for', fileInput().id);
		expect(fileInput()).toBeDisabled();
		expect(fileInput()).toHaveAttribute('accept', 'application/pdf,image/jpeg,image/png');
		await choose(fileInput(), new File(['%PDF'], 'bill.pdf', { type: 'application/pdf' }));
		expect(await screen.findByRole('alert')).toHaveTextContent('Save the porting draft before uploading documents.');
		expect(backend.calls.filter((call) => call.method === 'PUT')).toEqual([]);
	});

	it('uploads the first chosen file under a new id with its own type and encoded name, then reloads', async () => {
		const backend = setup(new PortingBackend(portingOrder({ id: 'order/7' })));
		await vi.waitFor(() => expect(fileInput()).toBeEnabled());
		expect(screen.getByText('Upload document')).not.toHaveClass('disabled');
		const input = fileInput();
		Object.defineProperty(input, 'files', {
			value: [new File(['img'], 'März bill #2.png', { type: 'image/png' }), new File(['x'], 'second.pdf', { type: 'application/pdf' })],
			configurable: true
		});
		await fireEvent.change(input);
		await loaded(backend, 2);
		const uploads = backend.calls.filter((call) => call.method === 'PUT');
		expect(uploads).toHaveLength(1);
		const [upload] = uploads;
		expect(upload.path).toMatch(new RegExp(`^${agentPath}/documents/[0-9a-f-]{36}$`));
		expect(upload.query.get('orderId')).toBe('order/7');
		expect(upload.headers['content-type']).toBe('image/png');
		expect(upload.headers['x-file-name']).toBe(encodeURIComponent('März bill #2.png'));
		expect((upload.body as File).name).toBe('März bill #2.png');
		expect(input.value).toBe('');
		expect(screen.queryByRole('alert')).toBeNull();
	});

	it.each([
		{ size: 10_485_760, sent: true },
		{ size: 10_485_761, sent: false }
	])('a file of $size bytes is sent: $sent', async ({ size, sent }) => {
		const backend = setup(new PortingBackend(portingOrder()));
		await vi.waitFor(() => expect(fileInput()).toBeEnabled());
		await choose(fileInput(), new File([new Uint8Array(size)], 'scan.pdf', { type: 'application/pdf' }));
		if (sent) await loaded(backend, 2);
		else expect(await screen.findByRole('alert')).toHaveTextContent('Choose a document smaller than 10 MB.');
		expect(backend.calls.filter((call) => call.method === 'PUT')).toHaveLength(sent ? 1 : 0);
	});

	it.each([
		{ answer: Response.json({ message: 'Upload a PDF, JPEG or PNG document.' }, { status: 415 }), text: 'Upload a PDF, JPEG or PNG document.' },
		{ answer: new Response('Request Entity Too Large', { status: 413 }), text: 'Document upload failed.' },
		{ answer: 'network' as const, text: 'Document upload failed.' }
	])('a failed upload shows "$text"', async ({ answer, text }) => {
		const backend = setup(new PortingBackend(portingOrder()));
		await vi.waitFor(() => expect(fileInput()).toBeEnabled());
		backend.answer(`PUT ${agentPath}/documents/*`, answer);
		await choose(fileInput(), new File(['%PDF'], 'bill.pdf', { type: 'application/pdf' }));
		expect(await screen.findByRole('alert')).toHaveTextContent(text);
		expect(backend.callsTo('GET', `${agentPath}/porting`)).toHaveLength(1);
	});

	const documents = [
		{ id: 'doc-1', name: 'bill.pdf', url: '/app/storage/doc-1' },
		{ id: 'doc-2', name: 'loa.pdf', url: 'https://storage.example/doc-2?signature=abc' },
		{ id: 'doc-3', name: 'old.pdf', url: 'http://127.0.0.1:8787/app/old' }
	];

	it.each([
		{ name: 'bill.pdf', credentials: undefined },
		{ name: 'loa.pdf', credentials: 'omit' },
		{ name: 'old.pdf', credentials: undefined }
	])('downloads $name with credentials $credentials, saved under its name and type', async ({ name, credentials }) => {
		const backend = setup(new PortingBackend(portingOrder({ documents })));
		await fireEvent.click(await screen.findByRole('button', { name: `Download ${name}` }));
		await vi.waitFor(() => expect(backend.saves).toHaveLength(1));
		const [download] = backend.calls.filter((call) => call.method === 'GET' && !call.path.endsWith('/porting'));
		expect(download.credentials).toBe(credentials);
		expect(backend.saves[0]).toEqual({ name, bytes: new Uint8Array([1, 2, 3]), type: 'image/png' });
	});

	it.each([
		{ answer: Response.json({ message: 'This link has expired.' }, { status: 403 }), text: 'Document link expired. Refresh the draft before downloading.' },
		{ answer: 'network' as const, text: 'Document could not be downloaded.' }
	])('a failed download shows "$text"', async ({ answer, text }) => {
		const backend = setup(new PortingBackend(portingOrder({ documents })));
		backend.answer('GET https://storage.example/doc-2', answer);
		await fireEvent.click(await screen.findByRole('button', { name: 'Download loa.pdf' }));
		expect(await screen.findByRole('alert')).toHaveTextContent(text);
		expect(backend.saves).toEqual([]);
	});

	it('works again after a refresh brings a new link', async () => {
		const backend = setup(new PortingBackend(portingOrder({ documents })));
		backend.answer('GET https://storage.example/doc-2', new Response('', { status: 403 }));
		await fireEvent.click(await screen.findByRole('button', { name: 'Download loa.pdf' }));
		await screen.findByText('Document link expired. Refresh the draft before downloading.');
		backend.order = portingOrder({ documents: [{ ...documents[1], name: 'loa signed.pdf', url: 'https://storage.example/doc-2-new' }] });
		await fireEvent.click(button('Refresh'));
		await fireEvent.click(await screen.findByRole('button', { name: 'Download loa signed.pdf' }));
		await vi.waitFor(() => expect(backend.saves).toHaveLength(1));
		expect(screen.queryByRole('alert')).toBeNull();
	});

	it('removes a document by id and reloads; failures show their texts', async () => {
		const backend = setup(new PortingBackend(portingOrder({ documents })));
		const row = (await screen.findByText('bill.pdf')).closest('.document-row') as HTMLElement;
		await fireEvent.click(within(row).getByRole('button', { name: 'Remove bill.pdf' }));
		await loaded(backend, 2);
		expect(backend.callsTo('DELETE', `${agentPath}/documents/doc-1`)).toHaveLength(1);

		backend.answer(`DELETE ${agentPath}/documents/doc-2`, Response.json({}, { status: 404 }));
		await fireEvent.click(button('Remove loa.pdf'));
		expect(await screen.findByRole('alert')).toHaveTextContent('Document could not be removed. Refresh the draft and try again.');
		backend.answer(`DELETE ${agentPath}/documents/doc-3`, 'network');
		await fireEvent.click(button('Remove old.pdf'));
		await vi.waitFor(() => expect(screen.getByRole('alert')).toHaveTextContent('Document could not be removed.'));
		expect(screen.getByRole('alert')).not.toHaveTextContent('Refresh');
	});
});
