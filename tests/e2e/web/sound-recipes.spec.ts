// Every default recipe, and the tap of each other theme, rendered offline in Chromium through
// the engine's own graph with its random source at 0.5: each layer alone and the whole voice.
// The expected layers are written here in the sound table's own notation and shaped by its
// emphasis factors, so the renders are checked against the table, not against the module.
import { expect, test, type Page } from '@playwright/test';
import { fileURLToPath } from 'node:url';
import { bundle } from './sound-render/bundle';
import type { RenderRequest, RenderResult } from './sound-render/page';

type Emphasis = 'subtle' | 'normal' | 'strong';
type Theme = 'default' | 'mech' | 'bubble' | 'press';

interface Layer {
	kind: 'tone' | 'noise';
	frequency: number;
	glideTo?: number;
	glideTime?: number;
	attack: number;
	decay: number;
	peak: number;
	from?: 'normal' | 'strong';
	offset: number;
}

const partials = {
	doubleOctave: [
		[1, 1],
		[3.99, 0.2]
	],
	bell: [
		[1, 1],
		[2.76, 0.3],
		[5.4, 0.1]
	]
} as const;

const notePartials = [
	[1, 1, 1],
	[2, 0.9, 0.5],
	[3, 1, 0.04],
	[4, 0.73, 0.056]
] as const;

/** One entry of the sound table: "T 1174.66 a 0.001 d 0.18 p 0.0135", "clickTone(300, 0.0261, 0.02) [normal]" … */
function parseEntry(entry: string, offset = 0): Layer[] {
	const from = /\[(normal|strong)\]/.exec(entry)?.[1] as Layer['from'];
	const text = entry.replace(/\[(normal|strong)\]/, '').trim();
	const call = /^(\w+)\(([^)]*)\)(?: with attack ([\d.]+))?$/.exec(text);
	if (call) {
		const [name, args] = [call[1], call[2].split(',').map((arg) => arg.trim())];
		const n = args.map(Number);
		const tone = (layer: Omit<Layer, 'kind' | 'offset'>): Layer => ({ kind: 'tone', offset, ...layer });
		const noise = (layer: Omit<Layer, 'kind' | 'offset'>): Layer => ({ kind: 'noise', offset, ...layer });
		switch (name) {
			case 'clickTone':
				return [tone({ frequency: 1.6 * n[0], glideTo: n[0], glideTime: 0.018, attack: 0.001, decay: n[1], peak: n[2], from })];
			case 'fifthRise':
				return [tone({ frequency: n[0], glideTo: 1.5 * n[0], glideTime: 0.04, attack: Number(call[3] ?? 0.002), decay: n[1], peak: n[2], from })];
			case 'softNoiseTick':
				return [noise({ frequency: n[0], attack: 0.001, decay: 0.0035, peak: n[1], from })];
			case 'noiseThump':
				return [noise({ frequency: n[0], attack: 0.001, decay: n[1], peak: n[2], from })];
			case 'bandTickPair':
				return [
					noise({ frequency: n[0], attack: 0.001, decay: 0.0055, peak: n[1], from }),
					noise({ frequency: 0.675 * n[0], attack: 0.001, decay: 0.0055, peak: 0.5 * n[1], from })
				];
			case 'partialStack':
				return partials[args[3] as keyof typeof partials]
					.filter(([ratio]) => n[0] * ratio <= 5000)
					.map(([ratio, level], index) =>
						tone({
							frequency: n[0] * ratio,
							attack: 0.003,
							decay: Math.max(0.028, n[1] / ratio ** 0.75),
							peak: n[2] * level,
							from: index === 0 ? from : (from ?? 'normal')
						})
					);
			case 'noteStack':
				return notePartials.map(([ratio, factor, level], index) =>
					tone({
						frequency: 1.09 * n[0] * ratio,
						glideTo: n[0] * ratio,
						glideTime: 0.015,
						attack: Math.min(0.11, n[1] / 2),
						decay: n[1] * factor,
						peak: n[2] * level,
						from: index < 2 ? from : (from ?? 'normal')
					})
				);
		}
		throw new Error(`unknown builder ${name}`);
	}
	const plain = /^(T|N-bp|N-lp) ([\d.]+)(?: → ([\d.]+)\/([\d.]+))?(?: Q (-?[\d.]+))? a ([\d.]+) d ([\d.]+) p ([\d.]+)$/.exec(text);
	if (!plain) throw new Error(`cannot read "${entry}"`);
	const [, kind, frequency, glideTo, glideTime, , attack, decay, peak] = plain;
	return [
		{
			kind: kind === 'T' ? 'tone' : 'noise',
			frequency: Number(frequency),
			...(glideTo ? { glideTo: Number(glideTo), glideTime: Number(glideTime) } : {}),
			attack: Number(attack),
			decay: Number(decay),
			peak: Number(peak),
			from,
			offset
		}
	];
}

