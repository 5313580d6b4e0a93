// Phone numbers as they are typed: formatted for the chosen country as the user types, the
// caret kept beside the same digits, and the E.164 form that is stored.
import { AsYouType, type CountryCode } from 'libphonenumber-js';
import { toE164, type PhoneCountry } from '$lib/data/phone';

function formatter(text: string, country: PhoneCountry): { display: string; e164: string | undefined } {
	const typing = new AsYouType(country as CountryCode);
	const display = typing.input(text.trim().replace(/^00/, '+'));
	return { display, e164: typing.getNumber()?.number };
}

/** The display text of a typed number; one that starts with "+" follows its own calling code. */
export function formatPhoneInput(text: string, country: PhoneCountry): string {
	return formatter(text, country).display;
}

/** The number to store: empty stays empty, else its E.164 form, else the text as it is. */
export function toStoredNumber(text: string, country: PhoneCountry): string {
	if (text === '') return '';
	return formatter(text, country).e164 ?? toE164(text) ?? text;
}

function digitCount(text: string): number {
	return text.replace(/\D/g, '').length;
}

/** Where the caret goes in the text: right after its `digits`-th digit, else at its end. */
function caretAfterDigits(text: string, digits: number): number {
	if (digits <= 0) return 0;
	let seen = 0;
	for (let index = 0; index < text.length; index++) {
		if (/\d/.test(text[index]) && ++seen === digits) return index + 1;
	}
	return text.length;
}

export interface NumberEntry {
	/** The field's text as the user left it. */
	text: string;
	/** The caret in that text; null when the field reports none. */
	caret: number | null;
	inputType: string;
	/** The field's value in the working copy before this input. */
	current: string;
	country: PhoneCountry;
}

/**
 * One input event of a number field: the new display text and caret. A backspace that only
 * removed a space, bracket or hyphen the formatter puts back removes the digit before it.
 */
export function enterNumber({ text, caret, inputType, current, country }: NumberEntry): { display: string; caret: number } {
	const at = caret ?? text.length;
	let typed = text;
	let digitsBefore = digitCount(text.slice(0, at));
	let display = formatPhoneInput(typed, country);
	if (inputType === 'deleteContentBackward' && at > 0 && display === formatPhoneInput(current, country)) {
		typed = text.slice(0, at - 1) + text.slice(at);
		// The caret stays in front of the digit after the one removed.
		digitsBefore = digitCount(typed.slice(0, at - 1));
		display = formatPhoneInput(typed, country);
	}
	return { display, caret: at === text.length ? display.length : caretAfterDigits(display, digitsBefore) };
}
