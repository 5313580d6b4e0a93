// The interface's sounds as data: every cue is a recipe of sine-tone and filtered-noise layers,
// in four themes. Times are seconds, frequencies hertz, levels linear gain.

export const soundNames = [
	'tap',
	'type',
	'select',
	'toggle',
	'open',
	'close',
	'success',
	'error',
	'navigate',
	'warning',
	'loading',
	'ready',
	'attention',
	'count'
] as const;

export type SoundName = (typeof soundNames)[number];

export type Emphasis = 'subtle' | 'normal' | 'strong';

interface LayerCommon {
	/** Frequency (or filter frequency) reached by an exponential glide. */
	glideTo?: number;
	/** Duration of the glide; absent means attack + decay. */
	glideTime?: number;
	/** Linear rise to the peak. */
	attack: number;
	/** Time in which the level falls by 60 dB after the attack. */
	decay: number;
	peak: number;
	/** Lowest emphasis at which the layer plays; absent: always. */
	from?: 'normal' | 'strong';
	/** Takes the walk pitch; a recipe with note layers fades its previous voice slowly. */
	note?: boolean;
	/** Attack, decay and glide scale with the counting duration. */
	stretch?: boolean;
	/** Start delay, scaled by the counting duration. */
	offset?: number;
}

export interface ToneLayer extends LayerCommon {
	kind: 'tone';
	waveform: OscillatorType;
	frequency: number;
	/** Cents. */
	detune?: number;
}

export interface NoiseLayer extends LayerCommon {
	kind: 'noise';
	filterType: 'lowpass' | 'bandpass';
	filterFrequency: number;
	filterQ?: number;
}

export type SoundLayer = ToneLayer | NoiseLayer;

export interface SoundRecipe {
	masterGain: number;
	layers: SoundLayer[];
	/** Played on release; a press plays only `layers`. */
	release?: SoundLayer[];
	/** Semitone offsets for successive quick repeats. */
	walk?: number[];
	/** Random variation amounts. */
	vary?: { pitch: number; level: number };
	/** Multiplier of the room send (1 when absent). */
	room?: number;
}

export type SoundTheme = Record<SoundName, SoundRecipe>;

export type ThemeName = 'default' | 'mech' | 'bubble' | 'press';

export const soundAliases: Readonly<Record<string, SoundName>> = {
	chime: 'success',
	sparkle: 'success',
	droplet: 'close',
	bloom: 'open',
	whisper: 'select',
	tick: 'select',
	press: 'tap',
	release: 'tap',
	page: 'navigate',
	pulse: 'tap',
	scan: 'select',
	arrival: 'navigate'
};

// Fields merged over what a builder makes.
type Extra = Partial<LayerCommon> & { detune?: number; filterQ?: number };
type From = { from?: 'normal' | 'strong' };

const NORMAL: Extra = { from: 'normal' };
const STRONG: Extra = { from: 'strong' };

function tone(frequency: number, attack: number, decay: number, peak: number, extra: Extra = {}): ToneLayer {
	return { kind: 'tone', waveform: 'sine', frequency, attack, decay, peak, ...extra } as ToneLayer;
}

function noise(
	filterType: NoiseLayer['filterType'],
	filterFrequency: number,
	filterQ: number,
	attack: number,
	decay: number,
	peak: number,
	extra: Extra = {}
): NoiseLayer {
	return { kind: 'noise', filterType, filterFrequency, filterQ, attack, decay, peak, ...extra } as NoiseLayer;
}

/** Band-pass noise: frequency, Q, attack, decay, peak. */
function band(f: number, q: number, a: number, d: number, p: number, extra: Extra = {}): NoiseLayer {
	return noise('bandpass', f, q, a, d, p, extra);
}

/** Low-pass noise: frequency, Q, attack, decay, peak. */
function low(f: number, q: number, a: number, d: number, p: number, extra: Extra = {}): NoiseLayer {
	return noise('lowpass', f, q, a, d, p, extra);
}

export function clickTone(f: number, decay: number, peak: number, extra: Extra = {}): ToneLayer {
	return tone(1.6 * f, 0.001, decay, peak, { glideTo: f, glideTime: 0.018, ...extra });
}

export function glideTone(from: number, to: number, glideTime: number, decay: number, peak: number, extra: Extra = {}): ToneLayer {
	return tone(from, 0.002, decay, peak, { glideTo: to, glideTime, ...extra });
}

