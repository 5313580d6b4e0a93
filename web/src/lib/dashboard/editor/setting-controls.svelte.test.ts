import { fireEvent, render, screen } from '@testing-library/svelte';
import { createRawSnippet } from 'svelte';
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { defaultPhoneSettings, type PhoneSettings } from '$lib/data/phone';
import { DASHBOARD_PLATFORM_KEY, type DashboardPlatform } from '$lib/platform/dashboard-platform';
import { installPopoverStandIn, isPopoverShown } from '$lib/ui/testing/popover';
import AgentBusinessTools from './AgentBusinessTools.svelte';
import { BusinessTools } from './business-tools.svelte';
import { NOT_LOADED, RESOURCES_LOAD_FAILED } from './business-tools';
import SettingsHelp from './SettingsHelp.svelte';

beforeAll(installPopoverStandIn);

const linksSnippet = createRawSnippet(() => ({ render: () => '<a href="/help">Guide</a>' }));

describe('SettingsHelp', () => {
	beforeEach(() => vi.useFakeTimers());
	afterEach(() => vi.useRealTimers());

	function setup() {
		render(SettingsHelp, { label: 'Quiet hours', text: 'No calls at night.' });
		const button = screen.getByRole('button', { name: 'About quiet hours' });
		const panel = document.getElementById(button.getAttribute('aria-controls')!)!;
		return { button, panel };
	}

	it('opens for a mouse but not a touch, and closes 150 ms after the pointer leaves', async () => {
		const { button, panel } = setup();
		expect(panel).toHaveAttribute('role', 'note');
		expect(panel).toHaveAttribute('aria-label', 'Quiet hours help');
		expect(panel).toHaveAttribute('popover', 'auto');
		await fireEvent.pointerEnter(button, { pointerType: 'touch' });
		expect(isPopoverShown(panel)).toBe(false);
		await fireEvent.pointerEnter(button, { pointerType: 'mouse' });
		expect(isPopoverShown(panel)).toBe(true);
		expect(button).toHaveAttribute('aria-expanded', 'true');
		expect(button).toHaveAttribute('aria-describedby', panel.id);
		await fireEvent.pointerLeave(button);
		await vi.advanceTimersByTimeAsync(149);
		expect(isPopoverShown(panel)).toBe(true);
		// Moving onto the panel keeps it open.
		await fireEvent.pointerEnter(panel);
		await vi.advanceTimersByTimeAsync(500);
		expect(isPopoverShown(panel)).toBe(true);
		await fireEvent.pointerLeave(panel);
		await vi.advanceTimersByTimeAsync(150);
		expect(isPopoverShown(panel)).toBe(false);
		expect(button).toHaveAttribute('aria-expanded', 'false');
		expect(button).not.toHaveAttribute('aria-describedby');
	});

	it('a click pins it open until the next click', async () => {
		const { button, panel } = setup();
		await fireEvent.click(button);
		await fireEvent.pointerLeave(button);
		await fireEvent.blur(button);
		await vi.advanceTimersByTimeAsync(1000);
		expect(isPopoverShown(panel)).toBe(true);
		await fireEvent.click(button);
		expect(isPopoverShown(panel)).toBe(false);
		// Closed by any means, it is no longer pinned: leaving hides it again.
		await fireEvent.click(button);
		panel.hidePopover();
		await fireEvent.focus(button);
		await fireEvent.blur(button);
		await vi.advanceTimersByTimeAsync(150);
		expect(isPopoverShown(panel)).toBe(false);
	});

	it('stays open while the focus moves between the button and the panel', async () => {
		render(SettingsHelp, { label: 'Links', text: 'Read more.', children: linksSnippet });
		const button = screen.getByRole('button', { name: 'About links' });
		const panel = document.getElementById(button.getAttribute('aria-controls')!)!;
		const link = panel.querySelector('.help-links a') as HTMLAnchorElement;
		await fireEvent.focus(button);
		expect(isPopoverShown(panel)).toBe(true);
		await fireEvent.blur(button, { relatedTarget: link });
		await vi.advanceTimersByTimeAsync(200);
		expect(isPopoverShown(panel)).toBe(true);
		await fireEvent.focusOut(link, { relatedTarget: document.body });
		await vi.advanceTimersByTimeAsync(150);
		expect(isPopoverShown(panel)).toBe(false);
	});
});

function working(fields: Partial<PhoneSettings> = {}): PhoneSettings {
	return { ...structuredClone(defaultPhoneSettings), ...fields } as PhoneSettings;
}

const resources = {
	knowledge: [
		{ id: 'hours', title: 'Opening hours', status: 'ready', shared: true },
		{ id: 'menu', title: 'Menu', status: 'processing', shared: false }
	],
	calendars: [{ id: 'primary', name: 'Main' }, { id: 'team', name: 'Team' }],
	calendarConnected: true
};

