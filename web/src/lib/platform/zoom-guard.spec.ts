// @vitest-environment jsdom
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { installZoomGuard } from './zoom-guard';

let remove: () => void;
beforeAll(() => (remove = installZoomGuard(document)));
afterAll(() => remove());

function prevented(event: Event): boolean {
	document.body.dispatchEvent(event);
	return event.defaultPrevented;
}

describe('the zoom guard', () => {
	it.each([
		{ key: '+', ctrlKey: true, blocked: true },
		{ key: '=', ctrlKey: true, blocked: true },
		{ key: '-', ctrlKey: true, blocked: true },
		{ key: '0', ctrlKey: true, blocked: true },
		{ key: '+', metaKey: true, blocked: true },
		{ key: 'c', ctrlKey: true, blocked: false },
		{ key: '1', ctrlKey: true, blocked: false },
		{ key: '+', blocked: false },
		{ key: '0', blocked: false }
	])('key $key with ctrl $ctrlKey meta $metaKey: blocked $blocked', ({ blocked, ...init }) => {
		expect(prevented(new KeyboardEvent('keydown', { ...init, bubbles: true, cancelable: true }))).toBe(blocked);
	});

	it.each([
		{ ctrlKey: true, blocked: true },
		{ metaKey: true, blocked: true },
		{ shiftKey: true, blocked: false },
		{ blocked: false }
	])('wheel with $ctrlKey $metaKey $shiftKey: blocked $blocked', ({ blocked, ...init }) => {
		expect(prevented(new WheelEvent('wheel', { ...init, deltaY: -100, bubbles: true, cancelable: true }))).toBe(blocked);
	});

	it.each(['gesturestart', 'gesturechange'])('blocks %s', (type) => {
		expect(prevented(new Event(type, { bubbles: true, cancelable: true }))).toBe(true);
	});
});