export function fifthRise(f: number, decay: number, peak: number, extra: Extra = {}): ToneLayer {
	return glideTone(f, 1.5 * f, 0.04, decay, peak, extra);
}

export function quickFifthRise(f: number, decay: number, peak: number, extra: Extra = {}): ToneLayer {
	return glideTone(f, 1.5 * f, 0.012, decay, peak, { attack: 0.001, ...extra });
}

/** (ratio, level) */
export type Partials = readonly (readonly [number, number])[];

export const bellPartials: Partials = [
	[1, 1],
	[2.76, 0.3],
	[5.4, 0.1]
];
export const doubleOctavePartials: Partials = [
	[1, 1],
	[3.99, 0.2]
];

/** (ratio, decay factor, level) */
const notePartials = [
	[1, 1, 1],
	[2, 0.9, 0.5],
	[3, 1, 0.04],
	[4, 0.73, 0.056]
] as const;

/** One sine per partial up to 5 kHz; upper partials decay faster and join from "normal" on. */
export function partialStack(base: number, decay: number, peak: number, partials: Partials, { from }: From = {}): ToneLayer[] {
	return partials
		.filter(([ratio]) => base * ratio <= 5000)
		.map(([ratio, level], index) =>
			tone(base * ratio, 0.003, Math.max(0.028, decay / ratio ** 0.75), peak * level, {
				from: index === 0 ? from : (from ?? 'normal')
			})
		);
}

/** A struck note: four partials dropping onto their pitch, all following the walk. */
export function noteStack(f: number, decay: number, peak: number, { from }: From = {}): ToneLayer[] {
	return notePartials.map(([ratio, factor, level], index) =>
		tone(1.09 * f * ratio, Math.min(0.11, decay / 2), decay * factor, peak * level, {
			glideTo: f * ratio,
			glideTime: 0.015,
			note: true,
			from: index < 2 ? from : (from ?? 'normal')
		})
	);
}

export function noiseTick(f: number, peak: number, extra: Extra = {}): NoiseLayer {
	return low(f, 0.9, 0.001, 0.0032, peak, extra);
}

export function softNoiseTick(f: number, peak: number, extra: Extra = {}): NoiseLayer {
	return low(f, -3, 0.001, 0.0035, peak, extra);
}

export function bandTick(f: number, peak: number, extra: Extra = {}): NoiseLayer {
	return band(f, 8, 0.001, 0.0055, peak, extra);
}

/** A sharp tick and a lower, wider one under it. */
export function bandTickPair(f: number, peak: number, extra: Extra = {}): NoiseLayer[] {
	return [bandTick(f, peak, extra), bandTick(0.675 * f, 0.5 * peak, { filterQ: 2, ...extra })];
}

export function noiseSweep(from: number, to: number, time: number, peak: number, extra: Extra = {}): NoiseLayer {
	return band(from, 1.5, 0.008, time, peak, { glideTo: to, glideTime: time, ...extra });
}

export function noiseThump(f: number, decay: number, peak: number, extra: Extra = {}): NoiseLayer {
	return low(f, 0.7, 0.001, decay, peak, extra);
}

const stretched = (layers: SoundLayer[]): SoundLayer[] => layers.map((layer) => ({ ...layer, stretch: true }));
const VARY = { pitch: 0.06, level: 0.1 };
const LEVEL_ONLY = { pitch: 0, level: 0.08 };