interface Recipe {
	gain: number;
	layers: Layer[];
}

function recipe(gain: number, table: string): Recipe {
	const layers: Layer[] = [];
	const release: Layer[] = [];
	for (const entry of table.split(';')) {
		if (entry.trim().startsWith('release ')) release.push(...parseEntry(entry.trim().slice('release '.length), 0.09));
		else layers.push(...parseEntry(entry));
	}
	return { gain, layers: [...layers, ...release] };
}

// The default theme, copied from the sound table.
const defaults: Record<string, Recipe> = {
	tap: recipe(0.39, 'N-bp 4500 Q 1.2 a 0.001 d 0.00242 p 0.03 [normal]; T 1174.66 a 0.001 d 0.18 p 0.0135; T 1180 a 0.001 d 0.164 p 0.008; T 3242 a 0.001 d 0.0827 p 0.0055; clickTone(300, 0.0261, 0.02) [normal]; T 587.33 a 0.002 d 0.246 p 0.009 [strong]; clickTone(150, 0.0489, 0.014) [strong]'),
	type: recipe(0.375, 'N-bp 3900 Q 0.8 a 0.001 d 0.00517 p 0.08; N-bp 1550 Q 3.5 a 0.001 d 0.0144 p 0.22 [normal]; N-bp 310 Q 2.5 a 0.002 d 0.0254 p 0.35; N-bp 140 Q 2 a 0.002 d 0.037 p 0.45 [strong]'),
	select: recipe(0.306, 'N-bp 2800 Q 2.2 a 0.001 d 0.00749 p 0.16 [normal]; clickTone(415, 0.0194, 0.03); clickTone(208, 0.0313, 0.025) [strong]'),
	toggle: recipe(0.24, 'N-bp 1830 Q 1.6 a 0.001 d 0.0156 p 0.12; clickTone(330, 0.0339, 0.045); N-bp 3150 Q 1.6 a 0.001 d 0.0124 p 0.08 [normal]; clickTone(165, 0.0375, 0.025) [strong]'),
	open: recipe(0.335, 'N-bp 600 → 1500/0.1 Q 1.4 a 0.05 d 0.0558 p 0.168; T 659.25 a 0.05 d 0.165 p 0.015; T 1318.51 a 0.05 d 0.0883 p 0.005 [normal]; N-lp 250 Q 0.7 a 0.04 d 0.0779 p 0.12 [strong]'),
	close: recipe(0.258, 'N-bp 1400 → 540/0.07 Q 1.4 a 0.02 d 0.054 p 0.216; T 261.63 a 0.003 d 0.104 p 0.02; N-bp 350 Q 2 a 0.001 d 0.0273 p 0.2 [normal]; N-bp 165 Q 2 a 0.001 d 0.0345 p 0.3 [strong]'),
	success: recipe(0.566, 'softNoiseTick(1500, 0.04); partialStack(523.25, 0.333, 0.022, doubleOctave); partialStack(783.99, 0.391, 0.02, doubleOctave); partialStack(1318.51, 0.335, 0.014, doubleOctave); partialStack(261.63, 0.469, 0.02, doubleOctave) [strong]'),
	error: recipe(0.501, 'softNoiseTick(900, 0.05); partialStack(293.66, 0.138, 0.04, doubleOctave); partialStack(698.46, 0.106, 0.018, doubleOctave); N-bp 250 Q 1.5 a 0.001 d 0.0273 p 0.2 [strong]'),
	navigate: recipe(0.322, 'N-bp 400 → 1100/0.21 Q 1.2 a 0.12 d 0.111 p 0.18; N-lp 540 Q 0.7 a 0.09 d 0.109 p 0.045 [normal]; N-lp 230 Q 0.7 a 0.1 d 0.144 p 0.1 [strong]'),
	warning: recipe(0.437, 'softNoiseTick(1200, 0.04); partialStack(440, 0.163, 0.038, doubleOctave); partialStack(659.25, 0.145, 0.03, doubleOctave); partialStack(220, 0.261, 0.02, doubleOctave) [strong]'),
	loading: recipe(0.106, 'T 196 a 0.35 d 0.969 p 0.03; T 392 a 0.35 d 0.9 p 0.01; N-lp 500 Q 0.7 a 0.35 d 0.844 p 0.006 [normal]; T 98 a 0.35 d 1.04 p 0.02 [strong]'),
	ready: recipe(0.467, 'softNoiseTick(1500, 0.02); partialStack(392, 0.497, 0.026, bell); T 393.2 a 0.003 d 0.462 p 0.012; partialStack(196, 0.612, 0.016, bell) [strong]'),
	attention: recipe(0.551, 'softNoiseTick(2500, 0.02); partialStack(880, 0.599, 0.018, bell); T 882 a 0.003 d 0.57 p 0.01; partialStack(1318.51, 0.559, 0.014, bell); partialStack(440, 0.649, 0.012, bell) [strong]'),
	count: recipe(0.336, 'N-bp 700 → 1400/0.6 Q 1.2 a 0.15 d 0.611 p 0.05; T 1046.5 a 0.15 d 0.721 p 0.012; N-bp 2000 → 3200/0.6 Q 2 a 0.15 d 0.652 p 0.02 [normal]; T 261.63 a 0.15 d 0.758 p 0.015 [strong]')
};

