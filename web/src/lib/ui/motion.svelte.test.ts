import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { animateViewChange, attachPressFeedback, clearExiting, markExiting, pressScaleFor, prefersReducedMotion } from './motion';

function reducedMotion(reduce: boolean) {
	vi.stubGlobal('matchMedia', (query: string) => ({ matches: reduce && query === '(prefers-reduced-motion: reduce)' }));
}

afterEach(() => {
	vi.unstubAllGlobals();
	document.body.replaceChildren();
});

describe('press feedback', () => {
	let remove: () => void;
	beforeEach(() => (remove = attachPressFeedback()));
	afterEach(() => remove());

	function press(html: string, size: [number, number], button = 0) {
		document.body.innerHTML = html;
		const pressed = document.body.firstElementChild as HTMLElement;
		Object.defineProperty(pressed, 'offsetWidth', { value: size[0] });
		Object.defineProperty(pressed, 'offsetHeight', { value: size[1] });
		const target = pressed.querySelector('span') ?? pressed;
		target.dispatchEvent(new MouseEvent('pointerdown', { button, bubbles: true }));
		return pressed.style.getPropertyValue('--button-press-scale');
	}

	it.each([
		{ case: 'a 200 px button', html: '<button><span>Save</span></button>', size: [200, 40], scale: '0.985' },
		{ case: 'a 60 px button', html: '<button>Go</button>', size: [60, 32], scale: '0.97' },
		{ case: 'a tall narrow button by its height', html: '<button>|</button>', size: [20, 300], scale: '0.99' },
		{ case: 'a shiny call to action', html: '<div class="shiny-cta"><span>Start</span></div>', size: [100, 40], scale: '0.97' },
		{ case: 'an isolate link', html: '<a class="isolate" href="#">Open</a>', size: [150, 40], scale: '0.98' },
		{ case: 'a plain link', html: '<a href="#">Open</a>', size: [150, 40], scale: '' },
		{ case: 'a button with data-no-press', html: '<button data-no-press>Hold</button>', size: [200, 40], scale: '' },
		{ case: 'a disabled button', html: '<button disabled>Off</button>', size: [200, 40], scale: '' },
		{ case: 'an aria-disabled button', html: '<button aria-disabled="true">Off</button>', size: [200, 40], scale: '' },
		{ case: 'a button of no size', html: '<button>Hidden</button>', size: [0, 0], scale: '' }
	])('$case gets scale "$scale"', ({ html, size, scale }) => {
		const value = press(html, size as [number, number]);
		expect(value === '' ? '' : Number(value).toFixed(3)).toBe(scale === '' ? '' : Number(scale).toFixed(3));
	});

	it('ignores all but the primary button', () => {
		expect(press('<button>Save</button>', [200, 40], 2)).toBe('');
	});

	it('stops when removed', () => {
		remove();
		expect(press('<button>Save</button>', [200, 40])).toBe('');
		remove = attachPressFeedback();
	});

	it('never shrinks by more than 3 px or 3 %', () => {
		for (const size of [10, 50, 99, 100, 101, 400, 2000]) {
			const scale = pressScaleFor(size)!;
			expect(1 - scale).toBeLessThanOrEqual(0.03 + 1e-12);
			expect((1 - scale) * size).toBeLessThanOrEqual(3 + 1e-9);
		}
	});
});

describe('animateViewChange', () => {
	function element() {
		const node = document.createElement('main');
		const animation = { cancel: vi.fn() };
		const animate = vi.fn(() => animation);
		Object.assign(node, { animate });
		return { node, animate, animation };
	}

	it('with initial false animates only later changes of the key', () => {
		reducedMotion(false);
		const { node, animate } = element();
		animateViewChange('a', { initial: false })(node);
		expect(animate).not.toHaveBeenCalled();
		expect(node.dataset.motionView).toBe('a');
		animateViewChange('a', { initial: false })(node);
		expect(animate).not.toHaveBeenCalled();
		animateViewChange('b', { initial: false })(node);
		expect(animate).toHaveBeenCalledWith(
			[
				{ opacity: 0, transform: 'translateY(10px)' },
				{ opacity: 1, transform: 'none' }
			],
			{ duration: 260, easing: 'cubic-bezier(0.23, 1, 0.32, 1)' }
		);
	});

	it('animates the first key by default and cancels a running animation on the next', () => {
		reducedMotion(false);
		const { node, animate, animation } = element();
		animateViewChange('a')(node);
		expect(animate).toHaveBeenCalledOnce();
		animateViewChange('b')(node);
		expect(animation.cancel).toHaveBeenCalledOnce();
		expect(animate).toHaveBeenCalledTimes(2);
	});

	it('only fades, in 120 ms, with reduced motion, and does nothing when disabled', () => {
		reducedMotion(true);
		const { node, animate } = element();
		animateViewChange('a', { enabled: false })(node);
		expect(animate).not.toHaveBeenCalled();
		animateViewChange('b')(node);
		expect(animate).toHaveBeenCalledWith([{ opacity: 0 }, { opacity: 1 }], expect.objectContaining({ duration: 120 }));
	});
});

describe('motion helpers', () => {
	it('asks the reduced-motion preference on every use', () => {
		reducedMotion(true);
		expect(prefersReducedMotion()).toBe(true);
		reducedMotion(false);
		expect(prefersReducedMotion()).toBe(false);
	});

	it('marks an element leaving and clears the mark when it comes back', () => {
		const node = document.createElement('div');
		node.addEventListener('outrostart', markExiting);
		node.addEventListener('introstart', clearExiting);
		node.dispatchEvent(new Event('outrostart'));
		expect(node.dataset.exiting).toBe('true');
		node.dispatchEvent(new Event('introstart'));
		expect(node.hasAttribute('data-exiting')).toBe(false);
	});
});
