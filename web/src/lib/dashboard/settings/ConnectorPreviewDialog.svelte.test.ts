import { fireEvent, render, screen } from '@testing-library/svelte';
import { beforeAll, describe, expect, it, vi } from 'vitest';
import { createDashboardRepository } from '$lib/data/repository';
import { FakeBackend } from '../testing/fake-backend';
import { ProductState, type CalendarConnection } from '../product-state.svelte';
import ConnectorPreviewDialog from './ConnectorPreviewDialog.svelte';
import { installDialogMethods } from './testing/fake-platform';

beforeAll(installDialogMethods);

function productState(preview: string, calendar?: CalendarConnection) {
	const backend = new FakeBackend({});
	const platform = { variant: 'native' as const, request: backend.request, openExternal: vi.fn(async () => {}), saveBytesToFile: vi.fn(async () => true) };
	const state = new ProductState({ repository: createDashboardRepository(backend.snapshot(), backend.request), platform });
	state.preview = preview;
	if (calendar) {
		state.calendar = calendar;
		state.calendarLoading = false;
	}
	return state;
}

const calendarSwitch = () => screen.getByRole('switch', { name: 'Activate Calendar' }) as HTMLInputElement;
const connectButton = () => screen.getByRole('button', { name: /Calendar$|Connecting…/ }) as HTMLButtonElement;

describe('the Calendar preview', () => {
	it('says it is checking until the first answer', () => {
		render(ConnectorPreviewDialog, { props: { state: productState('Calendar'), calendarCancelled: false } });
		expect(screen.getByText('Checking Calendar connection…')).toBeTruthy();
		expect((document.querySelector('dialog') as HTMLDialogElement).open).toBe(true);
	});

	it.each([
		{
			case: 'not connected',
			calendar: { connected: false, email: null, configured: true },
			text: 'Connect your Google account to authorize Calendar access.',
			button: 'Connect Calendar',
			connectable: true,
			switchable: false
		},
		{
			case: 'not configured',
			calendar: { connected: false, email: null, configured: false },
			text: 'Connect your Google account to authorize Calendar access.',
			button: 'Connect Calendar',
			connectable: false,
			switchable: false
		},
		{
			case: 'connected',
			calendar: { connected: true, email: 'owner@example.test', configured: true },
			text: 'Connected to owner@example.test',
			button: 'Reconnect Calendar',
			connectable: true,
			switchable: true
		},
		{
			case: 'connected without an e-mail',
			calendar: { connected: true, email: null, configured: true },
			text: 'Connected to Google Calendar',
			button: 'Reconnect Calendar',
			connectable: true,
			switchable: true
		}
	])('$case', ({ calendar, text, button, connectable, switchable }) => {
		render(ConnectorPreviewDialog, { props: { state: productState('Calendar', calendar), calendarCancelled: false } });
		expect(document.querySelector('.calendar-status')?.textContent).toBe(text);
		expect(connectButton().textContent).toBe(button);
		expect(connectButton().disabled).toBe(!connectable);
		expect(calendarSwitch().disabled).toBe(!switchable);
		expect(document.body.textContent).not.toContain('null');
	});

	it('switches the stored Calendar connection, notes a cancelled authorization, and closes', async () => {
		const state = productState('Calendar', { connected: true, email: 'owner@example.test', configured: true });
		render(ConnectorPreviewDialog, { props: { state, calendarCancelled: true } });
		expect(screen.getByText('Calendar authorization was cancelled. You can try again.')).toBeTruthy();
		expect(calendarSwitch().checked).toBe(false);
		await fireEvent.click(calendarSwitch());
		expect(state.connections.Calendar).toBe('Connected');
		await fireEvent.click(screen.getByRole('button', { name: 'Close preview' }));
		expect(state.preview).toBe('');
	});
});

describe('the Browser preview', () => {
	it('activates the Browser connector', async () => {
		const state = productState('Browser');
		render(ConnectorPreviewDialog, { props: { state, calendarCancelled: false } });
		const toggle = screen.getByRole('switch', { name: 'Activate Browser' }) as HTMLInputElement;
		await fireEvent.click(toggle);
		expect(state.connections.Browser).toBe('Connected');
		await fireEvent.click(toggle);
		expect(state.connections.Browser).toBe('Disconnected');
	});
});