// The tap each other theme is described by.
const taps: Record<Exclude<Theme, 'default'>, Recipe> = {
	mech: recipe(0.964, 'N-bp 2650 Q 1.5 a 0.001 d 0.00413 p 0.08; clickTone(455, 0.0156, 0.02); N-bp 4600 Q 2 a 0.001 d 0.00222 p 0.05 [normal]; N-bp 215 Q 2 a 0.001 d 0.0216 p 0.3 [strong]'),
	bubble: recipe(0.411, 'clickTone(300, 0.0216, 0.06); fifthRise(600, 0.0489, 0.014) with attack 0.012; clickTone(600, 0.0165, 0.015) [normal]; clickTone(150, 0.0389, 0.05) [strong]'),
	press: recipe(0.0431, 'bandTickPair(4000, 0.53); noteStack(65.41, 1.36, 0.12); noiseThump(200, 0.0472, 0.15) [strong]; release bandTickPair(4800, 0.28) [normal]')
};

// The emphasis factors of the shaping rules (a single play, no repeat, key, input or direction).
const emphasisFactors: Record<Emphasis, { pitch: number; level: number; length: number; bright: number }> = {
	subtle: { pitch: 1, level: 0.8, length: 0.85, bright: 0.75 },
	normal: { pitch: 1, level: 1, length: 1, bright: 1 },
	strong: { pitch: 0.98, level: 1.08, length: 1.2, bright: 1.1 }
};
const rank = { subtle: 0, normal: 1, strong: 2 };

