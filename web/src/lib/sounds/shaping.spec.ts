import { describe, expect, it } from 'vitest';
import { isSoundTheme, resolveSoundName, soundNames, soundThemes, type Emphasis, type SoundLayer, type SoundName, type ToneLayer } from './recipes';
import {
	layerFactors,
	nextWalkStep,
	normalizeEmphasis,
	parseCueShape,
	planLayers,
	shapeFactorsFor,
	type CuePhase,
	type CueShape,
	type CuePlay
} from './shaping';

const half = () => 0.5; // every jitter is exactly 1
const themes = ['default', 'mech', 'bubble', 'press'] as const;

function play(
	name: SoundName,
	{ theme = 'default', emphasis = 'normal', shape = {}, interval = Infinity, step = 0 }: { theme?: (typeof themes)[number]; emphasis?: Emphasis; shape?: CueShape; interval?: number; step?: number } = {}
): CuePlay {
	const recipe = soundThemes[theme][name];
	return { recipe, volume: 1, emphasis, factors: shapeFactorsFor(name, shape, emphasis, interval), step };
}

const plan = (cue: CuePlay, phase: CuePhase = 'both') => planLayers(cue, phase, half);
const frequencyOf = (layer: SoundLayer) => (layer.kind === 'tone' ? layer.frequency : layer.filterFrequency);

describe('sound names and themes', () => {
	it.each([
		['tap', 'tap'],
		['count', 'count'],
		['chime', 'success'],
		['pulse', 'tap'],
		['droplet', 'close'],
		['arrival', 'navigate'],
		['constructor', null],
		['toString', null],
		['__proto__', null],
		['Tap', null],
		['', null],
		[5, null],
		[null, null],
		[undefined, null]
	])('resolveSoundName(%j) is %j', (value, expected) => {
		expect(resolveSoundName(value)).toBe(expected);
	});

	it.each([
		['default', true],
		['press', true],
		['__proto__', false],
		['hasOwnProperty', false],
		['Default', false],
		[1, false]
	])('isSoundTheme(%j) is %j', (value, expected) => {
		expect(isSoundTheme(value)).toBe(expected);
	});

	// Gains and extras of every theme, as the sound table gives them.
	const extras: Record<(typeof themes)[number], Partial<Record<SoundName, string>>> = {
		default: { tap: '0.39 vary 0.012/0.12', type: '0.375 vary 0.07/0.2', select: '0.306', toggle: '0.24', open: '0.335', close: '0.258',
			success: '0.566 room 2', error: '0.501', navigate: '0.322', warning: '0.437', loading: '0.106', ready: '0.467 room 2', attention: '0.551', count: '0.336 vary 0.02/0.12' },
		mech: { tap: '0.964 vary 0.02/0.1', type: '0.484 vary 0.05/0.15', select: '0.295', toggle: '0.293', open: '0.869', close: '0.96', success: '0.662',
			error: '0.59', navigate: '0.804', warning: '0.484', loading: '0.223', ready: '0.546', attention: '0.481', count: '0.654 vary 0.03/0.1' },
		bubble: { tap: '0.411 vary 0.08/0.1', type: '0.383 vary 0.1/0.2', select: '0.214 vary 0.03/0.1', toggle: '0.175 vary 0.04/0.1',
			open: '0.221 vary 0.06/0.1', close: '0.357 vary 0.06/0.1', success: '0.52 room 2 vary 0/0.08', error: '0.387 vary 0/0.08',
			navigate: '0.554 vary 0.06/0.1', warning: '0.436 vary 0/0.08', loading: '0.194 vary 0/0.08', ready: '0.532 room 2 vary 0/0.08',
			attention: '0.666 vary 0/0.08', count: '0.267 vary 0.06/0.1' },
		press: { tap: '0.0431 release walk vary 0/0.08', type: '0.297 release vary 0.08/0.15', select: '0.442 release vary 0.02/0.1',
			toggle: '0.0571 release vary 0/0.08', open: '0.0857 release walk vary 0/0.08', close: '0.099 vary 0/0.08', success: '0.102 room 2',
			error: '0.0708', navigate: '0.837 vary 0/0.08', warning: '0.0716', loading: '0.0661', ready: '0.0983 room 2', attention: '0.125',
			count: '0.362 vary 0.02/0.1' }
	};

	it.each(themes)('the %s theme has every sound with its gain and extras', (theme) => {
		expect(Object.keys(soundThemes[theme]).sort()).toEqual([...soundNames].sort());
		for (const name of soundNames) {
			const recipe = soundThemes[theme][name];
			const described = [
				String(recipe.masterGain),
				recipe.room ? `room ${recipe.room}` : '',
				recipe.release ? 'release' : '',
				recipe.walk ? 'walk' : '',
				recipe.vary ? `vary ${recipe.vary.pitch}/${recipe.vary.level}` : ''
			].filter(Boolean);
			expect(described.join(' '), `${theme} ${name}`).toBe(extras[theme][name]);
			if (recipe.walk) expect(recipe.walk).toEqual([0, 4, 9]);
		}
	});

	it('every recipe sounds at subtle emphasis, with finite, positive timings', () => {
		for (const theme of themes) {
			for (const name of soundNames) {
				const recipe = soundThemes[theme][name];
				expect(plan(play(name, { theme, emphasis: 'subtle' }), 'press').length, `${theme} ${name}`).toBeGreaterThan(0);
				for (const layer of [...recipe.layers, ...(recipe.release ?? [])]) {
					for (const value of [layer.attack, layer.decay, layer.peak, frequencyOf(layer)]) expect(value).toBeGreaterThan(0);
					if (layer.glideTo !== undefined) expect(layer.glideTo).toBeGreaterThan(0); // exponential ramps need it
				}
			}
		}
	});

	it('the press tap is built from its pair of ticks, a struck note and a thump', () => {
		const { layers, release } = soundThemes.press.tap;
		const noise = layers.filter((layer) => layer.kind === 'noise');
		expect(noise.map((layer) => [layer.filterFrequency, layer.filterQ, layer.peak, layer.decay, layer.from])).toEqual([
			[4000, 8, 0.53, 0.0055, undefined],
			[2700, 2, 0.265, 0.0055, undefined], // only the second tick of a pair is wide
			[200, 0.7, 0.15, 0.0472, 'strong']
		]);
		const notes = layers.filter((layer) => layer.kind === 'tone');
		expect(notes.map((layer) => layer.kind === 'tone' && [layer.frequency, layer.glideTo, layer.attack, layer.decay, layer.peak, layer.from])).toEqual([
			[1.09 * 65.41, 65.41, 0.11, 1.36, 0.12, undefined],
			[1.09 * 130.82, 130.82, 0.11, 1.36 * 0.9, 0.06, undefined],
			[1.09 * 196.23, 196.23, 0.11, 1.36, 0.12 * 0.04, 'normal'],
			[1.09 * 261.64, 261.64, 0.11, 1.36 * 0.73, 0.12 * 0.056, 'normal']
		].map((row) => row.map((value) => (typeof value === 'number' ? expect.closeTo(value, 9) : value))));
		expect(notes.every((layer) => layer.note && layer.glideTime === 0.015)).toBe(true);
		expect(release?.map((layer) => [layer.kind === 'noise' && layer.filterFrequency, layer.peak, layer.from])).toEqual([
			[4800, 0.28, 'normal'],
			[expect.closeTo(3240, 9), 0.14, 'normal']
		]);
	});
});

