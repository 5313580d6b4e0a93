import { describe, expect, it } from 'vitest';
import type { PortingForm } from '$lib/data/phone';
import {
	emptyPortingForm,
	formSnapshot,
	loadedForm,
	portingSaveBody,
	requirementHelp,
	requirementStatusText,
	splitAssociatedNumbers
} from './porting';

describe('associated numbers', () => {
	it.each([
		{ text: '+12025550124, +12025550125\n+12025550126', numbers: ['+12025550124', '+12025550125', '+12025550126'] },
		{ text: ' ,, \n\n', numbers: [] },
		{ text: '+442079460123\t+442079460124,,+442079460125 ', numbers: ['+442079460123', '+442079460124', '+442079460125'] },
		{ text: '\r\n+12025550124\r\n', numbers: ['+12025550124'] },
		{ text: '', numbers: [] }
	])('$text', ({ text, numbers }) => expect(splitAssociatedNumbers(text)).toEqual(numbers));
});

describe('the save body', () => {
	const form: PortingForm = { ...emptyPortingForm(), holderName: 'Ada Park', associatedNumbers: ['+10000000000'] };
	it.each([
		{ pin: '', pac: '', secrets: undefined },
		{ pin: '4412', pac: '', secrets: { pin: '4412', pac: '' } },
		{ pin: '', pac: 'PAC123', secrets: { pin: '', pac: 'PAC123' } },
		{ pin: '4412', pac: 'PAC123', secrets: { pin: '4412', pac: 'PAC123' } }
	])('pin "$pin", pac "$pac"', ({ pin, pac, secrets }) => {
		const body = portingSaveBody({ id: 'order-1', version: 4, form, associatedText: '+12025550124, +12025550125', pin, pac });
		expect(body).toEqual({
			id: 'order-1',
			version: 4,
			form: { ...form, associatedNumbers: ['+12025550124', '+12025550125'] },
			...(secrets && { secrets })
		});
		expect('secrets' in body).toBe(secrets !== undefined);
	});

	it('copies the form, so later typing does not change what was sent', () => {
		const typed = emptyPortingForm();
		const body = portingSaveBody({ id: null, version: 0, form: typed, associatedText: '', pin: '', pac: '' });
		typed.holderName = 'Later';
		expect(body.form.holderName).toBe('');
		expect(body).toMatchObject({ id: null, version: 0 });
	});
});

describe('the order load', () => {
	const stored: PortingForm = { ...emptyPortingForm(), holderName: 'Ada Park', associatedNumbers: ['+12025550124', '+12025550125'] };
	const untouched = { form: emptyPortingForm(), associatedText: '', baseline: formSnapshot(emptyPortingForm(), '') };

	it('takes the stored form while nothing was edited, its numbers one per line', () => {
		const next = loadedForm(untouched, stored);
		expect(next.form).toEqual(stored);
		expect(next.form).not.toBe(stored);
		expect(next.associatedText).toBe('+12025550124\n+12025550125');
		// Loaded and unedited: the next load takes the stored form again.
		const changed = { ...stored, city: 'Leeds' };
		expect(loadedForm(next, changed).form).toEqual(changed);
	});

	it.each([
		{ case: 'a field', edit: (state: typeof untouched) => ({ ...state, form: { ...state.form, holderName: 'Typed' } }) },
		{ case: 'a switch', edit: (state: typeof untouched) => ({ ...state, form: { ...state.form, partialPort: true } }) },
		{ case: 'the associated numbers text', edit: (state: typeof untouched) => ({ ...state, associatedText: '+447700900123' }) }
	])('keeps an unsaved edit of $case, and counts it as unsaved against the stored form', ({ edit }) => {
		const edited = edit(untouched);
		const next = loadedForm(edited, stored);
		expect(next.form).toEqual(edited.form);
		expect(next.associatedText).toBe(edited.associatedText);
		expect(next.baseline).toBe(formSnapshot(stored, '+12025550124\n+12025550125'));
		expect(loadedForm(next, stored).form).toEqual(edited.form);
	});

	it('takes the stored form again once the edits are typed back', () => {
		const edited = loadedForm({ ...untouched, form: { ...untouched.form, holderName: 'Typed' } }, stored);
		const typedBack = { ...edited, form: structuredClone(stored), associatedText: '+12025550124\n+12025550125' };
		const changed = { ...stored, holderName: 'Grace Hopper' };
		expect(loadedForm(typedBack, changed).form.holderName).toBe('Grace Hopper');
	});
});

describe('texts', () => {
	it.each([
		{ status: '', hasValue: false, text: 'Missing' },
		{ status: '', hasValue: true, text: 'Provided' },
		{ status: 'needs-review', hasValue: true, text: 'needs review' },
		{ status: 'rejected-by-carrier', hasValue: false, text: 'rejected by carrier' }
	])('requirement $status / $hasValue → $text', ({ status, hasValue, text }) => expect(requirementStatusText({ status, hasValue })).toBe(text));

	it.each([
		{ description: 'The PIN.', acceptableValues: [], help: 'The PIN.' },
		{ description: 'How it is billed.', acceptableValues: ['business', 'residential'], help: 'How it is billed. Accepted: business, residential' },
		{ description: '', acceptableValues: ['yes'], help: 'Accepted: yes' },
		{ description: '', acceptableValues: [], help: '' }
	])('requirement help "$help"', ({ description, acceptableValues, help }) => expect(requirementHelp({ description, acceptableValues })).toBe(help));
});
