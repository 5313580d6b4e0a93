import { fireEvent, render, screen } from '@testing-library/svelte';
import { createRawSnippet } from 'svelte';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import Toast from './Toast.svelte';

const message = createRawSnippet(() => ({ render: () => '<span>Saved</span>' }));

describe('Toast', () => {
	it.each(['status', 'alert'] as const)('announces itself with role %s', (role) => {
		render(Toast, { props: { role, children: message } });
		expect(screen.getByRole(role)).toHaveTextContent('Saved');
		expect(screen.getByRole(role)).toHaveClass('toast');
	});

	it('is dismissed by its close button and does not come back', async () => {
		const ondismiss = vi.fn();
		render(Toast, { props: { ondismiss, children: message } });
		const close = screen.getByRole('button', { name: 'Dismiss notification' });
		expect(close).toHaveClass('toast-close');
		expect(close).toHaveAttribute('data-tamsoli-close');
		expect(close.querySelector('[data-icon="close"]')).not.toBeNull();
		await fireEvent.click(close);
		expect(ondismiss).toHaveBeenCalledOnce();
		expect(screen.queryByRole('status')).toBeNull();
	});

	it('starts centred', () => {
		render(Toast, { props: { children: message } });
		expect(screen.getByRole('status').style.transform).toBe('translateX(calc(-50% + 0px))');
	});
});

describe('Toast swipes', () => {
	let now = 0;
	beforeEach(() => {
		now = 0;
		vi.spyOn(performance, 'now').mockImplementation(() => now);
		// jsdom has no pointer capture; with reduced motion the outcome is immediate.
		Object.assign(HTMLElement.prototype, { setPointerCapture() {}, releasePointerCapture() {} });
		vi.stubGlobal('matchMedia', (query: string) => ({ matches: query === '(prefers-reduced-motion: reduce)' }));
	});
	afterEach(() => {
		vi.restoreAllMocks();
		vi.unstubAllGlobals();
	});

	async function swipe(toast: HTMLElement, moves: [number, number][], releaseAt: number) {
		Object.defineProperty(toast, 'offsetWidth', { value: 400 });
		await fireEvent.pointerDown(toast, { pointerId: 1, button: 0, clientX: 100 });
		for (const [at, clientX] of moves) {
			now = at;
			await fireEvent.pointerMove(toast, { pointerId: 1, clientX });
		}
		now = releaseAt;
		await fireEvent.pointerUp(toast, { pointerId: 1, clientX: moves.at(-1)![1] });
	}

	it('a quick flick after 12 px dismisses at once with reduced motion', async () => {
		const ondismiss = vi.fn();
		render(Toast, { props: { ondismiss, children: message } });
		await swipe(screen.getByRole('status'), [[10, 106], [20, 112]], 25);
		expect(ondismiss).toHaveBeenCalledOnce();
		expect(screen.queryByRole('status')).toBeNull();
	});

	it('a slow 50 px drag returns to the centre', async () => {
		const ondismiss = vi.fn();
		render(Toast, { props: { ondismiss, children: message } });
		const toast = screen.getByRole('status');
		await swipe(toast, [[100, 125], [200, 150]], 400);
		expect(ondismiss).not.toHaveBeenCalled();
		expect(toast.style.transform).toBe('translateX(calc(-50% + 0px))');
	});

	it('follows the pointer while dragged, but not from its close button', async () => {
		render(Toast, { props: { children: message } });
		const toast = screen.getByRole('status');
		await fireEvent.pointerDown(toast.querySelector('.toast-close')!, { pointerId: 1, button: 0, clientX: 100 });
		await fireEvent.pointerMove(toast, { pointerId: 1, clientX: 160 });
		expect(toast.style.transform).toBe('translateX(calc(-50% + 0px))');
		await fireEvent.pointerDown(toast, { pointerId: 2, button: 0, clientX: 100 });
		await fireEvent.pointerMove(toast, { pointerId: 2, clientX: 140 });
		expect(toast.style.transform).toBe('translateX(calc(-50% + 40px))');
		await fireEvent.pointerCancel(toast, { pointerId: 2 });
		expect(toast.style.transform).toBe('translateX(calc(-50% + 0px))');
	});
});
