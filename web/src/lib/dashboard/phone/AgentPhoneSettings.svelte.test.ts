import { fireEvent, render, screen, within } from '@testing-library/svelte';
import { beforeAll, describe, expect, it, vi } from 'vitest';
import { defaultPhoneSettings, type PhoneSettings } from '$lib/data/phone';
import type { Agent } from '$lib/data/workspace';
import { DASHBOARD_PLATFORM_KEY, type DashboardPlatform } from '$lib/platform/dashboard-platform';
import { installPopoverStandIn } from '$lib/ui/testing/popover';
import { agent } from '../testing/fixtures';
import type { EditorTab } from '../workspace-state.svelte';
import AgentPhoneSettings from './AgentPhoneSettings.svelte';

beforeAll(installPopoverStandIn);

function phone(fields: Partial<PhoneSettings> = {}): PhoneSettings {
	return { ...structuredClone(defaultPhoneSettings), businessNumber: '+12025550143', ...fields } as PhoneSettings;
}

function setup({
	record = phone() as PhoneSettings | null,
	status = {} as unknown,
	tab = 'setup' as EditorTab,
	answer = (() => undefined) as (path: string) => Response | undefined
} = {}) {
	const request = vi.fn(async (path: string) => {
		const answered = answer(path);
		if (answered) return answered;
		if (path.startsWith('/app/telephony?')) return Response.json(status);
		if (path.endsWith('/resources')) return Response.json({ knowledge: [], calendars: [], calendarConnected: false });
		return Response.json({}, { status: 404 });
	});
	const platform = { request, navigate: vi.fn(), url: new URL('http://app.test/app/assistants') } as unknown as DashboardPlatform;
	const edited: Agent = $state(agent('agent-ava', record ? { phone: record } : {}));
	const props = $state({
		agent: edited,
		activeTab: tab,
		onchange: vi.fn((next: PhoneSettings | undefined) => (edited.phone = next)),
		onfollowups: vi.fn(),
		onmigrated: vi.fn(async () => {}),
		flushWorkspace: vi.fn(async () => {})
	});
	render(AgentPhoneSettings, { props, context: new Map([[DASHBOARD_PLATFORM_KEY, platform]]) });
	return { props, edited, request };
}

/** Opens a dropdown by its trigger's name and clicks the option with the text. */
async function choose(container: HTMLElement, trigger: string, option: string) {
	const button = within(container).getByRole('button', { name: trigger });
	await fireEvent.click(button);
	const list = document.getElementById(button.getAttribute('aria-controls')!)!;
	const item = [...list.querySelectorAll('button')].find((entry) => entry.textContent?.trim() === option)!;
	await fireEvent.click(item);
}

/** A phone sub-form of the panel, by the text of its summary. */
function subForm(container: HTMLElement, summary: string): HTMLElement | null {
	return [...container.querySelectorAll('details > summary > span:first-child')].find((span) => span.textContent === summary)?.closest('details') ?? null;
}

const setupPanel = () => document.getElementById('agent-editor-panel-setup')!;
const callsPanel = () => document.getElementById('agent-editor-panel-calls')!;

