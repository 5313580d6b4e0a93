// The page never zooms: not by pinch, by Ctrl or Meta with the wheel, or by the zoom keys.
const ZOOM_KEYS = new Set(['+', '=', '-', '0']);

export function installZoomGuard(target: Document): () => void {
	const prevent = (event: Event) => event.preventDefault();
	const onwheel = (event: WheelEvent) => {
		if (event.ctrlKey || event.metaKey) event.preventDefault();
	};
	const onkeydown = (event: KeyboardEvent) => {
		if ((event.ctrlKey || event.metaKey) && ZOOM_KEYS.has(event.key)) event.preventDefault();
	};
	// Non-passive, or the browser ignores preventDefault on wheel and gesture events.
	const active = { passive: false } as const;
	target.addEventListener('gesturestart', prevent, active);
	target.addEventListener('gesturechange', prevent, active);
	target.addEventListener('wheel', onwheel, active);
	target.addEventListener('keydown', onkeydown);
	return () => {
		target.removeEventListener('gesturestart', prevent);
		target.removeEventListener('gesturechange', prevent);
		target.removeEventListener('wheel', onwheel);
		target.removeEventListener('keydown', onkeydown);
	};
}
