import { describe, expect, it } from 'vitest';
import { positionHelpPanel } from './help-position';

const button = (top: number, right: number) => ({ top, bottom: top + 18, right });

describe('positionHelpPanel', () => {
	it.each([
		{
			name: 'below the button, its right edge on the button’s',
			input: { button: button(100, 900), panelHeight: 80, innerWidth: 1280, innerHeight: 820 },
			placement: { width: 280, left: 620, top: 126 }
		},
		{
			name: 'in a 300 px window: 268 wide, 16 from the left',
			input: { button: button(100, 120), panelHeight: 80, innerWidth: 300, innerHeight: 700 },
			placement: { width: 268, left: 16, top: 126 }
		},
		{
			name: 'near the right edge: kept 16 px inside the window',
			input: { button: button(100, 1279), panelHeight: 80, innerWidth: 1280, innerHeight: 820 },
			placement: { width: 280, left: 984, top: 126 }
		},
		{
			name: 'near the bottom: above the button',
			input: { button: button(760, 900), panelHeight: 80, innerWidth: 1280, innerHeight: 820 },
			placement: { width: 280, left: 620, top: 672 }
		},
		{
			name: 'no room above either: kept 12 px from the top',
			input: { button: button(60, 900), panelHeight: 100, innerWidth: 1280, innerHeight: 180 },
			placement: { width: 280, left: 620, top: 12 }
		},
		{
			name: 'a low button in a short window: above it',
			input: { button: button(150, 900), panelHeight: 100, innerWidth: 1280, innerHeight: 270 },
			placement: { width: 280, left: 620, top: 42 }
		},
		{
			name: 'taller than the window: its top stays in view',
			input: { button: button(300, 900), panelHeight: 900, innerWidth: 1280, innerHeight: 820 },
			placement: { width: 280, left: 620, top: 12 }
		}
	])('$name', ({ input, placement }) => {
		expect(positionHelpPanel(input)).toEqual(placement);
	});
});