const defaultTheme: SoundTheme = {
	tap: {
		masterGain: 0.39,
		vary: { pitch: 0.012, level: 0.12 },
		layers: [
			band(4500, 1.2, 0.001, 0.00242, 0.03, NORMAL),
			tone(1174.66, 0.001, 0.18, 0.0135),
			tone(1180, 0.001, 0.164, 0.008),
			tone(3242, 0.001, 0.0827, 0.0055),
			clickTone(300, 0.0261, 0.02, NORMAL),
			tone(587.33, 0.002, 0.246, 0.009, STRONG),
			clickTone(150, 0.0489, 0.014, STRONG)
		]
	},
	type: {
		masterGain: 0.375,
		vary: { pitch: 0.07, level: 0.2 },
		layers: [
			band(3900, 0.8, 0.001, 0.00517, 0.08),
			band(1550, 3.5, 0.001, 0.0144, 0.22, NORMAL),
			band(310, 2.5, 0.002, 0.0254, 0.35),
			band(140, 2, 0.002, 0.037, 0.45, STRONG)
		]
	},
	select: {
		masterGain: 0.306,
		layers: [band(2800, 2.2, 0.001, 0.00749, 0.16, NORMAL), clickTone(415, 0.0194, 0.03), clickTone(208, 0.0313, 0.025, STRONG)]
	},
	toggle: {
		masterGain: 0.24,
		layers: [
			band(1830, 1.6, 0.001, 0.0156, 0.12),
			clickTone(330, 0.0339, 0.045),
			band(3150, 1.6, 0.001, 0.0124, 0.08, NORMAL),
			clickTone(165, 0.0375, 0.025, STRONG)
		]
	},
	open: {
		masterGain: 0.335,
		layers: [
			band(600, 1.4, 0.05, 0.0558, 0.168, { glideTo: 1500, glideTime: 0.1 }),
			tone(659.25, 0.05, 0.165, 0.015),
			tone(1318.51, 0.05, 0.0883, 0.005, NORMAL),
			low(250, 0.7, 0.04, 0.0779, 0.12, STRONG)
		]
	},
	close: {
		masterGain: 0.258,
		layers: [
			band(1400, 1.4, 0.02, 0.054, 0.216, { glideTo: 540, glideTime: 0.07 }),
			tone(261.63, 0.003, 0.104, 0.02),
			band(350, 2, 0.001, 0.0273, 0.2, NORMAL),
			band(165, 2, 0.001, 0.0345, 0.3, STRONG)
		]
	},
	success: {
		masterGain: 0.566,
		room: 2,
		layers: [
			softNoiseTick(1500, 0.04),
			...partialStack(523.25, 0.333, 0.022, doubleOctavePartials),
			...partialStack(783.99, 0.391, 0.02, doubleOctavePartials),
			...partialStack(1318.51, 0.335, 0.014, doubleOctavePartials),
			...partialStack(261.63, 0.469, 0.02, doubleOctavePartials, { from: 'strong' })
		]
	},
	error: {
		masterGain: 0.501,
		layers: [
			softNoiseTick(900, 0.05),
			...partialStack(293.66, 0.138, 0.04, doubleOctavePartials),
			...partialStack(698.46, 0.106, 0.018, doubleOctavePartials),
			band(250, 1.5, 0.001, 0.0273, 0.2, STRONG)
		]
	},
	navigate: {
		masterGain: 0.322,
		layers: [
			band(400, 1.2, 0.12, 0.111, 0.18, { glideTo: 1100, glideTime: 0.21 }),
			low(540, 0.7, 0.09, 0.109, 0.045, NORMAL),
			low(230, 0.7, 0.1, 0.144, 0.1, STRONG)
		]
	},
	warning: {
		masterGain: 0.437,
		layers: [
			softNoiseTick(1200, 0.04),
			...partialStack(440, 0.163, 0.038, doubleOctavePartials),
			...partialStack(659.25, 0.145, 0.03, doubleOctavePartials),
			...partialStack(220, 0.261, 0.02, doubleOctavePartials, { from: 'strong' })
		]
	},
	loading: {
		masterGain: 0.106,
		layers: [
			tone(196, 0.35, 0.969, 0.03),
			tone(392, 0.35, 0.9, 0.01),
			low(500, 0.7, 0.35, 0.844, 0.006, NORMAL),
			tone(98, 0.35, 1.04, 0.02, STRONG)
		]
	},
	ready: {
		masterGain: 0.467,
		room: 2,
		layers: [
			softNoiseTick(1500, 0.02),
			...partialStack(392, 0.497, 0.026, bellPartials),
			tone(393.2, 0.003, 0.462, 0.012),
			...partialStack(196, 0.612, 0.016, bellPartials, { from: 'strong' })
		]
	},
	attention: {
		masterGain: 0.551,
		layers: [
			softNoiseTick(2500, 0.02),
			...partialStack(880, 0.599, 0.018, bellPartials),
			tone(882, 0.003, 0.57, 0.01),
			...partialStack(1318.51, 0.559, 0.014, bellPartials),
			...partialStack(440, 0.649, 0.012, bellPartials, { from: 'strong' })
		]
	},
	count: {
		masterGain: 0.336,
		vary: { pitch: 0.02, level: 0.12 },
		layers: stretched([
			band(700, 1.2, 0.15, 0.611, 0.05, { glideTo: 1400, glideTime: 0.6 }),
			tone(1046.5, 0.15, 0.721, 0.012),
			band(2000, 2, 0.15, 0.652, 0.02, { glideTo: 3200, glideTime: 0.6, from: 'normal' }),
			tone(261.63, 0.15, 0.758, 0.015, STRONG)
		])
	}
};

