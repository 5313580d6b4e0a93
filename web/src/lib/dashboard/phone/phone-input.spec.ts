import { describe, expect, it } from 'vitest';
import type { PhoneCountry } from '$lib/data/phone';
import { enterNumber, formatPhoneInput, toStoredNumber } from './phone-input';

describe('formatPhoneInput', () => {
	it.each([
		{ country: 'US', text: '0044 20 7946 0123', display: '+44 20 7946 0123' },
		{ country: 'US', text: '2025550123', display: '(202) 555-0123' },
		{ country: 'US', text: '202555', display: '(202) 555' },
		{ country: 'GB', text: '02079460123', display: '020 7946 0123' },
		// A number with its own calling code follows that code, whatever the country.
		{ country: 'GB', text: '+1 202 555 0123', display: '+1 202 555 0123' },
		{ country: 'ID', text: '  +62 812 3456 7890 ', display: '+62 812 3456 7890' },
		{ country: 'US', text: '', display: '' }
	] as { country: PhoneCountry; text: string; display: string }[])('$text in $country shows $display', ({ country, text, display }) => {
		expect(formatPhoneInput(text, country)).toBe(display);
	});
});

describe('toStoredNumber', () => {
	it.each([
		{ country: 'US', text: '202 555 0123', stored: '+12025550123' },
		{ country: 'US', text: '(202) 555-0123', stored: '+12025550123' },
		{ country: 'US', text: '0044 20 7946 0123', stored: '+442079460123' },
		{ country: 'GB', text: '020 7946 0123', stored: '+442079460123' },
		{ country: 'GB', text: '+1 (202) 555-0199', stored: '+12025550199' },
		{ country: 'ID', text: '0812 3456 7890', stored: '+6281234567890' },
		{ country: 'US', text: '', stored: '' },
		// Nothing the formatter or the E.164 rule can read: kept, so the save refuses it.
		{ country: 'US', text: 'front desk', stored: 'front desk' }
	] as { country: PhoneCountry; text: string; stored: string }[])('$text in $country is stored as "$stored"', ({ country, text, stored }) => {
		expect(toStoredNumber(text, country)).toBe(stored);
	});
});

function digitsBefore(text: string, caret: number): number {
	return text.slice(0, caret).replace(/\D/g, '').length;
}

describe('number entry', () => {
	it.each([
		{
			name: 'a backspace over a space removes the digit before it',
			country: 'US',
			current: '+1 202 555 0123',
			text: '+1 202555 0123',
			caret: 6,
			inputType: 'deleteContentBackward',
			display: '+1 205 550 123',
			at: 5
		},
		{
			name: 'typing in the middle keeps the caret after the same digits',
			country: 'US',
			current: '(202) 555-012',
			text: '(202) 9555-012',
			caret: 7,
			inputType: 'insertText',
			display: '(202) 955-5012',
			at: 7
		},
		{
			name: 'typing at the end keeps the caret at the end',
			country: 'US',
			current: '(202) 555-012',
			text: '(202) 555-0123',
			caret: 14,
			inputType: 'insertText',
			display: '(202) 555-0123',
			at: 14
		},
		{
			name: 'a backspace of a digit at the end removes only that digit',
			country: 'US',
			current: '+1 202 555 0123',
			text: '+1 202 555 012',
			caret: 14,
			inputType: 'deleteContentBackward',
			display: '+1 202 555 012',
			at: 14
		},
		{
			name: 'a field without a caret counts as typed at the end',
			country: 'GB',
			current: '020 7946',
			text: '020 79460',
			caret: null,
			inputType: 'insertText',
			display: '020 7946 0',
			at: 10
		},
		{
			name: 'a leading 00 becomes + even in the middle of typing',
			country: 'ID',
			current: '',
			text: '0062812',
			caret: 7,
			inputType: 'insertFromPaste',
			display: '+62 812',
			at: 7
		}
	] as const)('$name', ({ country, current, text, caret, inputType, display, at }) => {
		expect(enterNumber({ text, caret, inputType, current, country })).toEqual({ display, caret: at });
	});

	it('in every country a backspace over a formatting character takes the digit in front of it', () => {
		for (const [country, number] of [
			['US', '(202) 555-0123'],
			['GB', '020 7946 0123'],
			['ID', '+62 812 3456 7890']
		] as const) {
			const display = formatPhoneInput(number, country);
			let checked = 0;
			for (let caret = 1; caret < display.length; caret++) {
				if (/\d/.test(display[caret - 1]) || !/\d/.test(display[caret - 2] ?? '')) continue;
				// The browser removes the formatting character before the caret.
				const text = display.slice(0, caret - 1) + display.slice(caret);
				const entry = enterNumber({ text, caret: caret - 1, inputType: 'deleteContentBackward', current: display, country });
				const digits = display.replace(/\D/g, '');
				const removedAt = digitsBefore(display, caret) - 1;
				expect(entry.display.replace(/\D/g, ''), `${country} ${display} at ${caret}`).toBe(
					digits.slice(0, removedAt) + digits.slice(removedAt + 1)
				);
				expect(digitsBefore(entry.display, entry.caret)).toBe(removedAt);
				checked += 1;
			}
			expect(checked, country).toBeGreaterThan(1);
		}
	});
});
