// Where a settings help panel goes: under its "?" button, right-aligned with it, kept inside
// the window; above the button when there is no room below.

export interface HelpPlacementInput {
	/** The button's box in the viewport. */
	button: { top: number; bottom: number; right: number };
	panelHeight: number;
	innerWidth: number;
	innerHeight: number;
}

export interface HelpPlacement {
	width: number;
	left: number;
	top: number;
}

const maxWidth = 280;
const sideMargin = 16;
const edgeMargin = 12;
const gap = 8;

/** The panel's width: set first, since its height follows from it. */
export function helpPanelWidth(innerWidth: number): number {
	return Math.min(maxWidth, innerWidth - 2 * sideMargin);
}

export function positionHelpPanel({ button, panelHeight, innerWidth, innerHeight }: HelpPlacementInput): HelpPlacement {
	const width = helpPanelWidth(innerWidth);
	const left = Math.max(sideMargin, Math.min(button.right - width, innerWidth - width - sideMargin));
	const below = button.bottom + gap;
	const wanted = below + panelHeight > innerHeight - edgeMargin ? button.top - panelHeight - gap : below;
	// A panel taller than the window keeps its top edge in view.
	const top = Math.max(edgeMargin, Math.min(wanted, innerHeight - panelHeight - edgeMargin));
	return { width, left, top };
}