describe('the business tools state', () => {
	it('keeps what it had when a later load fails, and reports a calendar problem with the answer', async () => {
		const answers: (() => Response)[] = [
			() => Response.json(resources),
			() => Response.json({ message: 'Down.' }, { status: 503 }),
			() => new Response('<html>'),
			() => Response.json({ ...resources, calendarError: 'Calendar access expired.' })
		];
		const request = vi.fn(async (_path: string) => answers.shift()!());
		const value = $state(working({ knowledgeIds: ['menu'] }));
		const tools = new BusinessTools(request, () => 'agent a', () => value);
		await tools.load();
		expect(request).toHaveBeenCalledWith('/app/telephony/agent%20a/resources');
		expect(tools.selected).toEqual(['hours']);
		for (let failure = 0; failure < 2; failure++) {
			await tools.load();
			expect(tools.errorText).toBe(RESOURCES_LOAD_FAILED);
			expect(tools.loading).toBe(false);
			expect(tools.sources).toEqual(resources.knowledge);
			expect(tools.calendarConnected).toBe(true);
		}
		await tools.load();
		expect(tools.errorText).toBe('Calendar access expired.');
	});

	it('before any successful load counts as not loaded, and a network failure says so', async () => {
		const value = $state(working());
		const tools = new BusinessTools(async () => Promise.reject(new TypeError('Failed to fetch')), () => 'a', () => value);
		await tools.load();
		expect(tools.loadedRevision).toBe(NOT_LOADED);
		expect(tools.loaded).toBe(false);
		expect(tools.errorText).toBe(RESOURCES_LOAD_FAILED);
	});

	it('applies only the newest of two loads', async () => {
		const releases: ((response: Response) => void)[] = [];
		const request = vi.fn(() => new Promise<Response>((resolve) => releases.push(resolve)));
		const value = $state(working());
		const tools = new BusinessTools(request, () => 'a', () => value);
		const first = tools.load();
		const second = tools.load();
		releases[1](Response.json({ ...resources, knowledge: [] }));
		await second;
		releases[0](Response.json(resources));
		await first;
		expect(tools.sources).toEqual([]);
		expect(tools.loading).toBe(false);
	});

	it('a toggle writes the shown selection with a new revision into the working copy', async () => {
		const value = $state(working({ knowledgeIds: ['gone'], knowledgeSelectionRevision: 'r0' }));
		const tools = new BusinessTools(async () => Response.json(resources), () => 'a', () => value);
		await tools.load();
		tools.toggle('menu', true);
		expect(value.knowledgeIds).toEqual(['hours', 'menu']);
		expect(value.knowledgeSelectionRevision).toMatch(/^[0-9a-f-]{36}$/);
		const revision = value.knowledgeSelectionRevision;
		tools.toggle('hours', false);
		expect(value.knowledgeIds).toEqual(['menu']);
		expect(value.knowledgeSelectionRevision).not.toBe(revision);
		expect(tools.selected).toEqual(['menu']);
	});
});

describe('the Business tools card', () => {
	function setup(answer: () => Response | Promise<Response>, fields: Partial<PhoneSettings> = {}) {
		const navigate = vi.fn();
		const platform = { request: vi.fn(async () => answer()), navigate } as unknown as DashboardPlatform;
		const value = $state(working(fields));
		render(AgentBusinessTools, { props: { agentId: 'a', value }, context: new Map([[DASHBOARD_PLATFORM_KEY, platform]]) });
		return { value, navigate };
	}

	it('turning calendar availability off turns bookings off and hides the calendar choices', async () => {
		const { value } = setup(() => Response.json(resources), { calendarAccess: true, calendarBooking: true, appointmentMinutes: 25 });
		const bookings = await screen.findByRole('switch', { name: 'Customer bookings' });
		await vi.waitFor(() => expect(bookings).toBeEnabled());
		expect(screen.getByRole('button', { name: 'Appointment length' })).toHaveTextContent('25 min');
		expect(screen.getByRole('button', { name: 'Calendar' })).toHaveTextContent('Primary calendar');
		await fireEvent.click(screen.getByRole('switch', { name: 'Calendar availability' }));
		expect(value).toMatchObject({ calendarAccess: false, calendarBooking: false });
		expect(screen.queryByRole('switch', { name: 'Customer bookings' })).toBeNull();
		expect(screen.queryByRole('button', { name: 'Appointment length' })).toBeNull();
	});

	it('shows a source’s unusable status and the server’s flags, and sends the owner to connect a calendar', async () => {
		const { navigate } = setup(() => Response.json({ ...resources, calendarConnected: false }), { knowledgeIds: [] });
		const menu = await screen.findByRole('switch', { name: 'Share Menu on calls' });
		expect(menu).not.toBeChecked();
		expect(screen.getByRole('switch', { name: 'Share Opening hours on calls' })).toBeChecked();
		expect(screen.getByRole('button', { name: 'About menu' })).toBeTruthy();
		expect(screen.queryByRole('button', { name: 'About opening hours' })).toBeNull();
		expect(document.body.textContent).toContain('Source status: processing');
		expect(screen.getByRole('switch', { name: 'Calendar availability' })).toBeDisabled();
		await fireEvent.click(screen.getByRole('button', { name: 'Connect calendar' }));
		expect(navigate).toHaveBeenCalledWith('/app/settings?tab=connectors');
	});

	it('says "No knowledge added." only after a load succeeded', async () => {
		let fail = true;
		setup(() => (fail ? Response.json({}, { status: 500 }) : Response.json({ ...resources, knowledge: [], calendarConnected: false })));
		await screen.findByRole('button', { name: 'Retry' });
		expect(screen.getByRole('alert')).toHaveTextContent(RESOURCES_LOAD_FAILED);
		expect(screen.queryByText('No knowledge added.')).toBeNull();
		expect(screen.queryByRole('button', { name: 'Connect calendar' })).toBeNull();
		fail = false;
		await fireEvent.click(screen.getByRole('button', { name: 'Retry' }));
		await screen.findByText('No knowledge added.');
		expect(screen.queryByRole('alert')).toBeNull();
	});
});