// Mechanical switches: band-pass noise clicks, bell chords for the notices.
const mechTheme: SoundTheme = {
	tap: {
		masterGain: 0.964,
		vary: { pitch: 0.02, level: 0.1 },
		layers: [
			band(2650, 1.5, 0.001, 0.00413, 0.08),
			clickTone(455, 0.0156, 0.02),
			band(4600, 2, 0.001, 0.00222, 0.05, NORMAL),
			band(215, 2, 0.001, 0.0216, 0.3, STRONG)
		]
	},
	type: {
		masterGain: 0.484,
		vary: { pitch: 0.05, level: 0.15 },
		layers: [
			band(3400, 1.2, 0.001, 0.0042, 0.1),
			band(1200, 3, 0.001, 0.011, 0.2, NORMAL),
			band(260, 2.2, 0.002, 0.022, 0.35),
			band(120, 2, 0.002, 0.03, 0.4, STRONG)
		]
	},
	select: {
		masterGain: 0.295,
		layers: [
			band(3000, 2.5, 0.001, 0.0055, 0.14),
			band(1800, 3, 0.001, 0.008, 0.1, NORMAL),
			band(240, 2, 0.001, 0.018, 0.25, STRONG)
		]
	},
	toggle: {
		masterGain: 0.293,
		layers: [
			band(2200, 2, 0.001, 0.006, 0.14),
			band(2900, 2, 0.001, 0.005, 0.1, { offset: 0.035 }),
			band(700, 2.5, 0.001, 0.012, 0.12, NORMAL),
			band(190, 2, 0.001, 0.024, 0.28, STRONG)
		]
	},
	open: {
		masterGain: 0.869,
		layers: [
			band(900, 1.6, 0.004, 0.04, 0.09, { glideTo: 2400, glideTime: 0.06 }),
			band(3600, 2, 0.001, 0.004, 0.05, { offset: 0.05 }),
			band(400, 2, 0.001, 0.02, 0.12, NORMAL),
			band(200, 1.5, 0.002, 0.04, 0.2, STRONG)
		]
	},
	close: {
		masterGain: 0.96,
		layers: [
			band(2400, 1.6, 0.003, 0.035, 0.09, { glideTo: 900, glideTime: 0.05 }),
			band(3200, 2, 0.001, 0.003, 0.05),
			band(600, 2.5, 0.001, 0.012, 0.15, { offset: 0.03, from: 'normal' }),
			band(170, 2, 0.001, 0.026, 0.3, STRONG)
		]
	},
	success: {
		masterGain: 0.662,
		layers: [
			band(3000, 2, 0.001, 0.004, 0.05),
			...partialStack(659.25, 0.3, 0.018, bellPartials),
			...partialStack(987.77, 0.34, 0.014, bellPartials),
			...partialStack(329.63, 0.4, 0.014, bellPartials, { from: 'strong' })
		]
	},
	error: {
		masterGain: 0.59,
		layers: [
			band(1800, 2, 0.001, 0.005, 0.08),
			...partialStack(311.13, 0.15, 0.03, bellPartials),
			...partialStack(293.66, 0.14, 0.02, bellPartials, { from: 'normal' }),
			band(200, 2, 0.001, 0.025, 0.25, STRONG)
		]
	},
	navigate: {
		masterGain: 0.804,
		layers: [
			band(1600, 2, 0.001, 0.006, 0.12),
			band(2400, 2, 0.001, 0.005, 0.09, { offset: 0.04 }),
			band(700, 1.4, 0.01, 0.06, 0.05, { glideTo: 1400, glideTime: 0.08, from: 'normal' }),
			band(200, 2, 0.001, 0.03, 0.22, STRONG)
		]
	},
	warning: {
		masterGain: 0.484,
		layers: [
			band(2000, 2, 0.001, 0.005, 0.07),
			...partialStack(466.16, 0.16, 0.03, bellPartials),
			...partialStack(698.46, 0.15, 0.022, bellPartials),
			...partialStack(233.08, 0.24, 0.018, bellPartials, { from: 'strong' })
		]
	},
	loading: {
		masterGain: 0.223,
		layers: [
			band(1200, 4, 0.03, 0.3, 0.05),
			band(2400, 6, 0.03, 0.25, 0.02),
			band(600, 3, 0.04, 0.35, 0.04, NORMAL),
			band(180, 2, 0.05, 0.4, 0.08, STRONG)
		]
	},
	ready: {
		masterGain: 0.546,
		layers: [
			band(2600, 2, 0.001, 0.004, 0.04),
			...partialStack(523.25, 0.42, 0.024, bellPartials),
			...partialStack(783.99, 0.38, 0.014, bellPartials, { from: 'normal' }),
			...partialStack(261.63, 0.5, 0.014, bellPartials, { from: 'strong' })
		]
	},
	attention: {
		masterGain: 0.481,
		layers: [
			band(3400, 2, 0.001, 0.004, 0.04),
			...partialStack(987.77, 0.5, 0.016, bellPartials),
			...partialStack(1318.51, 0.45, 0.012, bellPartials),
			...partialStack(493.88, 0.55, 0.012, bellPartials, { from: 'strong' })
		]
	},
	count: {
		masterGain: 0.654,
		vary: { pitch: 0.03, level: 0.1 },
		layers: stretched([
			band(800, 2, 0.12, 0.6, 0.05, { glideTo: 1800, glideTime: 0.6 }),
			band(2600, 4, 0.12, 0.55, 0.02),
			band(300, 2, 0.12, 0.65, 0.06, NORMAL),
			band(150, 1.5, 0.12, 0.7, 0.08, STRONG)
		])
	}
};

