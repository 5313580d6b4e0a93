import { fireEvent, render, screen, waitFor, within } from '@testing-library/svelte';
import { tick } from 'svelte';
import { beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import SettingsHost from './testing/SettingsHost.svelte';
import { fakeSettingsPlatform, installAnimate, installDialogMethods, platformContext, type FakeSettingsPlatform } from './testing/fake-platform';

let platform: FakeSettingsPlatform;
const methods = () => Response.json({ hasPassword: true, hasGoogle: true, googleEnabled: true });

function show(address = 'http://app.test/app/settings', props: Record<string, unknown> = {}) {
	platform = fakeSettingsPlatform(address, { 'GET /app/settings/authentication': methods });
	return render(SettingsHost, { props, context: platformContext(platform) });
}

const selectedTab = () => screen.getAllByRole('tab').find((tab) => tab.getAttribute('aria-selected') === 'true')?.textContent;
const visiblePanel = () => screen.getAllByRole('tabpanel', { hidden: true }).filter((panel) => !panel.hidden);

let animate: ReturnType<typeof installAnimate>;
beforeAll(() => {
	installDialogMethods();
	animate = installAnimate();
});
beforeEach(() => animate.mockClear());
/** How often the tab panels played their view animation. */
const viewAnimations = () => animate.mock.contexts.filter((element) => (element as Element).classList.contains('settings-panels')).length;

describe('tabs', () => {
	it.each([
		{ search: '?calendar=cancelled&tab=ai', tab: 'Connectors' },
		{ search: '?tab=ai', tab: 'AI app connections' },
		{ search: '?tab=billing', tab: 'Account' },
		{ search: '', tab: 'Account' }
	])('"$search" opens $tab', ({ search, tab }) => {
		show(`http://app.test/app/settings${search}`);
		expect(selectedTab()).toBe(tab);
		const panels = visiblePanel();
		expect(panels).toHaveLength(1);
		expect(panels[0].getAttribute('aria-labelledby')).toBe(screen.getByRole('tab', { name: tab }).id);
		for (const other of screen.getAllByRole('tab')) expect(other.tabIndex).toBe(other.textContent === tab ? 0 : -1);
	});

	it.each(['phone', 'calls'])('sends tab=%s to the agent phone setup once, but not from the hidden instance in Assistants', async (tab) => {
		show(`http://app.test/app/settings?tab=${tab}`);
		await tick();
		expect(platform.navigate.mock.calls).toEqual([['/app/assistants?phone=setup']]);

		show(`http://app.test/app/assistants?tab=${tab}`);
		await tick();
		expect(platform.navigate).not.toHaveBeenCalled();
	});

	describe('keys', () => {
		it('move and focus the tab without the view animation; a pointer click animates', async () => {
			show();
			const account = screen.getByRole('tab', { name: 'Account' });
			account.focus();
			const steps = [
				{ key: 'ArrowLeft', tab: 'Data controls' },
				{ key: 'ArrowRight', tab: 'Account' },
				{ key: 'End', tab: 'Data controls' },
				{ key: 'Home', tab: 'Account' },
				{ key: 'ArrowRight', tab: 'Connectors' },
				{ key: 'a', tab: 'Connectors' }
			];
			for (const { key, tab } of steps) {
				const event = new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true });
				document.activeElement!.dispatchEvent(event);
				await tick();
				expect(selectedTab(), key).toBe(tab);
				expect(document.activeElement?.textContent).toBe(tab);
				expect(event.defaultPrevented).toBe(key !== 'a');
			}
			expect(viewAnimations()).toBe(0);

			// Enter or Space on a tab clicks it with detail 0: a keyboard change too.
			await fireEvent.click(screen.getByRole('tab', { name: 'AI app connections' }), { detail: 0 });
			expect(viewAnimations()).toBe(0);
			await fireEvent.click(screen.getByRole('tab', { name: 'Data controls' }), { detail: 1 });
			expect(selectedTab()).toBe('Data controls');
			expect(viewAnimations()).toBe(1);
		});
	});
});

