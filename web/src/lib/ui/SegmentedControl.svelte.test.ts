import { fireEvent, render, screen } from '@testing-library/svelte';
import { describe, expect, it, vi } from 'vitest';
import SegmentedControl from './SegmentedControl.svelte';

const options = [
	{ value: 'day', label: 'Day' },
	{ value: 'week', label: 'Week' },
	{ value: 'month', label: 'Month' }
];

function setup(props: Record<string, unknown> = {}) {
	const onchange = vi.fn();
	const view = render(SegmentedControl, { props: { options, value: 'week', label: 'Range', onchange, ...props } });
	const buttons = screen.getAllByRole(props.tabsId ? 'tab' : 'button');
	return { ...view, buttons, onchange };
}

describe('SegmentedControl', () => {
	it('is a labelled group of pressed buttons; only the current one is focusable', () => {
		const { buttons } = setup();
		expect(screen.getByRole('group', { name: 'Range' })).toHaveClass('segments');
		expect(buttons.map((button) => button.getAttribute('aria-pressed'))).toEqual(['false', 'true', 'false']);
		expect(buttons.map((button) => button.tabIndex)).toEqual([-1, 0, -1]);
	});

	it('is a tab list wired to its panels with a tabsId', () => {
		const { buttons } = setup({ tabsId: 'settings' });
		expect(screen.getByRole('tablist', { name: 'Range' })).toBeInTheDocument();
		expect(buttons[2]).toHaveAttribute('id', 'settings-tab-month');
		expect(buttons[2]).toHaveAttribute('aria-controls', 'settings-panel-month');
		expect(buttons.map((button) => button.getAttribute('aria-selected'))).toEqual(['false', 'true', 'false']);
		expect(buttons[0]).not.toHaveAttribute('aria-pressed');
	});

	it.each([
		{ value: 'week', key: 'ArrowRight', next: 'month' },
		{ value: 'month', key: 'ArrowRight', next: 'day' },
		{ value: 'day', key: 'ArrowLeft', next: 'month' },
		{ value: 'week', key: 'ArrowLeft', next: 'day' },
		{ value: 'month', key: 'Home', next: 'day' },
		{ value: 'day', key: 'End', next: 'month' }
	])('$key from $value asks for $next and focuses it', async ({ value, key, next }) => {
		const { buttons, onchange } = setup({ value });
		const current = buttons.find((button) => button.tabIndex === 0)!;
		await fireEvent.keyDown(current, { key });
		expect(onchange).toHaveBeenCalledWith(next);
		expect(document.activeElement).toBe(buttons[options.findIndex((option) => option.value === next)]);
	});

	it('never changes its value itself: the owner passes it back in', async () => {
		const { buttons, onchange, rerender } = setup();
		await fireEvent.keyDown(buttons[1], { key: 'ArrowRight' });
		expect(buttons[1]).toHaveAttribute('aria-pressed', 'true');
		await rerender({ value: onchange.mock.calls[0][0] });
		expect(buttons[2]).toHaveAttribute('aria-pressed', 'true');
	});

	it('makes the fallback button focusable when the value matches none, and moves on from it', async () => {
		const { buttons, onchange } = setup({ value: 'year', fallbackIndex: 1 });
		expect(buttons.map((button) => button.tabIndex)).toEqual([-1, 0, -1]);
		await fireEvent.keyDown(buttons[1], { key: 'ArrowRight' });
		expect(onchange).toHaveBeenCalledWith('month');
	});

	it('leaves other keys alone and answers clicks with the clicked value', async () => {
		const { buttons, onchange } = setup();
		await fireEvent.keyDown(buttons[1], { key: 'ArrowDown' });
		expect(onchange).not.toHaveBeenCalled();
		await fireEvent.click(buttons[0]);
		expect(onchange).toHaveBeenCalledWith('day');
	});
});