describe('cue shape and emphasis', () => {
	it.each([
		[undefined, {}],
		[null, {}],
		[{ direction: 'forward', key: 'space', input: 'pen', duration: 900 }, { direction: 1, key: 'space', input: 'pen', duration: 900 }],
		[{ direction: 'back', key: 'enter', input: 'keyboard' }, { direction: -1, key: 'enter', input: 'keyboard' }],
		[{ direction: 1, key: 'Space', input: 'stylus', duration: '900' }, {}],
		[{ duration: 5000 }, { duration: 2000 }],
		[{ duration: 100 }, { duration: 300 }],
		[{ duration: Infinity }, {}],
		[{ duration: NaN }, {}]
	])('parseCueShape(%j)', (options, shape) => {
		expect(parseCueShape(options as never)).toEqual(shape);
	});

	it.each([
		['subtle', 'subtle'],
		['strong', 'strong'],
		['normal', 'normal'],
		['loud', 'normal'],
		[undefined, 'normal'],
		[2, 'normal']
	])('normalizeEmphasis(%j) is %s', (value, expected) => {
		expect(normalizeEmphasis(value)).toBe(expected);
	});
});

describe('planLayers', () => {
	it('plays the subtle tap as its three sines, quieter and shorter, the bright one duller', () => {
		const layers = plan(play('tap', { emphasis: 'subtle' }));
		expect(layers.map((layer) => [layer.kind, frequencyOf(layer)])).toEqual([
			['tone', expect.closeTo(1174.66, 9)],
			['tone', expect.closeTo(1180, 9)],
			['tone', expect.closeTo(3242, 9)]
		]);
		expect(layers.map((layer) => layer.peak)).toEqual([0.0135 * 0.8, 0.008 * 0.8, 0.0055 * 0.8 * 0.75].map((v) => expect.closeTo(v, 12)));
		expect(layers.map((layer) => layer.decay)).toEqual([0.18 * 0.85, 0.164 * 0.85, 0.0827 * 0.85].map((v) => expect.closeTo(v, 12)));
		expect(layers.every((layer) => layer.attack === 0.001 && layer.offset === 0)).toBe(true);
	});

	it.each([
		{ interval: 70, level: 0.78, length: 0.75 },
		{ interval: 40, level: 0.78, length: 0.75 },
		{ interval: 145, level: 0.89, length: 0.875 },
		{ interval: 220, level: 1, length: 1 },
		{ interval: Infinity, level: 1, length: 1 }
	])('a tap $interval ms after the last plays at level × $level, length × $length', ({ interval, level, length }) => {
		const [first] = plan(play('tap', { emphasis: 'subtle', interval }));
		expect(first.peak).toBeCloseTo(0.0135 * 0.8 * level, 12);
		expect(first.decay).toBeCloseTo(0.18 * 0.85 * length, 12);
	});

	it('repeats of sounds that do not repeat quickly keep their level', () => {
		const [first] = plan(play('success', { interval: 10 }));
		expect(first.peak).toBeCloseTo(0.04, 12);
	});

	it('walks the press tap up 0, 4 and 9 semitones on quick repeats, back to 0 on the fourth and after a pause', () => {
		const steps = new Map<SoundName, number>();
		const recipe = soundThemes.press.tap;
		const walked = [Infinity, 300, 300, 300, 300, 1000, 999].map((interval) => nextWalkStep('tap', recipe, interval, steps));
		expect(walked).toEqual([0, 1, 2, 0, 1, 0, 1]);
		const pitches = [0, 1, 2].map((step) => {
			const note = plan(play('tap', { theme: 'press', step }), 'press').find((layer) => layer.note)!;
			return note.kind === 'tone' && note.glideTo! / 65.41;
		});
		expect(pitches).toEqual([1, 2 ** (4 / 12), 2 ** (9 / 12)].map((v) => expect.closeTo(v, 9)));
		// Ticks and thumps keep their pitch.
		const tick = plan(play('tap', { theme: 'press', step: 2 }), 'press')[0];
		expect(frequencyOf(tick)).toBeCloseTo(4000, 9);
	});

	it('a recipe without a walk always answers step 0 and stores it', () => {
		const steps = new Map<SoundName, number>([['tap', 2]]);
		expect(nextWalkStep('tap', soundThemes.default.tap, 100, steps)).toBe(0);
		expect(steps.get('tap')).toBe(0);
	});

	it.each([
		{ duration: 1600, time: 2 },
		{ duration: 5000, time: 2.5 },
		{ duration: 100, time: 0.375 }
	])('a count of $duration ms stretches attack, decay and glide by $time', ({ duration, time }) => {
		const [sweep, toneLayer] = plan(play('count', { shape: parseCueShape({ duration }) }));
		expect(sweep).toMatchObject({ kind: 'noise', filterFrequency: 700, glideTo: 1400 });
		expect(sweep.attack).toBeCloseTo(0.15 * time, 12);
		expect(sweep.decay).toBeCloseTo(0.611 * time, 12);
		expect(sweep.glideTime).toBeCloseTo(0.6 * time, 12);
		expect(toneLayer.decay).toBeCloseTo(0.721 * time, 12);
	});

	it('a count going back glides down instead of up', () => {
		const back = plan(play('count', { shape: parseCueShape({ direction: 'back' }) }));
		expect(back.filter((layer) => layer.glideTo !== undefined).map((layer) => [frequencyOf(layer), layer.glideTo])).toEqual([
			[1400, 700],
			[3200, 2000]
		]);
		// Layers without a glide stay where they are.
		expect(frequencyOf(back[1])).toBeCloseTo(1046.5, 9);
	});

	it('a select going back is 5 % lower, forward 5 % higher', () => {
		const at = (direction?: 'forward' | 'back') => plan(play('select', { shape: parseCueShape({ direction }) })).map(frequencyOf);
		const level = at();
		expect(at('back')).toEqual(level.map((f) => expect.closeTo(f * 0.95, 9)));
		expect(at('forward')).toEqual(level.map((f) => expect.closeTo(f * 1.05, 9)));
	});

	it.each([
		{ factors: { pitch: 0.5 }, pitch: 0.75 },
		{ factors: { pitch: 3 }, pitch: 1.25 },
		{ factors: { level: 4 }, gain: 1.5 },
		{ factors: { level: -1 }, gain: 0 },
		{ factors: { length: 0.1 }, length: 0.6 },
		{ factors: { length: 9 }, length: 1.6 }
	])('layerFactors clamps $factors', ({ factors, ...clamped }) => {
		const all = { pitch: 1, level: 1, length: 1, bright: 1, tail: 1, sweep: 1, time: 1, ...factors };
		expect(layerFactors(soundThemes.default.tap.layers[1], all)).toMatchObject(clamped);
	});

	it('applies the walk after the pitch clamp', () => {
		const cue = play('tap', { theme: 'press', step: 2 });
		cue.factors = { ...cue.factors, pitch: 3 };
		const note = plan(cue, 'press').find((layer) => layer.note)!;
		expect(frequencyOf(note)).toBeCloseTo(1.09 * 65.41 * 1.25 * 2 ** (9 / 12), 9);
	});

	it('dims only layers at 2500 Hz or more, and tails only delayed layers', () => {
		const all = { pitch: 1, level: 0.5, length: 1, bright: 0.5, tail: 0.5, sweep: 1, time: 1 };
		const base = soundThemes.default.tap.layers[1] as ToneLayer;
		expect(layerFactors({ ...base, frequency: 2499 }, all).gain).toBe(0.5);
		expect(layerFactors({ ...base, frequency: 2500 }, all).gain).toBe(0.25);
		expect(layerFactors({ ...base, frequency: 2500, offset: 0.01 }, all).gain).toBe(0.125);
	});

	it.each([
		{ phase: 'both', main: 6, release: [0.09, 0.09] },
		{ phase: 'press', main: 6, release: [] },
		{ phase: 'release', main: 0, release: [0, 0] }
	] as const)('the press tap in phase $phase', ({ phase, main, release }) => {
		const layers = plan(play('tap', { theme: 'press' }), phase);
		const releaseLayers = layers.filter((layer) => layer.kind === 'noise' && [4800, 3240].some((f) => Math.abs(layer.filterFrequency - f) < 1e-6));
		expect(layers.length - releaseLayers.length).toBe(main); // two ticks and the note's four partials
		expect(releaseLayers.map((layer) => layer.offset)).toEqual(release);
	});

	// Layers per emphasis (subtle, normal, strong), counted from the sound table.
	it.each([
		['tap', 3, 5, 7],
		['type', 2, 3, 4],
		['select', 1, 2, 3],
		['toggle', 2, 3, 4],
		['open', 2, 3, 4],
		['close', 2, 3, 4],
		['success', 4, 6, 8],
		['error', 3, 5, 6],
		['navigate', 1, 2, 3],
		['warning', 3, 5, 7],
		['loading', 2, 3, 4],
		['ready', 3, 5, 8],
		['attention', 4, 7, 10],
		['count', 2, 3, 4]
	] as const)('the default %s has %i, %i and %i layers', (name, subtle, normal, strong) => {
		expect([plan(play(name, { emphasis: 'subtle' })), plan(play(name)), plan(play(name, { emphasis: 'strong' }))].map((l) => l.length)).toEqual([
			subtle,
			normal,
			strong
		]);
	});

	it('draws the play variation once and jitters within its amounts', () => {
		const draws = [1, 0, 1, 1, 0, 0];
		let next = 0;
		const cue = play('tap', { emphasis: 'subtle' });
		const layers = planLayers(cue, 'both', () => draws[next++ % draws.length]);
		// pitch +1.2 %, level −12 %; per tone: pitch +0.5 %, decay +10 %; and so on.
		expect(frequencyOf(layers[0])).toBeCloseTo(1174.66 * 1.012 * 1.005, 6);
		expect(layers[0].peak).toBeCloseTo(0.0135 * 0.8 * 0.88, 12);
		expect(layers[0].decay).toBeCloseTo(0.18 * 0.85 * 1.1, 12);
		expect(frequencyOf(layers[1])).toBeCloseTo(1180 * 1.012 * 0.995, 6);
		expect(layers[1].decay).toBeCloseTo(0.164 * 0.85 * 0.9, 12);
	});
});
