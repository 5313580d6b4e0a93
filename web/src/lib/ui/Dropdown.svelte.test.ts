import { fireEvent, render, screen } from '@testing-library/svelte';
import { tick } from 'svelte';
import { beforeAll, describe, expect, it, vi } from 'vitest';
import Dropdown from './Dropdown.svelte';
import type { DropdownOption } from './dropdown';
import { installPopoverStandIn, isPopoverShown } from './testing/popover';

beforeAll(installPopoverStandIn);

const languages: DropdownOption[] = [
	{ value: 'en', label: 'English' },
	{ value: 'fr', label: 'French' },
	{ value: 'fi', label: 'Finnish' },
	{ value: 'ru', label: 'Russian' }
];

function setup(props: Partial<Record<string, unknown>> = {}) {
	const onchange = vi.fn();
	const onopen = vi.fn();
	render(Dropdown, { props: { label: 'Language', value: 'fr', options: languages, onchange, onopen, ...props } });
	const trigger = screen.getByRole('button', { name: 'Language' });
	const list = document.getElementById(trigger.getAttribute('aria-controls')!)!;
	const items = () => [...list.querySelectorAll<HTMLButtonElement>(':scope > button')];
	const focused = () => document.activeElement?.textContent?.trim();
	return { trigger, list, items, focused, onchange, onopen };
}

async function key(target: Element, key: string) {
	const event = new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true });
	target.dispatchEvent(event);
	await tick();
	return event;
}

async function openFromKeyboard(trigger: HTMLElement, arrow = 'ArrowDown') {
	await key(trigger, arrow);
	await tick();
}

