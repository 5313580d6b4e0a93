// The rules of the dropdown that carry no DOM: where the list goes, which item a key moves
// to, and the type-ahead search.
import type { AppIconName } from './icons';

export interface DropdownOption {
	value: string;
	label?: string;
	icon?: AppIconName;
	/** Runs after the option was chosen. */
	action?: () => void;
}

export interface Rect {
	top: number;
	bottom: number;
	left: number;
	right: number;
	width: number;
}

export interface PlacementInput {
	trigger: Rect;
	viewport: { width: number; height: number };
	/** The list's natural (max-content) width, read after the list was sized to its content. */
	naturalWidth: number;
	scrollHeight: number;
	fitContent: boolean;
	matchTriggerWidth: boolean;
	menuWidth: number;
	constrainHeight: boolean;
	compact: boolean;
	placement: 'auto' | 'top';
	align: 'start' | 'end';
}

export interface Placement {
	width: number;
	maxHeight: number | null;
	left: number;
	top: number;
	upward: boolean;
	transformOrigin: string;
}

const EDGE = 12;

export function placeDropdown(input: PlacementInput): Placement {
	const { trigger: t, viewport, fitContent, constrainHeight } = input;
	const { width: W, height: H } = viewport;

	let width: number;
	if (fitContent) width = Math.min(Math.max(t.width, Math.ceil(input.naturalWidth)), W - 32);
	else if (input.matchTriggerWidth) width = t.width;
	else width = Math.min(Math.max(t.width, input.menuWidth), W - 32);

	let maxHeight: number | null = null;
	if (constrainHeight) {
		if (fitContent) maxHeight = H - 24;
		else if (input.placement === 'top') maxHeight = Math.min(320, t.top - EDGE);
		else maxHeight = Math.min(320, Math.max(H - t.bottom - EDGE, t.top - EDGE));
	}

	const cap = !constrainHeight || fitContent ? H - 24 : input.compact ? 256 : 320;
	const expected = Math.min(cap, input.scrollHeight, H - 24);
	const spaceBelow = H - t.bottom - EDGE;
	const upward = input.placement === 'top' || spaceBelow < expected;

	const transformOrigin = `${input.align === 'end' ? 'right' : 'left'} ${upward ? 'bottom' : 'top'}`;
	const anchor = input.align === 'end' ? t.right - width : t.left;
	const left = Math.max(EDGE, Math.min(anchor, W - width - EDGE));
	const top = Math.min(H - expected - EDGE, upward ? Math.max(EDGE, t.top - expected - 4) : t.bottom + 4);
	return { width, maxHeight, left, top, upward, transformOrigin };
}

/** The item a navigation key moves to; `current` is -1 when no item has focus. */
export function itemIndexForKey(key: string, current: number, count: number): number | null {
	if (count === 0) return null;
	switch (key) {
		case 'ArrowDown':
			return current === -1 ? 0 : (current + 1) % count;
		case 'ArrowUp':
			return current === -1 ? count - 1 : (current - 1 + count) % count;
		case 'Home':
			return 0;
		case 'End':
			return count - 1;
		default:
			return null;
	}
}

export const TYPE_AHEAD_WINDOW_MS = 600;

/** Keys typed within 600 ms of each other build one search text. */
export class TypeAhead {
	#text = '';
	#last = -Infinity;

	/** The first option whose label (or value) starts with the search text, or null. */
	search(character: string, now: number, options: readonly DropdownOption[]): number | null {
		this.#text = now - this.#last > TYPE_AHEAD_WINDOW_MS ? character : this.#text + character;
		this.#last = now;
		const text = this.#text.toLowerCase();
		const index = options.findIndex((option) => (option.label ?? option.value).toLowerCase().startsWith(text));
		return index === -1 ? null : index;
	}
}

/** A single printable character other than space, typed without a command modifier. */
export function isTypeAheadKey(event: Pick<KeyboardEvent, 'key' | 'ctrlKey' | 'metaKey' | 'altKey'>): boolean {
	return [...event.key].length === 1 && event.key !== ' ' && !event.ctrlKey && !event.metaKey && !event.altKey;
}
