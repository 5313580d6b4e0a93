import { describe, expect, it } from 'vitest';
import { measureViewport } from './dom';
import { failureText } from './failure';

describe('measureViewport', () => {
	it.each([
		{ name: 'an unzoomed visual viewport', view: { innerHeight: 844, visualViewport: { scale: 1, height: 500, offsetTop: 12 } }, box: { height: '500px', top: '12px' } },
		{ name: 'no visual viewport', view: { innerHeight: 844, visualViewport: null }, box: { height: '844px', top: '0px' } },
		// Pinch zoom: the chat keeps the box it had.
		{ name: 'a pinch-zoomed viewport', view: { innerHeight: 844, visualViewport: { scale: 1.5, height: 300, offsetTop: 90 } }, box: null }
	])('measures $name', ({ view, box }) => {
		expect(measureViewport(view as unknown as Window)).toEqual(box);
	});
});

describe('failureText', () => {
	it.each([
		{ error: new Error('Data changed in another tab. Reload before saving.'), shown: 'Data changed in another tab. Reload before saving.' },
		{ error: new TypeError('Failed to fetch'), shown: 'Fallback.' },
		{ error: new Error('   '), shown: 'Fallback.' },
		{ error: 'a string', shown: 'Fallback.' },
		{ error: undefined, shown: 'Fallback.' }
	])('shows $shown for $error', ({ error, shown }) => {
		expect(failureText(error, 'Fallback.')).toBe(shown);
	});
});
