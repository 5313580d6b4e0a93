// jsdom has no popover API: a small stand-in with the toggle events the components listen to.
const shown = new WeakSet<HTMLElement>();

function toggle(element: HTMLElement, type: 'beforetoggle' | 'toggle', oldState: string, newState: string) {
	element.dispatchEvent(Object.assign(new Event(type), { oldState, newState }));
}

export function installPopoverStandIn(): void {
	const proto = HTMLElement.prototype as HTMLElement & Record<string, unknown>;
	if ('showPopover' in proto) return;
	Object.assign(proto, {
		showPopover(this: HTMLElement) {
			if (shown.has(this)) return;
			toggle(this, 'beforetoggle', 'closed', 'open');
			shown.add(this);
			toggle(this, 'toggle', 'closed', 'open');
		},
		hidePopover(this: HTMLElement) {
			if (!shown.has(this)) return;
			toggle(this, 'beforetoggle', 'open', 'closed');
			shown.delete(this);
			toggle(this, 'toggle', 'open', 'closed');
		}
	});
}

export function isPopoverShown(element: Element): boolean {
	return shown.has(element as HTMLElement);
}