function shaped(layers: Layer[], emphasis: Emphasis): Layer[] {
	const f = emphasisFactors[emphasis];
	return layers
		.filter((layer) => rank[layer.from ?? 'subtle'] <= rank[emphasis])
		.map((layer) => ({
			...layer,
			frequency: layer.frequency * f.pitch,
			glideTo: layer.glideTo === undefined ? undefined : layer.glideTo * f.pitch,
			peak: layer.peak * f.level * (layer.frequency >= 2500 ? f.bright : 1),
			decay: layer.decay * f.length
		}));
}

const VOLUME = 0.5;
const OUTPUT = 5.8;
const ROOM = 0.25;
const end = (layer: Layer) => layer.offset + layer.attack + layer.decay + 0.05;
const db = (ratio: number) => 20 * Math.log10(ratio);

/** Where to count the crossings, and what the count should give. */
function frequencyCheck(layer: Layer): { window: [number, number]; expected: number } {
	const start = layer.offset;
	const loud = start + layer.attack + layer.decay / 2; // 30 dB down
	if (layer.glideTo === undefined) return { window: [start + layer.attack, start + layer.attack + Math.min(0.05, 0.4 * layer.decay)], expected: layer.frequency };
	const glideEnd = start + layer.glideTime!;
	// Loud for three more cycles after the glide: the frequency it arrived at.
	if (loud - glideEnd > 3.5 / layer.glideTo) return { window: [glideEnd, Math.min(glideEnd + 0.05, loud)], expected: layer.glideTo };
	// A glide that outlasts the sound: its mean over the glide, (f1 − f0) / ln(f1 / f0).
	return { window: [start, glideEnd], expected: (layer.glideTo - layer.frequency) / Math.log(layer.glideTo / layer.frequency) };
}

/** The 40 Hz high-pass (Q −3 dB, Butterworth) in front of the soft clip. */
const highPass = (frequency: number) => 1 / Math.sqrt(1 + (40 / frequency) ** 4);

let page: Page;

test.beforeAll(async ({ browser }) => {
	page = await browser.newPage();
	await page.setContent('<!doctype html><html><body></body></html>');
	await page.addScriptTag({ content: await bundle(fileURLToPath(new URL('./sound-render/page.ts', import.meta.url))) });
});

test.afterAll(async () => {
	await page?.close();
});

function render(request: Partial<RenderRequest>): Promise<RenderResult> {
	const full = { volume: VOLUME, phase: 'both', envelope: 'tone', fitDelay: 0.001, fitDown: 20, silence: 1e-5, seconds: 1, ...request };
	return page.evaluate((r) => (window as unknown as { renderCue: (r: RenderRequest) => Promise<RenderResult> }).renderCue(r), full as RenderRequest);
}

const rows: { theme: Theme; name: string; emphasis: Emphasis; recipe: Recipe }[] = [
	...Object.entries(defaults).flatMap(([name, recipe]) =>
		(['subtle', 'normal', 'strong'] as const).map((emphasis) => ({ theme: 'default' as const, name, emphasis, recipe }))
	),
	...Object.entries(taps).map(([theme, recipe]) => ({ theme: theme as Theme, name: 'tap', emphasis: 'strong' as const, recipe }))
];

