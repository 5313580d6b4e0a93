import { describe, expect, it } from 'vitest';
import { placeDropdown, TypeAhead, type PlacementInput } from './dropdown';

const viewport = { width: 1280, height: 800 };

function trigger(left: number, top: number, width = 200, height = 40) {
	return { left, top, width, right: left + width, bottom: top + height };
}

function input(overrides: Partial<PlacementInput>): PlacementInput {
	return {
		trigger: trigger(100, 100),
		viewport,
		naturalWidth: 0,
		scrollHeight: 200,
		fitContent: false,
		matchTriggerWidth: false,
		menuWidth: 266,
		constrainHeight: true,
		compact: false,
		placement: 'auto',
		align: 'start',
		...overrides
	};
}

describe('placeDropdown', () => {
	it.each([
		{
			case: 'opens below with room, at the menu width',
			input: {},
			placed: { width: 266, left: 100, top: 144, upward: false, transformOrigin: 'left top', maxHeight: 320 }
		},
		{
			case: 'opens above near the bottom edge',
			input: { trigger: trigger(100, 700) },
			placed: { upward: true, top: 700 - 200 - 4, transformOrigin: 'left bottom', maxHeight: 320 }
		},
		{
			case: 'opens above with placement top even with room below',
			input: { placement: 'top' as const, trigger: trigger(100, 400) },
			placed: { upward: true, top: 196, maxHeight: 320 }
		},
		{
			case: 'placement top limits the height to the space above',
			input: { placement: 'top' as const, trigger: trigger(100, 150), scrollHeight: 400 },
			placed: { upward: true, top: 12, maxHeight: 138 }
		},
		{
			case: 'a list wider than the window keeps 12 px from both edges',
			input: { viewport: { width: 300, height: 800 }, menuWidth: 600, trigger: trigger(100, 100, 100) },
			placed: { width: 268, left: 20 }
		},
		{
			case: 'matches the trigger width',
			input: { matchTriggerWidth: true, trigger: trigger(100, 100, 180) },
			placed: { width: 180 }
		},
		{
			case: 'aligns its right edge with the trigger when align is end',
			input: { align: 'end' as const, trigger: trigger(900, 100, 100) },
			placed: { left: 1000 - 266, transformOrigin: 'right top' }
		},
		{
			case: 'is kept inside the right edge',
			input: { trigger: trigger(1200, 100, 60) },
			placed: { left: 1280 - 266 - 12 }
		},
		{
			case: 'fits its content, rounded up and capped at the window width minus 32 px',
			input: { fitContent: true, naturalWidth: 410.2 },
			placed: { width: 411, maxHeight: 776 }
		},
		{
			case: 'fits its content, at least the trigger width',
			input: { fitContent: true, naturalWidth: 90 },
			placed: { width: 200 }
		},
		{
			case: 'no height limit without constrainHeight',
			input: { constrainHeight: false },
			placed: { maxHeight: null }
		},
		{
			// Below, but pulled up to stay 12 px inside the window.
			case: 'a compact list expects at most 256 px when choosing its side',
			input: { compact: true, scrollHeight: 300, trigger: trigger(100, 490) },
			placed: { upward: false, top: 532 }
		},
		{
			case: 'a regular list expects up to 320 px, so the same spot opens upward',
			input: { scrollHeight: 300, trigger: trigger(100, 490) },
			placed: { upward: true, top: 186 }
		}
	])('$case', ({ input: overrides, placed }) => {
		expect(placeDropdown(input(overrides))).toMatchObject(placed);
	});
});

describe('TypeAhead', () => {
	const options = [{ value: 'english', label: 'English' }, { value: 'french', label: 'French' }, { value: 'fr-ca', label: 'Frisian' }, { value: 'russian' }];

	it('joins keys typed within 600 ms and restarts after a longer pause', () => {
		const search = new TypeAhead();
		expect(search.search('f', 1000, options)).toBe(1);
		expect(search.search('r', 1500, options)).toBe(1);
		expect(search.search('i', 2100, options)).toBe(2);
		expect(search.search('r', 2701, options)).toBe(3);
	});

	it('answers null without a match and matches the value when there is no label', () => {
		const search = new TypeAhead();
		expect(search.search('z', 0, options)).toBeNull();
		expect(search.search('R', 5000, options)).toBe(3);
	});
});