// Soft bubbles: gliding sines over short noise ticks.
const bubbleTheme: SoundTheme = {
	tap: {
		masterGain: 0.411,
		vary: { pitch: 0.08, level: 0.1 },
		layers: [
			clickTone(300, 0.0216, 0.06),
			fifthRise(600, 0.0489, 0.014, { attack: 0.012 }),
			clickTone(600, 0.0165, 0.015, NORMAL),
			clickTone(150, 0.0389, 0.05, STRONG)
		]
	},
	type: {
		masterGain: 0.383,
		vary: { pitch: 0.1, level: 0.2 },
		layers: [noiseTick(3000, 0.06), clickTone(420, 0.018, 0.05), noiseTick(1200, 0.12, NORMAL), clickTone(210, 0.03, 0.04, STRONG)]
	},
	select: {
		masterGain: 0.214,
		vary: { pitch: 0.03, level: 0.1 },
		layers: [noiseTick(2400, 0.04), quickFifthRise(520, 0.04, 0.03), clickTone(780, 0.015, 0.012, NORMAL), clickTone(260, 0.03, 0.03, STRONG)]
	},
	toggle: {
		masterGain: 0.175,
		vary: { pitch: 0.04, level: 0.1 },
		layers: [
			noiseTick(2000, 0.05),
			glideTone(360, 540, 0.03, 0.05, 0.05),
			fifthRise(540, 0.045, 0.015, NORMAL),
			clickTone(180, 0.035, 0.04, STRONG)
		]
	},
	open: {
		masterGain: 0.221,
		vary: { pitch: 0.06, level: 0.1 },
		layers: [
			noiseTick(1800, 0.03),
			fifthRise(440, 0.09, 0.05),
			fifthRise(660, 0.08, 0.02, NORMAL),
			glideTone(220, 330, 0.06, 0.1, 0.03, STRONG)
		]
	},
	close: {
		masterGain: 0.357,
		vary: { pitch: 0.06, level: 0.1 },
		layers: [
			noiseTick(1600, 0.04),
			glideTone(660, 440, 0.04, 0.07, 0.05),
			clickTone(440, 0.03, 0.02, NORMAL),
			glideTone(330, 220, 0.05, 0.08, 0.03, STRONG)
		]
	},
	success: {
		masterGain: 0.52,
		room: 2,
		vary: LEVEL_ONLY,
		layers: [
			noiseTick(2200, 0.03),
			fifthRise(523.25, 0.25, 0.03),
			fifthRise(783.99, 0.3, 0.025, { offset: 0.08 }),
			quickFifthRise(1046.5, 0.22, 0.012, { offset: 0.16, from: 'normal' }),
			fifthRise(261.63, 0.35, 0.02, STRONG)
		]
	},
	error: {
		masterGain: 0.387,
		vary: LEVEL_ONLY,
		layers: [
			noiseTick(900, 0.05),
			glideTone(392, 330, 0.06, 0.16, 0.04),
			glideTone(330, 277.18, 0.06, 0.18, 0.03, { offset: 0.09 }),
			clickTone(165, 0.05, 0.04, STRONG)
		]
	},
	navigate: {
		masterGain: 0.554,
		vary: VARY,
		layers: [
			noiseTick(1400, 0.04),
			glideTone(330, 660, 0.12, 0.14, 0.05),
			glideTone(495, 990, 0.12, 0.12, 0.015, NORMAL),
			glideTone(165, 330, 0.12, 0.16, 0.03, STRONG)
		]
	},
	warning: {
		masterGain: 0.436,
		vary: LEVEL_ONLY,
		layers: [
			noiseTick(1200, 0.04),
			glideTone(587.33, 523.25, 0.05, 0.16, 0.04),
			glideTone(587.33, 523.25, 0.05, 0.16, 0.03, { offset: 0.14, from: 'normal' }),
			clickTone(220, 0.06, 0.04, STRONG)
		]
	},
	loading: {
		masterGain: 0.194,
		vary: LEVEL_ONLY,
		layers: [
			glideTone(196, 294, 0.6, 0.9, 0.03, { attack: 0.3 }),
			glideTone(392, 588, 0.6, 0.8, 0.01, { attack: 0.3 }),
			noiseTick(600, 0.008, { attack: 0.3, decay: 0.7, from: 'normal' }),
			glideTone(98, 147, 0.6, 1, 0.02, { attack: 0.3, from: 'strong' })
		]
	},
	ready: {
		masterGain: 0.532,
		room: 2,
		vary: LEVEL_ONLY,
		layers: [
			noiseTick(2000, 0.02),
			fifthRise(392, 0.4, 0.03),
			quickFifthRise(587.33, 0.35, 0.015, { offset: 0.07 }),
			fifthRise(196, 0.5, 0.02, STRONG)
		]
	},
	attention: {
		masterGain: 0.666,
		vary: LEVEL_ONLY,
		layers: [noiseTick(2600, 0.02), fifthRise(880, 0.4, 0.025), fifthRise(880, 0.4, 0.02, { offset: 0.15 }), fifthRise(440, 0.5, 0.015, STRONG)]
	},
	count: {
		masterGain: 0.267,
		vary: VARY,
		layers: stretched([
			glideTone(440, 880, 0.6, 0.7, 0.03, { attack: 0.15 }),
			noiseTick(2000, 0.02, { attack: 0.15, decay: 0.6 }),
			glideTone(660, 1320, 0.6, 0.65, 0.01, { attack: 0.15, from: 'normal' }),
			glideTone(220, 440, 0.6, 0.75, 0.02, { attack: 0.15, from: 'strong' })
		])
	}
};

