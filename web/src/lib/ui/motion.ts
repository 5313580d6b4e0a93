// Motion helpers shared by every animated panel; all of them honour reduced motion.
import type { Attachment } from 'svelte/attachments';
import { quintOut } from 'svelte/easing';
import { fly, type TransitionConfig } from 'svelte/transition';

const REDUCED_DURATION = 120;
const VIEW_EASING = 'cubic-bezier(0.23, 1, 0.32, 1)';

/** Asked on every use, so a change of the system setting applies at once. */
export function prefersReducedMotion(): boolean {
	return typeof window !== 'undefined' && !!window.matchMedia?.('(prefers-reduced-motion: reduce)').matches;
}

/** Side panels fly in from the right by their own width plus 16 px. */
export function sidePanelTransition(element: Element): TransitionConfig {
	const reduced = prefersReducedMotion();
	const width = (element as HTMLElement).offsetWidth ?? 0;
	return fly(element, {
		x: reduced ? 0 : width + 16,
		opacity: 0,
		duration: reduced ? REDUCED_DURATION : 400,
		easing: quintOut
	});
}

export interface FlyInOptions {
	x?: number;
	y?: number;
	duration?: number;
}

export function flyIn(element: Element, { x = 0, y = 8, duration = 260 }: FlyInOptions = {}): TransitionConfig {
	const reduced = prefersReducedMotion();
	return fly(element, {
		x: reduced ? 0 : x,
		y: reduced ? 0 : y,
		opacity: 0,
		duration: reduced ? REDUCED_DURATION : duration,
		easing: quintOut
	});
}

/** For `onoutrostart`: marks the element as leaving, so styles can stop its interaction. */
export function markExiting(event: Event): void {
	(event.currentTarget as Element | null)?.setAttribute('data-exiting', 'true');
}

/** For `onintrostart`: an element that comes back is no longer leaving. */
export function clearExiting(event: Event): void {
	(event.currentTarget as Element | null)?.removeAttribute('data-exiting');
}

const viewAnimations = new WeakMap<Element, Animation>();

export interface ViewChangeOptions {
	initial?: boolean;
	enabled?: boolean;
}

/** Animates the element in whenever the view key changes; the key is kept in `data-motion-view`. */
export function animateViewChange(key: string, { initial = true, enabled = true }: ViewChangeOptions = {}): Attachment<HTMLElement> {
	return (element) => {
		const previous = element.getAttribute('data-motion-view');
		element.setAttribute('data-motion-view', key);
		if (previous === key || !enabled || (previous === null && !initial)) return;
		viewAnimations.get(element)?.cancel();
		if (typeof element.animate !== 'function') return;
		const reduced = prefersReducedMotion();
		const frames = reduced
			? [{ opacity: 0 }, { opacity: 1 }]
			: [
					{ opacity: 0, transform: 'translateY(10px)' },
					{ opacity: 1, transform: 'none' }
				];
		viewAnimations.set(element, element.animate(frames, { duration: reduced ? REDUCED_DURATION : 260, easing: VIEW_EASING }));
	};
}

const PRESSABLE = 'button, a.isolate, a.bg-primary-gradient, .shiny-cta';

/** Large buttons shrink by 3 px at most, small ones by 3 %; null for an element of no size. */
export function pressScaleFor(size: number): number | null {
	return size === 0 ? null : 1 - Math.min(0.03, 3 / size);
}

/** Installs the press feedback for the page; the answer removes it. */
export function attachPressFeedback(): () => void {
	const onpointerdown = (event: PointerEvent) => {
		if (event.button !== 0 || !(event.target instanceof Element)) return;
		const pressed = event.target.closest<HTMLElement>(PRESSABLE);
		if (!pressed || pressed.matches(':disabled') || pressed.getAttribute('aria-disabled') === 'true') return;
		if (pressed.hasAttribute('data-no-press')) return;
		const scale = pressScaleFor(Math.max(pressed.offsetWidth, pressed.offsetHeight));
		if (scale !== null) pressed.style.setProperty('--button-press-scale', String(scale));
	};
	document.addEventListener('pointerdown', onpointerdown, { capture: true });
	return () => document.removeEventListener('pointerdown', onpointerdown, { capture: true });
}
