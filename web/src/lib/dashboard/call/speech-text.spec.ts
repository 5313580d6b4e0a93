import { describe, expect, it } from 'vitest';
import { isLongTool, splitSpeechText } from './speech-text';

const words = (count: number, word = 'word') => Array.from({ length: count }, () => word).join(' ');

describe('splitSpeechText', () => {
	it.each([
		{ name: 'blank text', text: ' \n\t ', pieces: [] },
		{ name: 'short text, trimmed', text: '  Hello there.  ', pieces: ['Hello there.'] },
		{ name: 'exactly 1500 characters', text: 'a'.repeat(1500), pieces: ['a'.repeat(1500)] },
		{ name: 'no space: cut at 1500', text: 'b'.repeat(3100), pieces: ['b'.repeat(1500), 'b'.repeat(1500), 'b'.repeat(100)] },
		{ name: 'a space only at the start of the rest', text: `${'c'.repeat(1500)} ${'d'.repeat(1600)}`, pieces: ['c'.repeat(1500), 'd'.repeat(1500), 'd'.repeat(100)] },
		{ name: 'a space exactly at 1500', text: `${'e'.repeat(1500)} tail`, pieces: ['e'.repeat(1500), 'tail'] },
		{ name: 'a surrogate pair across 1500', text: `${'f'.repeat(1499)}😀${'g'.repeat(10)}`, pieces: ['f'.repeat(1499), `😀${'g'.repeat(10)}`] }
	])('$name', ({ text, pieces }) => {
		expect(splitSpeechText(text)).toEqual(pieces);
	});

	it('cuts 3,200 characters without a sentence end at the last space that fits, into three pieces', () => {
		const text = words(640, 'abcd').slice(0, 3200); // 3,200 characters, a space every five
		const pieces = splitSpeechText(text);
		expect(pieces).toHaveLength(3);
		expect(pieces[0]).toBe(text.slice(0, text.lastIndexOf(' ', 1500)));
		expect(pieces.slice(0, 2).every((piece) => piece.length <= 1500 && !piece.endsWith(' '))).toBe(true);
		expect(pieces.join(' ')).toBe(text);
	});

	it('never splits a surrogate pair and loses no character', () => {
		for (let offset = 1490; offset <= 1510; offset++) {
			const text = `${'h'.repeat(offset)}${'😀'.repeat(800)}`;
			const pieces = splitSpeechText(text);
			expect(pieces.join('')).toBe(text);
			for (const piece of pieces) {
				expect(piece.length).toBeLessThanOrEqual(1500);
				expect(piece).toBe(piece.toWellFormed());
			}
		}
	});
});

describe('isLongTool', () => {
	it.each([
		['checkAvailability', true],
		['bookAppointment', true],
		['listCalendars', true],
		['listCalendarEvents', true],
		['searchWeb', true],
		['readWebPage', true],
		['listSources', false],
		['lookupContact', false],
		['searchweb', false],
		['toString', false]
	])('%s: %s', (name, long) => {
		expect(isLongTool(name as string)).toBe(long);
	});
});
