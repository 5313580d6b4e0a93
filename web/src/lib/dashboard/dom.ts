// Document-wide helpers of the dashboard layout: open dropdowns, the drawer's focus trap and
// the mobile viewport box.

/** Hides every open dashboard dropdown (they are popovers in the top layer). */
export function hideOpenDropdowns(root: ParentNode = document): void {
	for (const list of root.querySelectorAll<HTMLElement>('.dashboard-dropdown')) {
		if (isPopoverOpen(list)) list.hidePopover();
	}
}

function isPopoverOpen(element: HTMLElement): boolean {
	try {
		return element.matches(':popover-open');
	} catch {
		// An engine without popovers has nothing open.
		return false;
	}
}

export function hasOpenDropdown(root: ParentNode = document): boolean {
	return [...root.querySelectorAll<HTMLElement>('.dashboard-dropdown')].some(isPopoverOpen);
}

export function hasOpenDialog(root: ParentNode = document): boolean {
	return root.querySelector('dialog[open]') !== null;
}

/** Clicks inside a dropdown or on anything that opens a popup leave dropdowns alone. */
export function isInsidePopupControl(target: EventTarget | null): boolean {
	return target instanceof Element && target.closest('.dashboard-dropdown, [aria-haspopup]') !== null;
}

const focusableSelector = 'button, input, a[href], [tabindex="0"]';

/** The enabled, rendered controls of a container that Tab reaches, in document order. */
export function focusableElements(container: HTMLElement): HTMLElement[] {
	return [...container.querySelectorAll<HTMLElement>(focusableSelector)].filter((element) => {
		if ((element as HTMLButtonElement | HTMLInputElement).disabled) return false;
		return element.getClientRects().length > 0;
	});
}

/**
 * Keeps Tab inside the container: Tab on the last control goes to the first, Shift+Tab on
 * the first to the last. Answers whether it moved the focus.
 */
export function trapTab(event: KeyboardEvent, container: HTMLElement): boolean {
	if (event.key !== 'Tab') return false;
	const controls = focusableElements(container);
	if (controls.length === 0) return false;
	const first = controls[0];
	const last = controls[controls.length - 1];
	const active = document.activeElement;
	const outside = !(active instanceof Node) || !container.contains(active);
	if (event.shiftKey && (active === first || outside)) {
		event.preventDefault();
		last.focus();
		return true;
	}
	if (!event.shiftKey && (active === last || outside)) {
		event.preventDefault();
		first.focus();
		return true;
	}
	return false;
}

export interface ViewportBox {
	height: string;
	top: string;
}

/**
 * The box the phone layout pins the chat to: the visual viewport while it is not zoomed,
 * the window without one. Null while pinch-zoomed: the last box stays.
 */
export function measureViewport(view: Pick<Window, 'innerHeight' | 'visualViewport'> = window): ViewportBox | null {
	const viewport = view.visualViewport;
	if (viewport && viewport.scale !== 1) return null;
	const height = viewport ? viewport.height : view.innerHeight;
	const top = viewport ? viewport.offsetTop : 0;
	return { height: `${height}px`, top: `${top}px` };
}

/** A media query's current answer; false where it cannot be asked. */
export function matchesMedia(query: string): boolean {
	try {
		return typeof window !== 'undefined' && typeof window.matchMedia === 'function' && window.matchMedia(query).matches;
	} catch {
		return false;
	}
}