describe('the phone panels', () => {
	it('show the active tab only, with a save bar that submits that tab’s form', async () => {
		const { props } = setup();
		expect(setupPanel().hidden).toBe(false);
		expect(callsPanel().hidden).toBe(true);
		expect(screen.getByRole('button', { name: 'Save phone settings' })).toHaveAttribute('form', 'agent-phone-setup');
		props.activeTab = 'calls';
		await vi.waitFor(() => expect(screen.getByRole('button', { name: 'Save phone settings' })).toHaveAttribute('form', 'agent-phone-calls'));
		props.activeTab = 'follow-ups';
		await vi.waitFor(() => expect(screen.queryByRole('button', { name: 'Save phone settings' })).toBeNull());
		expect(document.getElementById('agent-editor-panel-follow-ups')!.hidden).toBe(false);
	});

	it('lock the number and the method while a connection exists and numberLocked is not sent', async () => {
		setup({ status: { connection: { status: 'awaiting-forwarding', routingNumber: '+12025550100' } } });
		const panel = within(setupPanel());
		await vi.waitFor(() => expect(panel.getByRole('textbox', { name: 'Business number' })).toHaveAttribute('readonly'));
		expect(panel.getByRole('button', { name: 'Connection method' })).toBeDisabled();
		expect(panel.getByText('+12025550100')).toBeTruthy();
		expect(setupPanel().querySelector('summary .disclosure-value')).toHaveTextContent('Set up forwarding');
	});

	it('leave the number editable with numberLocked false, even with a connection', async () => {
		setup({ status: { connection: { status: 'ready' }, numberLocked: false } });
		const panel = within(setupPanel());
		await vi.waitFor(() => expect(setupPanel().querySelector('summary .disclosure-value')).toHaveTextContent('Ready'));
		expect(panel.getByRole('textbox', { name: 'Business number' })).not.toHaveAttribute('readonly');
		expect(panel.getByRole('button', { name: 'Connection method' })).toBeEnabled();
	});

	it('an unsaved change to porting hides only the routing number; the forwarding sub-forms stay', async () => {
		setup();
		const panel = within(setupPanel());
		expect(subForm(setupPanel(), 'Business caller ID')).toHaveTextContent('Use +12025550143 for outgoing calls and human handoffs.');
		expect(subForm(setupPanel(), 'Set up incoming calls')).not.toBeNull();
		expect(panel.getByText('Not assigned')).toBeTruthy();
		await choose(setupPanel(), 'Connection method', 'Porting');
		expect(panel.queryByText('Not assigned')).toBeNull();
		expect(subForm(setupPanel(), 'Business caller ID')).not.toBeNull();
		expect(subForm(setupPanel(), 'Set up incoming calls')).not.toBeNull();
		expect(subForm(setupPanel(), 'Porting details')).toBeNull();
	});

	it('re-format the shown number when the country changes, before the next keystroke', async () => {
		setup({ record: phone({ businessNumber: '' }) });
		const panel = within(setupPanel());
		const field = panel.getByRole('textbox', { name: 'Business number' }) as HTMLInputElement;
		field.value = '02079460123';
		await fireEvent.input(field);
		expect(field.value).toBe('02079460123');
		await choose(setupPanel(), 'Country', 'United Kingdom');
		expect(field.value).toBe('020 7946 0123');
		expect(field.placeholder).toBe('+44 20 7946 0123');
		expect(panel.getByRole('button', { name: 'Number type' })).toHaveTextContent('Geographic');
	});

	it('offer the earlier settings with the button the agent needs', async () => {
		setup({ record: null, status: { connection: null, migration: { status: 'assignment-required' } } });
		expect(await screen.findByRole('button', { name: 'Use previous settings' })).toBeTruthy();
		expect(within(document.getElementById('agent-editor-panel-follow-ups')!).getByText('No customer follow-ups yet.')).toBeTruthy();
		expect(subForm(setupPanel(), 'Set up incoming calls')).toBeNull();
	});

	it('show a stored "Office" background as Office and write it back unchanged', async () => {
		const { props } = setup({ record: phone({ backgroundAudio: 'Office' }), tab: 'calls' });
		const panel = within(callsPanel());
		expect(panel.getByRole('button', { name: 'Background audio' })).toHaveTextContent('Office');
		await fireEvent.click(screen.getByRole('button', { name: 'Save phone settings' }));
		await vi.waitFor(() => expect(props.onchange).toHaveBeenCalled());
		expect(props.onchange.mock.calls[0][0]?.backgroundAudio).toBe('Office');
	});

	it('mount the outbound form for a ported number once its connection is ready, disabled when calls are never made', async () => {
		setup({ record: phone({ method: 'porting', makingCalls: 'Never' }), status: { connection: { status: 'ready' } }, tab: 'calls' });
		await vi.waitFor(() => expect(subForm(callsPanel(), 'Make a business call')).not.toBeNull());
		expect(within(callsPanel()).getByRole('textbox', { name: 'Outgoing call recipient' })).toBeDisabled();
		expect(subForm(setupPanel(), 'Porting details')).not.toBeNull();
		expect(subForm(setupPanel(), 'Set up incoming calls')).toBeNull();
		expect(subForm(setupPanel(), 'Business caller ID')).toBeNull();
	});

	it('open the outbound form while the saved forwarding number is reported verified, and close it on a later report', async () => {
		let callerId = 'verified';
		setup({ tab: 'calls', answer: (path) => (path.endsWith('/identity') ? Response.json({ status: callerId }) : undefined) });
		await vi.waitFor(() => expect(subForm(callsPanel(), 'Make a business call')).not.toBeNull());
		expect(setupPanel().querySelector('summary .disclosure-value')).toHaveTextContent('Caller ID verified');
		callerId = 'unverified';
		await fireEvent.click(within(setupPanel()).getByRole('button', { name: 'Check caller ID', hidden: true }));
		await vi.waitFor(() => expect(subForm(callsPanel(), 'Make a business call')).toBeNull());
		expect(setupPanel().querySelector('summary .disclosure-value')).toHaveTextContent('Not connected');
	});
});
