// Shapes a recipe for one play: emphasis, the key pressed, the input device, the direction of
// a change, how quickly the same sound repeats, and the length of a count.
import type { Emphasis, SoundLayer, SoundName, SoundRecipe } from './recipes';

export interface CueShape {
	direction?: 1 | -1;
	key?: 'printable' | 'space' | 'delete' | 'enter';
	input?: 'mouse' | 'touch' | 'pen' | 'keyboard';
	/** Milliseconds, 300..2000. */
	duration?: number;
}

export interface ShapeFactors {
	pitch: number;
	level: number;
	length: number;
	bright: number;
	tail: number;
	sweep: number;
	time: number;
}

export type CuePhase = 'both' | 'press' | 'release';

/** What one play needs, and what a held press keeps for its release. */
export interface CuePlay {
	recipe: SoundRecipe;
	volume: number;
	emphasis: Emphasis;
	factors: ShapeFactors;
	step: number;
}

export type RandomSource = () => number;

const keys = ['printable', 'space', 'delete', 'enter'] as const;
const inputs = ['mouse', 'touch', 'pen', 'keyboard'] as const;

const clamp = (value: number, low: number, high: number) => Math.min(high, Math.max(low, value));

function oneOf<T extends string>(list: readonly T[], value: unknown): T | undefined {
	return list.includes(value as T) ? (value as T) : undefined;
}

export function parseCueShape(options?: { direction?: unknown; key?: unknown; input?: unknown; duration?: unknown } | null): CueShape {
	const shape: CueShape = {};
	if (!options || typeof options !== 'object') return shape;
	if (options.direction === 'forward') shape.direction = 1;
	else if (options.direction === 'back') shape.direction = -1;
	const key = oneOf(keys, options.key);
	if (key) shape.key = key;
	const input = oneOf(inputs, options.input);
	if (input) shape.input = input;
	if (typeof options.duration === 'number' && Number.isFinite(options.duration)) shape.duration = clamp(options.duration, 300, 2000);
	return shape;
}

export function normalizeEmphasis(value: unknown): Emphasis {
	return value === 'subtle' || value === 'normal' || value === 'strong' ? value : 'normal';
}

const emphasisRank: Record<Emphasis, number> = { subtle: 0, normal: 1, strong: 2 };

const emphasisFactors: Record<Emphasis, Partial<ShapeFactors>> = {
	subtle: { level: 0.8, length: 0.85, bright: 0.75 },
	normal: {},
	strong: { pitch: 0.98, level: 1.08, length: 1.2, bright: 1.1 }
};

const keyFactors: Record<NonNullable<CueShape['key']>, Partial<ShapeFactors>> = {
	printable: {},
	space: { pitch: 0.86, level: 1.08, length: 1.15 },
	delete: { pitch: 0.92, level: 0.9, bright: 0.8 },
	enter: { pitch: 0.8, level: 1.12, length: 1.25 }
};

const inputFactors: Record<NonNullable<CueShape['input']>, Partial<ShapeFactors>> = {
	mouse: {},
	touch: { pitch: 0.97, level: 0.92, bright: 0.45 },
	pen: { pitch: 1.02, bright: 1.3 },
	keyboard: { pitch: 0.94, length: 0.85, bright: 0.7 }
};

const repeatingSounds: readonly SoundName[] = ['type', 'select', 'tap', 'toggle', 'navigate'];
const sweepingSounds: readonly SoundName[] = ['navigate', 'toggle', 'count'];

/**
 * The play's factors. `interval` is the milliseconds since the name's previous play
 * (Infinity the first time): quick repeats play quieter, shorter and duller.
 */
export function shapeFactorsFor(name: SoundName, shape: CueShape, emphasis: Emphasis, interval: number): ShapeFactors {
	const factors: ShapeFactors = { pitch: 1, level: 1, length: 1, bright: 1, tail: 1, sweep: 1, time: 1 };
	const apply = (entry: Partial<ShapeFactors>) => {
		for (const [field, value] of Object.entries(entry) as [keyof ShapeFactors, number][]) factors[field] *= value;
	};
	apply(emphasisFactors[emphasis]);
	if (repeatingSounds.includes(name)) {
		const t = clamp((220 - interval) / (220 - 70), 0, 1);
		apply({ level: 1 - 0.22 * t, length: 1 - 0.25 * t, bright: 1 - 0.2 * t, tail: 1 - 0.8 * t });
	}
	if (name === 'type' && shape.key) apply(keyFactors[shape.key]);
	if (name === 'tap' && shape.input) apply(inputFactors[shape.input]);
	if (name === 'select' && shape.direction) apply({ pitch: 1 + 0.05 * shape.direction });
	if (name === 'count' && shape.duration !== undefined) apply({ time: shape.duration / 800 });
	if (sweepingSounds.includes(name) && shape.direction === -1) apply({ sweep: -1 });
	return factors;
}