// Piano-like presses: struck notes with band-pass ticks, thumps and sweeps; the controls
// that are pressed and let go answer the release too.
const WALK = [0, 4, 9];

const pressTheme: SoundTheme = {
	tap: {
		masterGain: 0.0431,
		walk: WALK,
		vary: LEVEL_ONLY,
		layers: [...bandTickPair(4000, 0.53), ...noteStack(65.41, 1.36, 0.12), noiseThump(200, 0.0472, 0.15, STRONG)],
		release: bandTickPair(4800, 0.28, NORMAL)
	},
	type: {
		masterGain: 0.297,
		vary: { pitch: 0.08, level: 0.15 },
		layers: [...bandTickPair(3600, 0.5), noiseThump(260, 0.02, 0.4), noiseThump(140, 0.03, 0.3, STRONG)],
		release: bandTickPair(4400, 0.25, NORMAL)
	},
	select: {
		masterGain: 0.442,
		vary: { pitch: 0.02, level: 0.1 },
		layers: [...bandTickPair(3800, 0.35), noiseThump(300, 0.015, 0.2, NORMAL), noiseThump(160, 0.025, 0.25, STRONG)],
		release: bandTickPair(4600, 0.2)
	},
	toggle: {
		masterGain: 0.0571,
		vary: LEVEL_ONLY,
		layers: [...bandTickPair(3400, 0.5), ...noteStack(98, 0.9, 0.1), noiseThump(220, 0.04, 0.12, STRONG)],
		release: bandTickPair(4200, 0.3, NORMAL)
	},
	open: {
		masterGain: 0.0857,
		walk: WALK,
		vary: LEVEL_ONLY,
		layers: [...bandTickPair(3200, 0.45), ...noteStack(130.81, 1.2, 0.1), noiseSweep(600, 1800, 0.09, 0.2, NORMAL)],
		release: bandTickPair(4400, 0.3, NORMAL)
	},
	close: {
		masterGain: 0.099,
		vary: LEVEL_ONLY,
		layers: [...bandTickPair(4000, 0.45), ...noteStack(110, 0.9, 0.1), noiseSweep(1800, 600, 0.07, 0.2, NORMAL), noiseThump(180, 0.05, 0.15, STRONG)]
	},
	success: {
		masterGain: 0.102,
		room: 2,
		layers: [
			...bandTickPair(4800, 0.3),
			...noteStack(261.63, 1.6, 0.08),
			...noteStack(392, 1.5, 0.06, { from: 'normal' }),
			...noteStack(130.81, 1.8, 0.06, { from: 'strong' })
		]
	},
	error: {
		masterGain: 0.0708,
		layers: [
			...bandTickPair(3200, 0.4),
			...noteStack(146.83, 1, 0.1),
			...noteStack(138.59, 1, 0.07, { from: 'normal' }),
			noiseThump(160, 0.06, 0.15, STRONG)
		]
	},
	navigate: {
		masterGain: 0.837,
		vary: LEVEL_ONLY,
		layers: [
			noiseSweep(500, 1500, 0.18, 0.12),
			...bandTickPair(4000, 0.25, { offset: 0.16 }),
			noiseSweep(300, 700, 0.2, 0.08, NORMAL),
			noiseThump(150, 0.08, 0.12, STRONG)
		]
	},
	warning: {
		masterGain: 0.0716,
		layers: [
			...bandTickPair(3600, 0.4),
			...noteStack(220, 1.1, 0.1),
			...noteStack(329.63, 1, 0.06, { from: 'normal' }),
			...noteStack(110, 1.3, 0.06, { from: 'strong' })
		]
	},
	loading: {
		masterGain: 0.0661,
		layers: [
			...noteStack(196, 2.2, 0.08),
			noiseSweep(400, 900, 0.9, 0.05, { attack: 0.3 }),
			...noteStack(392, 2, 0.04, { from: 'normal' }),
			...noteStack(98, 2.4, 0.05, { from: 'strong' })
		]
	},
	ready: {
		masterGain: 0.0983,
		room: 2,
		layers: [
			...bandTickPair(4400, 0.3),
			...noteStack(392, 1.8, 0.08),
			...noteStack(587.33, 1.6, 0.05, { from: 'normal' }),
			...noteStack(196, 2, 0.05, { from: 'strong' })
		]
	},
	attention: {
		masterGain: 0.125,
		layers: [
			...bandTickPair(4800, 0.35),
			...noteStack(880, 1.2, 0.07),
			...noteStack(659.25, 1.3, 0.06, { from: 'normal' }),
			...noteStack(440, 1.5, 0.05, { from: 'strong' })
		]
	},
	count: {
		masterGain: 0.362,
		vary: { pitch: 0.02, level: 0.1 },
		layers: stretched([
			noiseSweep(600, 1600, 0.6, 0.1),
			...bandTickPair(3600, 0.2, { offset: 0.3 }),
			noiseThump(250, 0.6, 0.08, { attack: 0.15, from: 'normal' }),
			noiseThump(120, 0.7, 0.1, { attack: 0.15, from: 'strong' })
		])
	}
};

export const soundThemes: Readonly<Record<ThemeName, SoundTheme>> = {
	default: defaultTheme,
	mech: mechTheme,
	bubble: bubbleTheme,
	press: pressTheme
};

const own = (object: object, key: string) => Object.prototype.hasOwnProperty.call(object, key);

/** The sound name for a name or an alias; null for anything else. */
export function resolveSoundName(value: unknown): SoundName | null {
	if (typeof value !== 'string') return null;
	if (own(defaultTheme, value)) return value as SoundName;
	return own(soundAliases, value) ? soundAliases[value] : null;
}

export function isSoundTheme(value: unknown): value is ThemeName {
	return typeof value === 'string' && own(soundThemes, value);
}
