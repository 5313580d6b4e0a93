import { describe, expect, it } from 'vitest';
import { releaseTarget, springSettled, springStep } from './toast-motion';

const sizes = { toastWidth: 400, viewportWidth: 1200 };
const offScreen = (1200 + 400) / 2;

describe('releaseTarget', () => {
	it.each([
		{ case: 'dragged 50 px and released slowly returns', x: 50, velocity: 100, age: 16, target: 0 },
		{ case: 'flicked right after 10 px flies off right', x: 10, velocity: 600, age: 16, target: offScreen },
		{ case: 'flicked left after moving right flies off left', x: 10, velocity: -600, age: 16, target: -offScreen },
		{ case: 'a flick older than 100 ms does not count', x: 10, velocity: 900, age: 120, target: 0 },
		{ case: 'too small a move is no flick', x: 8, velocity: 900, age: 16, target: 0 },
		{ case: 'past 96 px goes by distance', x: -97, velocity: 0, age: 500, target: -offScreen },
		{ case: 'exactly 96 px stays', x: 96, velocity: 0, age: 16, target: 0 }
	])('$case', ({ x, velocity, age, target }) => {
		expect(releaseTarget({ x, velocity, velocityAge: age, ...sizes })).toBe(target);
	});

	it('uses 35 % of a narrow toast as the distance', () => {
		expect(releaseTarget({ x: 71, velocity: 0, velocityAge: 0, toastWidth: 200, viewportWidth: 400 })).toBe(300);
		expect(releaseTarget({ x: 70, velocity: 0, velocityAge: 0, toastWidth: 200, viewportWidth: 400 })).toBe(0);
	});
});

describe('the spring', () => {
	function run(from: number, target: number, frameSeconds: number) {
		let state = { x: from, velocity: 0 };
		for (let frame = 1; frame <= 600; frame++) {
			state = springStep(state, target, frameSeconds);
			if (springSettled(state, target)) return { frames: frame, state };
		}
		return { frames: Infinity, state };
	}

	it.each([
		{ from: 50, target: 0 },
		{ from: 10, target: 800 },
		{ from: -120, target: -800 }
	])('settles from $from at $target within a second of 60 Hz frames', ({ from, target }) => {
		const { frames, state } = run(from, target, 1 / 60);
		expect(frames).toBeLessThan(60);
		expect(Math.abs(state.x - target)).toBeLessThan(0.5);
	});

	it('caps a long frame at 32 ms, so a stalled page does not overshoot wildly', () => {
		expect(springStep({ x: 0, velocity: 0 }, 100, 1)).toEqual(springStep({ x: 0, velocity: 0 }, 100, 0.032));
		expect(run(0, 100, 0.5).frames).toBeLessThan(Infinity);
	});
});