describe('connectors', () => {
	const rows = () =>
		Array.from(document.querySelectorAll('.connector-row')).map((row) => [
			row.querySelector('strong')?.textContent,
			row.querySelector('.connector-info span')?.textContent,
			row.querySelector('button')?.textContent ?? null
		]);

	it('lists each connector with its status and a Manage button for Phone, Browser and Calendar', () => {
		show('http://app.test/app/settings?tab=connectors', {
			connections: { Phone: 'Connected', Browser: 'Disconnected', iMessage: 'Disconnected', WhatsApp: 'Connected', Gmail: 'Disconnected', Calendar: 'Connected' }
		});
		expect(rows()).toEqual([
			['Phone', 'Set up per agent', 'Manage'],
			['Browser', 'Inactive', 'Manage'],
			['iMessage', 'Disconnected', null],
			['WhatsApp', 'Connected', null],
			['Gmail', 'Disconnected', null],
			['Calendar', 'Not connected', 'Manage'],
			['Google My Business', 'Disconnected', null]
		]);
		expect(document.querySelectorAll('.connector-logo img')).toHaveLength(7);
	});

	it('shows Active for a stored Calendar connection once the calendar is connected', () => {
		show('http://app.test/app/settings?tab=connectors', { calendarConnected: true, connections: { Browser: 'Connected', Calendar: 'Connected' } });
		expect(rows().map(([name, status]) => [name, status])).toEqual([
			['Browser', 'Active'],
			['Calendar', 'Active'],
			['Google My Business', 'Disconnected']
		]);
	});

	it('searches in any case, and says so when nothing matches', async () => {
		show('http://app.test/app/settings?tab=connectors');
		const search = screen.getByRole('searchbox', { name: 'Search connectors' });
		await fireEvent.input(search, { target: { value: 'CAL' } });
		expect(rows().map(([name]) => name)).toEqual(['Calendar']);
		await fireEvent.input(search, { target: { value: 'fax' } });
		expect(rows()).toEqual([]);
		expect(screen.getByText('No connectors match your search.')).toBeTruthy();
	});

	it('opens the preview of Browser and Calendar, and sends Phone to the agent phone setup', async () => {
		show('http://app.test/app/settings?tab=connectors');
		const manage = (name: string) => within(screen.getByText(name).closest('.connector-row') as HTMLElement).getByRole('button', { name: 'Manage' });
		await fireEvent.click(manage('Calendar'));
		expect(screen.getByTestId('preview').textContent).toBe('Calendar');
		await fireEvent.click(manage('Browser'));
		expect(screen.getByTestId('preview').textContent).toBe('Browser');
		await fireEvent.click(manage('Phone'));
		expect(platform.navigate).toHaveBeenCalledWith('/app/assistants?phone=setup');
	});
});

describe('the name', () => {
	const edit = () => fireEvent.click(screen.getByRole('button', { name: 'Edit name' }));
	const nameField = () => screen.getByRole('textbox', { name: 'Name' }) as HTMLInputElement;

	it('opens the editor on the current name, selected, taking at most 320 characters', async () => {
		show();
		await edit();
		expect(document.activeElement).toBe(nameField());
		expect(nameField().value).toBe('Ada Owner');
		expect([nameField().selectionStart, nameField().selectionEnd]).toEqual([0, 9]);
		expect(nameField().maxLength).toBe(320);
		expect(screen.getByRole('button', { name: 'Save name' }).textContent).toBe('Save');
	});

	it('refuses a name of blanks with the validation message and sends nothing', async () => {
		show();
		await edit();
		await fireEvent.input(nameField(), { target: { value: '   ' } });
		await fireEvent.click(screen.getByRole('button', { name: 'Save name' }));
		expect(nameField().validationMessage).toBe('Please enter a name.');
		expect(platform.updateUser).not.toHaveBeenCalled();
		// Typing clears the message again.
		await fireEvent.input(nameField(), { target: { value: 'A' } });
		expect(nameField().validationMessage).toBe('');
	});

	it('saves the trimmed name with Enter, reloads the dashboard data and closes the editor', async () => {
		show();
		await edit();
		await fireEvent.input(nameField(), { target: { value: '  Ada Lovelace  ' } });
		await fireEvent.keyDown(nameField(), { key: 'Enter' });
		await waitFor(() => expect(screen.queryByRole('textbox', { name: 'Name' })).toBeNull());
		expect(platform.updateUser).toHaveBeenCalledWith({ name: 'Ada Lovelace' });
		expect(platform.invalidate).toHaveBeenCalledTimes(1);
		expect(document.activeElement).toBe(screen.getByRole('button', { name: 'Edit name' }));
	});

	it.each([
		{ case: 'the server message', answer: { data: null, error: { message: 'Name is too long.' } }, text: 'Name is too long.' },
		{ case: 'the fallback', answer: { data: null, error: {} }, text: 'Name could not be saved.' }
	])('keeps the editor open and shows $case of a refusal', async ({ answer, text }) => {
		show();
		platform.updateUser.mockResolvedValueOnce(answer);
		await edit();
		await fireEvent.click(screen.getByRole('button', { name: 'Save name' }));
		expect(await screen.findByText(text)).toBeTruthy();
		expect(nameField().disabled).toBe(false);
		expect(platform.invalidate).not.toHaveBeenCalled();
	});

	it('cancels with Escape and shows "Not Set" for an empty name', async () => {
		show('http://app.test/app/settings', { user: { id: 'u', name: '', email: 'x@example.test', image: null } });
		expect(screen.getByText('Not Set').classList.contains('unset')).toBe(true);
		await edit();
		await fireEvent.keyDown(nameField(), { key: 'Escape' });
		expect(screen.queryByRole('textbox', { name: 'Name' })).toBeNull();
		expect(platform.updateUser).not.toHaveBeenCalled();
	});
});

