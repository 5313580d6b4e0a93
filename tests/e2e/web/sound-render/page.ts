// Runs in Chromium: renders one play of a recipe offline through the engine's own graph and
// measures what came out. Bundled by bundle.ts for the recipe render tests.
import { createSoundGraph, createVoice, playLayers } from '../../../../web/src/lib/sounds/engine';
import { soundThemes, type Emphasis, type SoundName, type ThemeName } from '../../../../web/src/lib/sounds/recipes';
import { parseCueShape, planLayers, shapeFactorsFor, type CuePhase } from '../../../../web/src/lib/sounds/shaping';

export interface RenderRequest {
	theme: ThemeName;
	name: SoundName;
	emphasis: Emphasis;
	phase: CuePhase;
	volume: number;
	shape?: { direction?: string; duration?: number };
	/** Index of the one planned layer to render; all of them when absent. */
	only?: number;
	/** Without the room send, to measure a layer's own sound. */
	dry?: boolean;
	/** Where to read the fitted envelope, in seconds. */
	fitAt?: number;
	/** Seconds of the rendered buffer. */
	seconds: number;
	/** Where to count zero crossings, in seconds. */
	frequencyWindows?: [number, number][];
	/** Envelope points for the decay fit: tone maxima between crossings, or noise RMS. */
	envelope: 'tone' | 'noise';
	/** The fit starts this long after the peak and stops `fitDown` dB below the peak. */
	fitDelay: number;
	fitDown: number;
	silence: number;
}

export interface RenderResult {
	planned: number;
	peakTime: number;
	peakLevel: number;
	/** Per window: the rate of upward zero crossings, null with fewer than three. */
	frequencies: (number | null)[];
	/** dB per second, null when the fit had too few points. */
	slope: number | null;
	/** The fitted envelope at `fitAt`. */
	levelAt: number | null;
	/** Time of the loudest envelope point. */
	envelopePeak: number;
	lastSound: number;
}

const RATE = 48000;

function frequencyIn(x: Float32Array, from: number, to: number): number | null {
	const crossings: number[] = [];
	for (let i = Math.max(1, Math.floor(from * RATE)); i < Math.min(x.length, Math.ceil(to * RATE)); i++) {
		if (x[i - 1] < 0 && x[i] >= 0) crossings.push((i - 1 + -x[i - 1] / (x[i] - x[i - 1])) / RATE);
	}
	if (crossings.length < 3) return null;
	return (crossings.length - 1) / (crossings.at(-1)! - crossings[0]);
}

function envelope(x: Float32Array, from: number, kind: 'tone' | 'noise'): [number, number][] {
	const points: [number, number][] = [];
	if (kind === 'tone') {
		// The largest magnitude between two zero crossings, one point per half cycle.
		let best = 0;
		let at = 0;
		for (let i = Math.floor(from * RATE) + 1; i < x.length; i++) {
			if (Math.sign(x[i]) !== Math.sign(x[i - 1]) && best > 0) {
				points.push([at / RATE, best]);
				best = 0;
			}
			if (Math.abs(x[i]) > best) {
				best = Math.abs(x[i]);
				at = i;
			}
		}
		return points;
	}
	const size = Math.round(0.001 * RATE);
	for (let start = Math.floor(from * RATE); start + size <= x.length; start += size / 2) {
		let sum = 0;
		for (let i = start; i < start + size; i++) sum += x[i] * x[i];
		points.push([(start + size / 2) / RATE, Math.sqrt((2 * sum) / size)]);
	}
	return points;
}

function fit(points: [number, number][], peak: number, down: number): { slope: number; at: (t: number) => number } | null {
	const floor = peak * 10 ** (-down / 20);
	const used: [number, number][] = [];
	for (const [t, level] of points) {
		if (level < floor) break;
		used.push([t, 20 * Math.log10(level)]);
	}
	if (used.length < 4) return null;
	const n = used.length;
	const mt = used.reduce((s, [t]) => s + t, 0) / n;
	const md = used.reduce((s, [, d]) => s + d, 0) / n;
	const num = used.reduce((s, [t, d]) => s + (t - mt) * (d - md), 0);
	const den = used.reduce((s, [t]) => s + (t - mt) ** 2, 0);
	const slope = num / den;
	return { slope, at: (t) => 10 ** ((md + slope * (t - mt)) / 20) };
}

export async function renderCue(request: RenderRequest): Promise<RenderResult> {
	const recipe = soundThemes[request.theme][request.name];
	const shape = parseCueShape(request.shape);
	const play = { recipe, volume: request.volume, emphasis: request.emphasis, factors: shapeFactorsFor(request.name, shape, request.emphasis, Infinity), step: 0 };
	const half = () => 0.5;
	let layers = planLayers(play, request.phase, half);
	const planned = layers.length;
	if (request.only !== undefined) layers = [layers[request.only]];
	const context = new OfflineAudioContext(2, Math.ceil(request.seconds * RATE), RATE);
	const graph = createSoundGraph(context);
	const voice = createVoice(graph, recipe.masterGain, request.dry ? 0 : recipe.room, request.volume);
	playLayers(graph, voice, layers, 0, half);
	const x = (await context.startRendering()).getChannelData(0);
	let peakLevel = 0;
	let peakAt = 0;
	let last = 0;
	for (let i = 0; i < x.length; i++) {
		const level = Math.abs(x[i]);
		if (level > peakLevel) {
			peakLevel = level;
			peakAt = i;
		}
		if (level > request.silence) last = i;
	}
	const peakTime = peakAt / RATE;
	const points = envelope(x, 0, request.envelope);
	const loudest = points.reduce((best, point) => (point[1] > best[1] ? point : best), [0, 0]);
	const line = fit(points.filter(([t]) => t >= peakTime + request.fitDelay), peakLevel, request.fitDown);
	return {
		planned,
		peakTime,
		peakLevel,
		frequencies: (request.frequencyWindows ?? []).map(([from, to]) => frequencyIn(x, from, to)),
		slope: line?.slope ?? null,
		levelAt: line && request.fitAt !== undefined ? line.at(request.fitAt) : null,
		envelopePeak: loudest[0],
		lastSound: last / RATE
	};
}

(window as unknown as { renderCue: typeof renderCue }).renderCue = renderCue;