for (const { theme, name, emphasis, recipe } of rows) {
	test(`${theme} ${name} at ${emphasis}`, async () => {
		const layers = shaped(recipe.layers, emphasis);
		const seconds = Math.max(...layers.map(end)) + ROOM + 0.2;
		for (const [index, layer] of layers.entries()) {
			const what = `layer ${index}: ${layer.kind} ${layer.frequency.toFixed(1)} Hz`;
			const check = frequencyCheck(layer);
			const top = layer.offset + layer.attack;
			const result = await render({ theme, name: name as never, emphasis, only: index, seconds, dry: true, fitAt: top, frequencyWindows: [check.window], envelope: layer.kind });
			expect(result.planned, 'layers planned').toBe(layers.length);
			if (layer.kind === 'tone') {
				const period = 1 / (layer.glideTo ?? layer.frequency);
				expect(Math.abs(result.peakTime - top), `${what}: peak time ${result.peakTime}`).toBeLessThanOrEqual(period + 0.0005);
				// The envelope's line drawn back to the end of the attack, as a crest may miss it.
				const level = layer.peak * recipe.gain * VOLUME * OUTPUT * highPass(layer.glideTo ?? layer.frequency);
				expect(Math.abs(db(result.levelAt! / level)), `${what}: peak ${result.levelAt} against ${level}`).toBeLessThan(0.5);
				const [frequency] = result.frequencies;
				expect(frequency, what).not.toBeNull();
				expect(Math.abs(frequency! / check.expected - 1), `${what}: ${frequency} Hz against ${check.expected}`).toBeLessThan(0.03);
				if (result.slope !== null) {
					const slope = -60 / layer.decay;
					expect(Math.abs(result.slope / slope - 1), `${what}: ${result.slope} dB/s against ${slope}`).toBeLessThan(0.15);
				}
			} else {
				expect(result.peakLevel, `${what} sounds`).toBeGreaterThan(1e-4);
				// Noise has no crest to time: the loudest millisecond lies near the end of the attack.
				expect(result.envelopePeak, `${what}: peak time`).toBeGreaterThanOrEqual(top - 0.5 * layer.attack - 0.002);
				expect(result.envelopePeak, `${what}: peak time`).toBeLessThanOrEqual(top + 0.3 * layer.decay + 0.003);
			}
			expect(result.lastSound, `${what}: silent after its stop and the room`).toBeLessThanOrEqual(end(layer) + ROOM + 0.005);
		}
		const whole = await render({ theme, name: name as never, emphasis, seconds });
		const lastStop = Math.max(...layers.map(end));
		expect(whole.peakLevel).toBeGreaterThan(0);
		expect(whole.peakLevel).toBeLessThanOrEqual(0.85); // the soft clip's ceiling
		expect(whole.lastSound).toBeGreaterThan(Math.max(...layers.map((layer) => layer.offset + layer.attack)));
		expect(whole.lastSound, 'silent after the last stop and the room').toBeLessThanOrEqual(lastStop + ROOM + 0.005);
	});
}

test('the slope of the longest tone holds over its first 30 dB', async () => {
	// T 98 of the strong loading cue: 60 dB per 1.04 × 1.2 s.
	const result = await render({ theme: 'default', name: 'loading', emphasis: 'strong', only: 3, seconds: 2.5, dry: true, fitDown: 30, fitDelay: 0.005 });
	expect(Math.abs(result.slope! / (-60 / (1.04 * 1.2)) - 1)).toBeLessThan(0.1);
});

test('a count of 1600 ms plays twice as long, and going back its sweep falls', async () => {
	const long = await render({ theme: 'default', name: 'count', emphasis: 'normal', only: 1, seconds: 2.5, dry: true, shape: { duration: 1600 } });
	expect(Math.abs(long.peakTime - 0.3)).toBeLessThan(0.002); // attack 0.15 × 2
	expect(Math.abs(long.slope! / (-60 / (0.721 * 2)) - 1)).toBeLessThan(0.15);
	expect(long.lastSound).toBeGreaterThan(1.2);
	// The band-pass sweep 700 → 1400 Hz over 0.6 s: crossings early and late in the glide.
	const windows: [number, number][] = [
		[0.1, 0.2],
		[0.4, 0.5]
	];
	const sweep = (direction: string) =>
		render({ theme: 'default', name: 'count', emphasis: 'normal', only: 0, seconds: 1.5, dry: true, shape: { direction }, envelope: 'noise', frequencyWindows: windows });
	const [forward, back] = [await sweep('forward'), await sweep('back')];
	// Crossings of band-passed noise follow its centre only in part: ratios, not frequencies.
	expect(forward.frequencies[1]! / forward.frequencies[0]!).toBeGreaterThan(1.12);
	expect(back.frequencies[1]! / back.frequencies[0]!).toBeLessThan(1 / 1.12);
	expect(back.frequencies[0]! / forward.frequencies[0]!).toBeGreaterThan(1.12);
});
