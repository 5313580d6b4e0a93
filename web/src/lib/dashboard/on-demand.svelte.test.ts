import { render, screen } from '@testing-library/svelte';
import { flushSync, type Component } from 'svelte';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { OnDemand } from './on-demand.svelte';
import OnDemandHost from './testing/OnDemandHost.svelte';
import SlidingPanel from './testing/SlidingPanel.svelte';

/** A module import that arrives (or fails) when the test says so. */
function heldImport<T>() {
	const calls: { resolve: (value: T) => void; reject: (error: Error) => void }[] = [];
	const load = vi.fn(() => new Promise<T>((resolve, reject) => calls.push({ resolve, reject })));
	return { load, arrive: (value: T) => calls.at(-1)!.resolve(value), fail: () => calls.at(-1)!.reject(new Error('offline')) };
}

describe('OnDemand', () => {
	it('loads once, only when needed, and has the piece at hand afterwards', async () => {
		const held = heldImport<string>();
		const piece = new OnDemand(held.load);

		expect(piece.use(false)).toBeUndefined();
		expect(held.load).not.toHaveBeenCalled();

		expect(piece.use()).toBeUndefined();
		expect(piece.use()).toBeUndefined();
		const loading = piece.load();
		expect(held.load).toHaveBeenCalledTimes(1);

		held.arrive('panel');
		await expect(loading).resolves.toBe('panel');
		expect(piece.use(false)).toBe('panel');
		expect(piece.current).toBe('panel');
		expect(held.load).toHaveBeenCalledTimes(1);
	});

	it('tries again after a failed load', async () => {
		const held = heldImport<string>();
		const piece = new OnDemand(held.load);
		const error = vi.spyOn(console, 'error').mockImplementation(() => {});

		const first = piece.load();
		held.fail();
		await expect(first).rejects.toThrow('offline');
		expect(piece.current).toBeUndefined();

		piece.use();
		expect(held.load).toHaveBeenCalledTimes(2);
		held.arrive('panel');
		await vi.waitFor(() => expect(piece.current).toBe('panel'));
		error.mockRestore();
	});
});

describe('a panel drawn on demand', () => {
	// jsdom has no Web Animations: record the animations Svelte starts and finish them by hand.
	const animations: { element: Element; finish: () => void }[] = [];
	afterEach(() => {
		animations.length = 0;
		vi.restoreAllMocks();
	});

	function recordAnimations() {
		Element.prototype.animate = function (this: Element) {
			const animation = { playState: 'running', currentTime: 0, onfinish: null as null | (() => void), cancel() {} };
			animations.push({ element: this, finish: () => animation.onfinish?.() });
			return animation as unknown as Animation;
		};
	}

	/** Lets every recorded animation, and the ones started when those end, run to its end. */
	async function finishAnimations() {
		while (animations.length > 0) {
			animations.splice(0).forEach((one) => one.finish());
			await Promise.resolve();
			flushSync();
		}
	}

	it('appears once its code has arrived, slides in, and slides out when closed', async () => {
		recordAnimations();
		const held = heldImport<Component>();
		const panel = new OnDemand(held.load);
		const host = render(OnDemandHost, { open: false, panel });
		expect(held.load).not.toHaveBeenCalled();

		await host.rerender({ open: true });
		expect(held.load).toHaveBeenCalledTimes(1);
		expect(screen.queryByRole('complementary')).toBeNull();

		held.arrive(SlidingPanel);
		const aside = await screen.findByRole('complementary', { name: 'Sliding panel' });
		await vi.waitFor(() => expect(animations.map((one) => one.element)).toContain(aside)); // the intro
		await finishAnimations();

		await host.rerender({ open: false });
		await vi.waitFor(() => expect(animations.map((one) => one.element)).toContain(aside)); // the outro
		expect(aside.isConnected).toBe(true);
		await finishAnimations();
		expect(aside.isConnected).toBe(false);

		// Opened again, it is drawn at once, with no second load.
		await host.rerender({ open: true });
		expect(screen.getByRole('complementary', { name: 'Sliding panel' })).toBeInTheDocument();
		expect(held.load).toHaveBeenCalledTimes(1);
	});
});
