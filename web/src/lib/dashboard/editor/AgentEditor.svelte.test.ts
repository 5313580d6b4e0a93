import { fireEvent, render, screen, within } from '@testing-library/svelte';
import { beforeAll, describe, expect, it, vi } from 'vitest';
import { agentColors, type Agent } from '$lib/data/workspace';
import { DASHBOARD_PLATFORM_KEY, type DashboardPlatform } from '$lib/platform/dashboard-platform';
import { installPopoverStandIn } from '$lib/ui/testing/popover';
import { agent } from '../testing/fixtures';
import AgentEditor from './AgentEditor.svelte';

beforeAll(() => {
	installPopoverStandIn();
	// jsdom has no Web Animations: the side panel's transition finishes at once.
	Element.prototype.animate ??= function (this: Element) {
		const animation = { onfinish: null as (() => void) | null, cancel() {}, finish() {}, currentTime: 0 };
		queueMicrotask(() => animation.onfinish?.());
		return animation as unknown as Animation;
	};
});

function setup(edited: Agent, others: Agent[] = [], followUps = 0) {
	const platform = {
		request: vi.fn(async () => Response.json({}, { status: 404 })),
		navigate: vi.fn(),
		url: new URL('http://app.test/app/assistants')
	} as unknown as DashboardPlatform;
	const props = {
		agent: edited,
		agents: [edited, ...others],
		tab: 'profile' as const,
		followUps,
		onchange: vi.fn(),
		ontab: vi.fn(),
		onclose: vi.fn(),
		onpreview: vi.fn(),
		onedit: vi.fn(),
		onexport: vi.fn(),
		onclear: vi.fn(),
		ondelete: vi.fn(),
		onfollowups: vi.fn(),
		onmigrated: vi.fn(async () => {}),
		flushWorkspace: vi.fn(async () => {})
	};
	render(AgentEditor, { props, context: new Map([[DASHBOARD_PLATFORM_KEY, platform]]) });
	return { ...props, editor: screen.getByRole('complementary', { name: 'Agent editor' }) };
}

describe('the agent editor', () => {
	it('presses exactly the swatch of the agent’s colour and sends a chosen one', async () => {
		const { editor, onchange } = setup(agent('agent-ava', { name: 'Ava', color: agentColors[2].value }));
		const swatches = within(editor).getAllByRole('button', { name: / avatar$/ });
		expect(swatches.map((swatch) => swatch.getAttribute('aria-label'))).toEqual(agentColors.map((color) => `${color.name} avatar`));
		expect(swatches.filter((swatch) => swatch.getAttribute('aria-pressed') === 'true')).toEqual([swatches[2]]);
		expect(editor.querySelectorAll('.color-selected')).toEqual(editor.querySelectorAll('[aria-pressed="true"].color-swatch'));
		expect(editor.querySelectorAll('.color-selected')).toHaveLength(1);
		await fireEvent.click(swatches[5]);
		expect(onchange).toHaveBeenCalledWith({ color: agentColors[5].value });
	});

	it('lists only group members that are existing agents, and no section without members', () => {
		const bo = agent('agent-bo', { name: 'Bo' });
		const { editor } = setup(agent('agent-team', { name: 'Team', members: ['agent-bo', 'agent-gone'] }), [bo]);
		const members = editor.querySelectorAll('.group-editor-member');
		expect([...members].map((member) => member.textContent?.trim())).toEqual(['Bo']);
		expect(within(editor).getByRole('heading', { name: 'Group members' })).toBeTruthy();
	});

	it.each([undefined, [] as string[]])('shows no group section for members %j', (members) => {
		const { editor } = setup(agent('agent-solo', { members }));
		expect(within(editor).queryByRole('heading', { name: 'Group members' })).toBeNull();
	});

	it('sends the name as typed, and reads the instructions only', async () => {
		const { editor, onchange } = setup(agent('agent-ava', { name: 'Ava', instructions: 'Be kind.' }));
		const name = within(editor).getByRole('textbox', { name: 'Agent name' }) as HTMLInputElement;
		name.value = '  Ava 2 ';
		await fireEvent.input(name);
		expect(onchange).toHaveBeenLastCalledWith({ name: '  Ava 2 ' });
		name.value = '';
		await fireEvent.input(name);
		expect(onchange).toHaveBeenLastCalledWith({ name: '' });
		const instructions = within(editor).getByRole('textbox', { name: 'Agent instructions' });
		expect(instructions).toHaveAttribute('readonly');
		expect(instructions).toHaveValue('Be kind.');
	});

	it('stores a chosen voice or speed, then plays it with the other value unchanged', async () => {
		const { editor, onchange, onpreview } = setup(agent('agent-ava', { voice: 'Female British', speed: '0.9' }));
		const trigger = within(editor).getByRole('button', { name: 'Agent voice' });
		expect(trigger).toHaveTextContent('Female British');
		await fireEvent.click(trigger);
		const list = document.getElementById(trigger.getAttribute('aria-controls')!)!;
		await fireEvent.click([...list.querySelectorAll('button')].find((item) => item.textContent?.trim() === 'Male Indian')!);
		expect(onchange).toHaveBeenLastCalledWith({ voice: 'Male Indian' });
		expect(onpreview).toHaveBeenLastCalledWith('Male Indian', '0.9');
		await fireEvent.click(within(editor).getByRole('group', { name: 'Playback speed' }).querySelectorAll('button')[2]);
		expect(onchange).toHaveBeenLastCalledWith({ speed: '1.1' });
		expect(onpreview).toHaveBeenLastCalledWith('Female British', '1.1');
		await fireEvent.click(within(editor).getByRole('button', { name: 'Preview voice' }));
		expect(onpreview).toHaveBeenLastCalledWith();
		expect(onchange.mock.invocationCallOrder[0]).toBeLessThan(onpreview.mock.invocationCallOrder[0]);
	});

	it('gives the keyboard focus to Normal when the stored speed is none of the options', () => {
		const { editor } = setup(agent('agent-ava', { speed: '1.3' }));
		const buttons = within(editor).getByRole('group', { name: 'Playback speed' }).querySelectorAll('button');
		expect([...buttons].map((button) => button.tabIndex)).toEqual([-1, 0, -1]);
	});

	it('counts open follow-ups on their tab and reads an absent proactivity as Standard', async () => {
		const { editor, ontab, onchange } = setup(agent('agent-ava'), [], 3);
		const tabs = within(editor).getByRole('tablist', { name: 'Agent sections' });
		expect(within(tabs).getAllByRole('tab').map((tab) => tab.textContent)).toEqual(['Profile', 'Setup', 'Calls', 'Follow-ups (3)']);
		await fireEvent.click(within(tabs).getByRole('tab', { name: 'Calls' }));
		expect(ontab).toHaveBeenCalledWith('calls');
		expect(within(editor).getByRole('radio', { name: /^Standard/ })).toBeChecked();
		expect(editor.querySelector('.proactivity-settings .disclosure-value')).toHaveTextContent('Standard');
		await fireEvent.click(within(editor).getByRole('radio', { name: /^Off/ }));
		expect(onchange).toHaveBeenLastCalledWith({ proactivity: 'Off' });
	});
});
