// The swipe-to-dismiss physics of the toast: where a release sends it and the spring that
// carries it there.

export interface ReleaseInput {
	x: number;
	/** Pixels per second from the last two pointer samples. */
	velocity: number;
	/** Milliseconds since the last sample. */
	velocityAge: number;
	toastWidth: number;
	viewportWidth: number;
}

/** The offset a released toast heads for: off screen when thrown, else back to 0. */
export function releaseTarget({ x, velocity, velocityAge, toastWidth, viewportWidth }: ReleaseInput): number {
	const speed = velocityAge > 100 ? 0 : velocity;
	const fling = Math.abs(x) > 8 && Math.abs(speed) > 500;
	const distance = Math.abs(x) > Math.min(96, toastWidth * 0.35);
	if (!fling && !distance) return 0;
	const direction = fling ? Math.sign(speed) : Math.sign(x);
	return (direction * (viewportWidth + toastWidth)) / 2;
}

export interface SpringState {
	x: number;
	velocity: number;
}

/** One step of the spring towards the target; the frame interval is capped at 32 ms. */
export function springStep(state: SpringState, target: number, frameSeconds: number): SpringState {
	const dt = Math.min(frameSeconds, 0.032);
	const velocity = state.velocity + ((target - state.x) * 400 - state.velocity * 32) * dt;
	return { x: state.x + velocity * dt, velocity };
}

export function springSettled(state: SpringState, target: number): boolean {
	return Math.abs(target - state.x) < 0.5 && Math.abs(state.velocity) < 5;
}