export interface LayerFactors {
	pitch: number;
	gain: number;
	length: number;
}

export function layerFactors(layer: SoundLayer, factors: ShapeFactors): LayerFactors {
	const reference = layer.kind === 'tone' ? layer.frequency : layer.filterFrequency;
	const gain = factors.level * (reference >= 2500 ? factors.bright : 1) * ((layer.offset ?? 0) > 0 ? factors.tail : 1);
	return {
		pitch: clamp(factors.pitch, 0.75, 1.25),
		gain: clamp(gain, 0, 1.5),
		length: clamp(factors.length, 0.6, 1.6)
	};
}

/**
 * The walk step of this play: successive plays less than a second apart step through the
 * recipe's walk; a pause, or a recipe without one, starts again at 0. `steps` holds the
 * step per sound name.
 */
export function nextWalkStep(name: SoundName, recipe: SoundRecipe, interval: number, steps: Map<SoundName, number>): number {
	const n = recipe.walk?.length ?? 0;
	const step = n > 0 && interval < 1000 ? ((steps.get(name) ?? -1) + 1) % n : 0;
	steps.set(name, step);
	return step;
}

export function filterByEmphasis(layers: readonly SoundLayer[], emphasis: Emphasis): SoundLayer[] {
	const rank = emphasisRank[emphasis];
	return layers.filter((layer) => emphasisRank[layer.from ?? 'subtle'] <= rank);
}

/** Uniform in 1 − amount .. 1 + amount. */
function jitter(random: RandomSource, amount: number): number {
	return 1 + (2 * random() - 1) * amount;
}

interface Variation {
	pitch: number;
	force: number;
	walk: number;
}

export function shapeLayer(
	layer: SoundLayer,
	recipe: SoundRecipe,
	factors: ShapeFactors,
	variation: Variation,
	random: RandomSource
): SoundLayer {
	const f = layerFactors(layer, factors);
	const extraPitch = layer.kind === 'tone' ? (recipe.vary ? jitter(random, 0.005) : 1) : variation.force;
	const pitch = f.pitch * variation.pitch * extraPitch * (layer.note ? variation.walk : 1);
	const stretch = layer.stretch ? factors.time : 1;
	const decay = layer.decay * f.length * stretch * (recipe.vary ? jitter(random, 0.1) : 1);
	let start = layer.kind === 'tone' ? layer.frequency : layer.filterFrequency;
	let target = layer.glideTo;
	if (factors.sweep < 0 && target !== undefined) [start, target] = [target, start];
	const shaped: SoundLayer = {
		...layer,
		peak: layer.peak * f.gain * variation.force,
		decay,
		attack: layer.attack * stretch,
		offset: (layer.offset ?? 0) * factors.time
	};
	if (shaped.kind === 'tone') shaped.frequency = start * pitch;
	else shaped.filterFrequency = start * pitch;
	if (target !== undefined) shaped.glideTo = target * pitch;
	if (layer.glideTime !== undefined) shaped.glideTime = layer.glideTime * stretch;
	return shaped;
}

/** The shaped layers of one play, release layers included where the phase plays them. */
export function planLayers(play: CuePlay, phase: CuePhase, random: RandomSource = Math.random): SoundLayer[] {
	const { recipe, factors, emphasis } = play;
	const sets: [readonly SoundLayer[], number][] = [];
	if (phase !== 'release') sets.push([recipe.layers, 0]);
	if (phase !== 'press' && recipe.release) sets.push([recipe.release, phase === 'both' ? 0.09 : 0]);
	const walk = recipe.walk?.length ? 2 ** ((recipe.walk[play.step] ?? 0) / 12) : 1;
	const variation: Variation = {
		pitch: recipe.vary ? jitter(random, recipe.vary.pitch) : 1,
		force: recipe.vary ? jitter(random, recipe.vary.level) : 1,
		walk
	};
	const planned: SoundLayer[] = [];
	for (const [layers, offset] of sets) {
		for (const layer of filterByEmphasis(layers, emphasis)) {
			const shaped = shapeLayer(layer, recipe, factors, variation, random);
			shaped.offset = (shaped.offset ?? 0) + offset;
			planned.push(shaped);
		}
	}
	return planned;
}