describe('Dropdown', () => {
	it('names its trigger and list and marks the selected option', () => {
		const { trigger, list, items } = setup();
		expect(trigger).toHaveAttribute('aria-haspopup', 'listbox');
		expect(trigger).toHaveAttribute('aria-expanded', 'false');
		expect(trigger).toHaveTextContent('French');
		expect(list).toHaveAttribute('role', 'listbox');
		expect(list).toHaveAttribute('aria-label', 'Language');
		expect(list).toHaveAttribute('popover', 'auto');
		expect(items().map((item) => item.getAttribute('aria-selected'))).toEqual(['false', 'true', 'false', 'false']);
		expect(items().every((item) => item.getAttribute('role') === 'option' && item.tabIndex === -1)).toBe(true);
	});

	it('is a menu of actions in menu mode', () => {
		const { trigger, list, items } = setup({ menu: true });
		expect(trigger).toHaveAttribute('aria-haspopup', 'menu');
		expect(list).toHaveAttribute('role', 'menu');
		expect(items().every((item) => item.getAttribute('role') === 'menuitem' && !item.hasAttribute('aria-selected'))).toBe(true);
	});

	it('shows the bare value when no option matches', () => {
		const { trigger } = setup({ value: 'de' });
		expect(trigger).toHaveTextContent('de');
	});

	it.each([
		{ arrow: 'ArrowDown', focus: 'French' },
		{ arrow: 'ArrowUp', focus: 'Russian' }
	])('opens from $arrow on the trigger with $focus focused', async ({ arrow, focus }) => {
		const { trigger, list, focused, onopen } = setup();
		await openFromKeyboard(trigger, arrow);
		expect(onopen).toHaveBeenCalledOnce();
		expect(isPopoverShown(list)).toBe(true);
		expect(trigger).toHaveAttribute('aria-expanded', 'true');
		expect(list).toHaveAttribute('data-keyboard-opened', 'true');
		expect(focused()).toBe(focus);
	});

	it('moves through the items with wrap-around, Home and End', async () => {
		const { trigger, list, focused } = setup({ value: 'ru' });
		await openFromKeyboard(trigger);
		const steps: [string, string][] = [
			['ArrowDown', 'English'],
			['ArrowUp', 'Russian'],
			['Home', 'English'],
			['ArrowUp', 'Russian'],
			['End', 'Russian'],
			['ArrowUp', 'Finnish']
		];
		for (const [pressed, expected] of steps) {
			const event = await key(list, pressed);
			expect(event.defaultPrevented).toBe(true);
			expect(focused()).toBe(expected);
		}
	});

	it.each(['Enter', ' '])('chooses the focused option with %j, then runs its action', async (pressed) => {
		const order: string[] = [];
		const options = languages.map((option) => ({ ...option, action: () => order.push(`action ${option.value}`) }));
		const { trigger, list, onchange } = setup({ options });
		onchange.mockImplementation((value: string) => order.push(`change ${value}`));
		await openFromKeyboard(trigger);
		await key(list, 'ArrowDown');
		await key(list, pressed);
		expect(order).toEqual(['change fi', 'action fi']);
		expect(isPopoverShown(list)).toBe(false);
		expect(document.activeElement).toBe(trigger);
	});

	it('chooses an option by click', async () => {
		const { trigger, items, onchange } = setup();
		await openFromKeyboard(trigger);
		await fireEvent.click(items()[0]);
		expect(onchange).toHaveBeenCalledWith('en');
	});

	it('closes on Escape and gives focus back to the trigger', async () => {
		const { trigger, list, onchange } = setup();
		await openFromKeyboard(trigger);
		const event = await key(list, 'Escape');
		expect(event.defaultPrevented).toBe(true);
		expect(isPopoverShown(list)).toBe(false);
		expect(trigger).toHaveAttribute('aria-expanded', 'false');
		expect(document.activeElement).toBe(trigger);
		expect(onchange).not.toHaveBeenCalled();
	});

	it('closes on Tab without holding the Tab back', async () => {
		const { trigger, list } = setup();
		await openFromKeyboard(trigger);
		const event = await key(list, 'Tab');
		expect(event.defaultPrevented).toBe(false);
		expect(isPopoverShown(list)).toBe(false);
		expect(document.activeElement).toBe(trigger);
	});

	it('focuses the first option that starts with the typed letters, ignoring case', async () => {
		const { trigger, list, focused } = setup({ value: 'en' });
		await openFromKeyboard(trigger);
		await key(list, 'F');
		expect(focused()).toBe('French');
		await key(list, 'i');
		expect(focused()).toBe('Finnish');
		await key(list, 'x');
		expect(focused()).toBe('Finnish');
	});

	it('opens from a pointer click without focusing an item when asked, and closes on a second click', async () => {
		const { trigger, list, focused, onchange } = setup({ focusFirstItem: false });
		await fireEvent.click(trigger, { detail: 1 });
		await tick();
		expect(isPopoverShown(list)).toBe(true);
		expect(document.activeElement).toBe(list);
		expect(list).not.toHaveAttribute('data-keyboard-opened');
		// Space with no item focused neither types ahead nor chooses.
		const space = await key(list, ' ');
		expect(space.defaultPrevented).toBe(false);
		expect(document.activeElement).toBe(list);
		expect(onchange).not.toHaveBeenCalled();
		await key(list, 'ArrowUp');
		expect(focused()).toBe('Russian');
		await fireEvent.click(trigger, { detail: 1 });
		expect(isPopoverShown(list)).toBe(false);
	});

	it('a keyboard click (detail 0) focuses an item even without focusFirstItem', async () => {
		const { trigger, focused } = setup({ focusFirstItem: false });
		await fireEvent.click(trigger, { detail: 0 });
		await tick();
		expect(focused()).toBe('French');
	});

	it('a keyboard click opens the list after a pointer press on the open trigger was released elsewhere', async () => {
		const { trigger, list } = setup();
		await fireEvent.click(trigger, { detail: 1 });
		await tick();
		// Pressed on the trigger while open, released outside: light dismissal closes the list
		// and no click reaches the trigger.
		await fireEvent.pointerDown(trigger);
		list.hidePopover();
		await tick();
		await fireEvent.click(trigger, { detail: 0 });
		await tick();
		expect(isPopoverShown(list)).toBe(true);
	});

	it('refuses to open when disabled', async () => {
		const { trigger, list, onopen } = setup({ disabled: true });
		await fireEvent.click(trigger);
		await key(trigger, 'ArrowDown');
		expect(isPopoverShown(list)).toBe(false);
		expect(onopen).not.toHaveBeenCalled();
	});

	it('gives a compact-choice trigger a compact list and copies the tooltip', () => {
		const { trigger, list } = setup({ class: 'compact-choice', tooltip: 'Pick a language' });
		expect(list).toHaveClass('dashboard-dropdown', 'compact-dropdown');
		expect(trigger).toHaveAttribute('data-tooltip', 'Pick a language');
		expect(trigger).toHaveAttribute('data-sound-ignore');
	});

	it('opens the list with its heading', () => {
		const { list } = setup({ heading: 'Languages' });
		expect(list.firstElementChild).toHaveClass('dropdown-heading');
		expect(list.firstElementChild).toHaveTextContent('Languages');
	});
});