describe('data controls', () => {
	const dataTab = 'http://app.test/app/settings?tab=data';
	const dialog = () => document.querySelector('dialog.settings-dialog') as HTMLDialogElement;
	const importInput = () => screen.getByLabelText('Import workspace data') as HTMLInputElement;

	async function choose(file: File) {
		Object.defineProperty(importInput(), 'files', { configurable: true, value: [file] });
		await fireEvent.change(importInput());
	}

	it('asks before an import; Cancel drops the file, Replace workspace imports, twice for the same file', async () => {
		const onimport = vi.fn(async (_file: File) => {});
		show(dataTab, { onimport });
		const file = new File(['{}'], 'backup.json', { type: 'application/json' });
		await choose(file);
		expect(dialog().open).toBe(true);
		expect(within(dialog()).getByRole('heading').textContent).toBe('Replace workspace?');
		expect(within(dialog()).getByText('This replaces your whole workspace with the backup. Export your data first if you want a copy.')).toBeTruthy();
		await fireEvent.click(within(dialog()).getByRole('button', { name: 'Cancel' }));
		expect(dialog().open).toBe(false);
		expect(onimport).not.toHaveBeenCalled();
		expect(importInput().value).toBe('');

		for (let round = 1; round <= 2; round++) {
			await choose(file);
			await fireEvent.click(within(dialog()).getByRole('button', { name: 'Replace workspace' }));
			await waitFor(() => expect(onimport).toHaveBeenCalledTimes(round));
			expect(onimport).toHaveBeenLastCalledWith(file);
			expect(dialog().open).toBe(false);
		}
	});

	it('clears calls after the confirmation and closes the dialog when that has finished', async () => {
		let finish!: () => void;
		const onreset = vi.fn(() => new Promise<void>((resolve) => (finish = resolve)));
		show(dataTab, { onreset });
		await fireEvent.click(screen.getByRole('button', { name: 'Clear calls' }));
		expect(dialog().getAttribute('aria-label')).toBe('Clear call data');
		await fireEvent.click(screen.getByRole('button', { name: 'Confirm clear call data' }));
		expect(onreset).toHaveBeenCalledTimes(1);
		expect(dialog().open).toBe(true);
		finish();
		await waitFor(() => expect(dialog().open).toBe(false));
	});

	describe('deleting the account', () => {
		async function openDelete() {
			await fireEvent.click(screen.getByRole('button', { name: 'Delete account' }));
			return within(dialog());
		}
		const typed = (text: string) => fireEvent.input(within(dialog()).getByLabelText('Type DELETE to confirm'), { target: { value: text } });
		const confirmButton = () => within(dialog()).getByRole('button', { name: 'Delete account permanently' }) as HTMLButtonElement;

		it('enables the button for exactly DELETE and then ends the session', async () => {
			show(dataTab);
			platform.routes['POST /app/data-controls'] = () => Response.json({ deleted: true });
			await openDelete();
			for (const text of ['delete', 'DELETE ', ' DELETE', '']) {
				await typed(text);
				expect(confirmButton().disabled, JSON.stringify(text)).toBe(true);
			}
			await typed('DELETE');
			expect(confirmButton().disabled).toBe(false);
			await fireEvent.click(confirmButton());
			await waitFor(() => expect(platform.accountDeleted).toHaveBeenCalledTimes(1));
			expect(JSON.parse(platform.request.mock.calls.at(-1)![1]!.body as string)).toEqual({ action: 'delete-account', confirmation: 'DELETE' });
		});

		it.each([
			{ case: 'the server message', answer: () => Response.json({ message: 'Sign in again first.' }, { status: 403 }), text: 'Sign in again first.' },
			{ case: 'the fallback for an HTML answer', answer: () => new Response('<html>502</html>', { status: 502 }), text: 'Account deletion failed. Sign in again and retry.' },
			{ case: 'the fallback for a network failure', answer: () => Promise.reject(new TypeError('Failed to fetch')), text: 'Account deletion failed.' }
		])('shows $case of a refusal in the dialog and the message line', async ({ answer, text }) => {
			show(dataTab);
			platform.routes['POST /app/data-controls'] = answer;
			await openDelete();
			await typed('DELETE');
			await fireEvent.click(confirmButton());
			expect((await within(dialog()).findByRole('alert')).textContent).toBe(text);
			expect(document.querySelector('.settings-message')?.textContent).toBe(text);
			expect(platform.accountDeleted).not.toHaveBeenCalled();
			expect(confirmButton().disabled).toBe(false);
		});
	});
});
