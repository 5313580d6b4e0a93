// The sound engine: one small Web Audio graph per page, and the play pipeline with its gates
// (enabled, volume, first user activation, a suspended context), press and release phases,
// and the fade of a sound's previous voice. Nothing audio exists before the first audible play.
import { isSoundTheme, resolveSoundName, soundThemes, type SoundLayer, type SoundName } from './recipes';
import {
	nextWalkStep,
	normalizeEmphasis,
	parseCueShape,
	planLayers,
	shapeFactorsFor,
	type CuePhase,
	type CuePlay,
	type CueShape,
	type RandomSource
} from './shaping';

export interface SoundOptions {
	volume?: number;
	theme?: string;
	emphasis?: string;
	direction?: string;
	key?: string;
	input?: string;
	duration?: number;
}

export type PlayOptions = Pick<SoundOptions, 'volume' | 'theme' | 'emphasis'>;

const OUTPUT_GAIN = 5.8;
const ROOM_SEND = 0.08;
const ROOM_SECONDS = 0.25;
const IMPULSE_RATE = 48000;
const LAYER_TAIL = 0.05;
const QUIET = 0.0001;

export interface SoundGraph {
	context: BaseAudioContext;
	output: GainNode;
	roomInput: BiquadFilterNode;
	noise: AudioBuffer | null;
	/** Voice gain nodes not yet cleaned up. */
	live: Set<GainNode>;
}

/** The published 32-bit generator: numbers in [0, 1) from a seed. */
export function mulberry32(seed: number): RandomSource {
	let state = seed >>> 0;
	return () => {
		state = (state + 0x6d2b79f5) >>> 0;
		let t = state;
		t = Math.imul(t ^ (t >>> 15), t | 1);
		t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
		return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
	};
}

/** Linear up to 0.7, then bending so that ±1 lands on ±0.85. */
export function softClip(x: number): number {
	const magnitude = Math.abs(x);
	if (magnitude <= 0.7) return x;
	const t = magnitude - 0.7;
	return Math.sign(x) * (0.7 + t - (t * t) / 0.6);
}

/**
 * One channel of the room: noise falling 60 dB over 0.25 s after an 8 ms gap, made at 48 kHz
 * with unit energy, then spread onto the channel's own rate.
 */
export function fillRoomImpulse(channel: Float32Array, seed: number, sampleRate: number): void {
	const random = mulberry32(seed);
	const source = new Float64Array(Math.floor(ROOM_SECONDS * IMPULSE_RATE));
	const k = 3 * Math.LN10;
	let energy = 0;
	for (let o = 0; o < source.length; o++) {
		const p = o / IMPULSE_RATE;
		if (p < 0.008) continue;
		source[o] = (2 * random() - 1) * Math.exp((-k * p) / ROOM_SECONDS);
		energy += source[o] * source[o];
	}
	const scale = energy > 0 ? 1 / Math.sqrt(energy) : 0;
	channel.fill(0);
	for (let o = 0; o < source.length; o++) {
		const value = source[o] * scale;
		if (value === 0) continue;
		const q = (o / IMPULSE_RATE) * sampleRate;
		const y = Math.floor(q);
		const g = q - y;
		if (y < channel.length) channel[y] += value * (1 - g);
		if (y + 1 < channel.length) channel[y + 1] += value * g;
	}
}

/** A low-passed convolution back into the output; answers the room's input. */
export function createRoom(context: BaseAudioContext, output: AudioNode, made: AudioNode[] = []): BiquadFilterNode {
	const input = context.createBiquadFilter();
	made.push(input);
	input.type = 'lowpass';
	input.frequency.value = 3500;
	input.Q.value = -3;
	const convolver = context.createConvolver();
	made.push(convolver);
	convolver.normalize = false;
	const length = Math.max(1, Math.floor(ROOM_SECONDS * context.sampleRate));
	const impulse = context.createBuffer(2, length, context.sampleRate);
	fillRoomImpulse(impulse.getChannelData(0), 3110, context.sampleRate);
	fillRoomImpulse(impulse.getChannelData(1), 5639, context.sampleRate);
	convolver.buffer = impulse;
	input.connect(convolver);
	convolver.connect(output);
	return input;
}

/** Output gain → 40 Hz high-pass → soft clip → speakers, with the room feeding the output. */
export function createSoundGraph(context: BaseAudioContext): SoundGraph {
	const made: AudioNode[] = [];
	try {
		const output = context.createGain();
		made.push(output);
		output.gain.value = OUTPUT_GAIN;
		const highPass = context.createBiquadFilter();
		made.push(highPass);
		highPass.type = 'highpass';
		highPass.frequency.value = 40;
		highPass.Q.value = -3;
		const shaper = context.createWaveShaper();
		made.push(shaper);
		const curve = new Float32Array(1025);
		for (let r = 0; r < curve.length; r++) curve[r] = softClip((2 * r) / 1024 - 1);
		shaper.curve = curve;
		output.connect(highPass);
		highPass.connect(shaper);
		shaper.connect(context.destination);
		const roomInput = createRoom(context, output, made);
		return { context, output, roomInput, noise: null, live: new Set() };
	} catch (error) {
		disconnectAll(made);
		throw error;
	}
}

/** The graph's shared two seconds of noise, made at its first need. */
export function getNoiseBuffer(graph: SoundGraph): AudioBuffer {
	if (graph.noise) return graph.noise;
	const { context } = graph;
	const buffer = context.createBuffer(1, Math.max(1, Math.floor(2 * context.sampleRate)), context.sampleRate);
	const data = buffer.getChannelData(0);
	const random = mulberry32(1);
	for (let i = 0; i < data.length; i++) data[i] = 2 * random() - 1;
	graph.noise = buffer;
	return buffer;
}

function disconnectAll(nodes: Iterable<AudioNode>): void {
	for (const node of nodes) {
		try {
			node.disconnect();
		} catch {
			// Already gone.
		}
	}
}

/** The start frequency at `start`, then an exponential glide when the layer has one. */
export function scheduleFrequency(param: AudioParam, start: number, layer: SoundLayer): void {
	param.setValueAtTime(layer.kind === 'tone' ? layer.frequency : layer.filterFrequency, start);
	if (layer.glideTo !== undefined) param.exponentialRampToValueAtTime(layer.glideTo, start + (layer.glideTime ?? layer.attack + layer.decay));
}

/** A linear rise to the peak, then a fall of 60 dB over the decay. */
export function applyEnvelope(param: AudioParam, start: number, layer: SoundLayer): void {
	param.setValueAtTime(0, start);
	param.linearRampToValueAtTime(layer.peak, start + layer.attack);
	param.setTargetAtTime(0, start + layer.attack, layer.decay / (3 * Math.LN10));
}

const layerEnd = (layer: SoundLayer) => (layer.offset ?? 0) + layer.attack + layer.decay + LAYER_TAIL;

export interface Voice {
	gain: GainNode;
	send: GainNode;
	/** Every node of the voice, for its clean-up. */
	nodes: AudioNode[];
}

/** A voice's gain (recipe gain × volume) on the output, with its send into the room. */
export function createVoice(graph: SoundGraph, masterGain: number, room: number | undefined, volume: number): Voice {
	const { context } = graph;
	const nodes: AudioNode[] = [];
	try {
		const gain = context.createGain();
		nodes.push(gain);
		const send = context.createGain();
		nodes.push(send);
		gain.gain.value = masterGain * volume;
		send.gain.value = ROOM_SEND * (room ?? 1);
		gain.connect(graph.output);
		gain.connect(send);
		send.connect(graph.roomInput);
		graph.live.add(gain);
		return { gain, send, nodes };
	} catch (error) {
		disconnectAll(nodes);
		throw error;
	}
}

export function playToneLayer(graph: SoundGraph, voice: Voice, layer: SoundLayer & { kind: 'tone' }, start: number): void {
	const { context } = graph;
	const oscillator = context.createOscillator();
	voice.nodes.push(oscillator);
	const envelope = context.createGain();
	voice.nodes.push(envelope);
	oscillator.type = layer.waveform;
	if (layer.detune) oscillator.detune.value = layer.detune;
	scheduleFrequency(oscillator.frequency, start, layer);
	applyEnvelope(envelope.gain, start, layer);
	oscillator.connect(envelope);
	envelope.connect(voice.gain);
	oscillator.start(start);
	oscillator.stop(start + layer.attack + layer.decay + LAYER_TAIL);
}

export function playNoiseLayer(graph: SoundGraph, voice: Voice, layer: SoundLayer & { kind: 'noise' }, start: number, random: RandomSource): void {
	const { context } = graph;
	const source = context.createBufferSource();
	voice.nodes.push(source);
	const filter = context.createBiquadFilter();
	voice.nodes.push(filter);
	const envelope = context.createGain();
	voice.nodes.push(envelope);
	source.buffer = getNoiseBuffer(graph);
	source.loop = true;
	filter.type = layer.filterType;
	scheduleFrequency(filter.frequency, start, layer);
	if (layer.filterQ !== undefined) filter.Q.value = layer.filterQ;
	applyEnvelope(envelope.gain, start, layer);
	source.connect(filter);
	filter.connect(envelope);
	envelope.connect(voice.gain);
	source.start(start, random() * Math.min(2, source.buffer.duration));
	source.stop(start + layer.attack + layer.decay + LAYER_TAIL);
}

/** Schedules every layer from `now` on; answers the seconds after `now` until the last one ends. */
export function playLayers(graph: SoundGraph, voice: Voice, layers: readonly SoundLayer[], now: number, random: RandomSource): number {
	let end = 0;
	for (const layer of layers) {
		const start = now + (layer.offset ?? 0);
		if (layer.kind === 'tone') playToneLayer(graph, voice, layer, start);
		else playNoiseLayer(graph, voice, layer, start, random);
		end = Math.max(end, layerEnd(layer));
	}
	return end;
}

/** Silences every live voice within 15 ms; their clean-up timers still disconnect them. */
export function fadeOutAll(graph: SoundGraph): void {
	const now = graph.context.currentTime;
	for (const gain of graph.live) {
		try {
			gain.gain.cancelScheduledValues(now);
			gain.gain.setValueAtTime(gain.gain.value, now);
			gain.gain.linearRampToValueAtTime(0, now + 0.015);
		} catch {
			gain.disconnect();
		}
	}
	graph.live.clear();
}

type AudioContextClass = new () => AudioContext;

export interface SoundEngineHost {
	/** A new context, or null where the page has no Web Audio. May throw. */
	createContext(): AudioContext | null;
	/** True while the page reports that it has never had user activation. */
	beforeUserActivation(): boolean;
	now(): number;
	random: RandomSource;
}

export const browserHost: SoundEngineHost = {
	createContext() {
		const scope = globalThis as unknown as { AudioContext?: AudioContextClass; webkitAudioContext?: AudioContextClass };
		const Context = scope.AudioContext ?? scope.webkitAudioContext;
		return Context ? new Context() : null;
	},
	beforeUserActivation() {
		const activation = (globalThis.navigator as Navigator | undefined)?.userActivation;
		return activation ? activation.hasBeenActive === false : false;
	},
	now: () => performance.now(),
	random: Math.random
};

export interface SoundEngine {
	playSound(name?: string, options?: SoundOptions): void;
	playSoundPhase(name: unknown, options?: PlayOptions, shape?: CueShape, phase?: CuePhase, key?: string): void;
	setSoundEnabled(enabled: boolean): void;
	setSoundVolume(volume: number): void;
	/** Sizes of the engine's collections, for tests and benchmarks. */
	inspect(): { live: number; voices: number; held: number };
}

interface RegisteredVoice {
	voice: Voice;
	fade: number;
}

export function createSoundEngine(overrides: Partial<SoundEngineHost> = {}): SoundEngine {
	const host: SoundEngineHost = { ...browserHost, ...overrides };
	let enabled = true;
	let masterVolume = 1;
	const defaultTheme = 'default';
	let context: AudioContext | null = null;
	let graph: SoundGraph | null = null;
	const voices = new Map<SoundName, RegisteredVoice>();
	const held = new Map<string, CuePlay>();
	const lastPlays = new Map<SoundName, number>();
	const steps = new Map<SoundName, number>();

	function sinceLastPlay(name: SoundName): number {
		const now = host.now();
		const last = lastPlays.get(name);
		lastPlays.set(name, now);
		return last === undefined ? Infinity : now - last;
	}

	function getAudioContext(): AudioContext | null {
		if (context) return context;
		try {
			context = host.createContext();
		} catch {
			context = null;
		}
		return context;
	}

	function cleanUp(name: SoundName, voice: Voice): void {
		if (voices.get(name)?.voice === voice) voices.delete(name);
		graph?.live.delete(voice.gain);
		disconnectAll(voice.nodes);
	}

	function playRecipe(audio: AudioContext, name: SoundName, play: CuePlay, phase: CuePhase): void {
		let voice: Voice | null = null;
		try {
			const layers = planLayers(play, phase, host.random);
			if (layers.length === 0) return;
			const now = audio.currentTime;
			graph ??= createSoundGraph(audio);
			voice = createVoice(graph, play.recipe.masterGain, play.recipe.room, play.volume);
			if (phase !== 'release') {
				const previous = voices.get(name);
				if (previous) {
					const gain = previous.voice.gain.gain;
					gain.setValueAtTime(gain.value, now);
					gain.exponentialRampToValueAtTime(QUIET, now + previous.fade);
				}
				voices.set(name, { voice, fade: play.recipe.layers.some((layer) => layer.note) ? 0.4 : 0.08 });
			}
			const end = playLayers(graph, voice, layers, now, host.random);
			const done = voice;
			setTimeout(() => cleanUp(name, done), (end + LAYER_TAIL) * 1000);
		} catch {
			// A node or automation the browser refuses drops this play, leaving nothing behind.
			if (voice) cleanUp(name, voice);
		}
	}

	function playSoundPhase(name: unknown, options: PlayOptions = {}, shape: CueShape = {}, phase: CuePhase = 'both', key?: string): void {
		const sound = resolveSoundName(name);
		if (!enabled || !sound || host.beforeUserActivation()) return;
		const pair = key === undefined ? sound : `${sound}:${key}`;
		let play: CuePlay;
		if (phase === 'release') {
			const pressed = held.get(pair);
			held.delete(pair);
			if (!pressed) return;
			play = pressed;
		} else {
			held.delete(pair);
			const own = typeof options.volume === 'number' && Number.isFinite(options.volume) ? Math.min(1, Math.max(0, options.volume)) : 1;
			const volume = masterVolume * own;
			if (volume === 0) return;
			const recipe = soundThemes[isSoundTheme(options.theme) ? options.theme : defaultTheme][sound];
			const emphasis = normalizeEmphasis(options.emphasis);
			const interval = sinceLastPlay(sound);
			play = {
				recipe,
				volume,
				emphasis,
				factors: shapeFactorsFor(sound, shape, emphasis, interval),
				step: nextWalkStep(sound, recipe, interval, steps)
			};
			if (phase === 'press') held.set(pair, play);
		}
		const audio = getAudioContext();
		if (!audio) return;
		if (audio.state === 'running') {
			playRecipe(audio, sound, play, phase);
			return;
		}
		try {
			audio.resume().then(
				() => {
					if (enabled && audio.state === 'running') playRecipe(audio, sound, play, phase);
				},
				() => {}
			);
		} catch {
			// Silent; the next play asks again.
		}
	}

	return {
		playSound(name = 'tap', options = {}) {
			const { volume, theme, emphasis } = options ?? {};
			playSoundPhase(name, { volume, theme, emphasis }, parseCueShape(options), 'both');
		},
		playSoundPhase,
		setSoundEnabled(value) {
			if (typeof value !== 'boolean') return;
			enabled = value;
			if (value) return;
			held.clear();
			voices.clear();
			if (graph) fadeOutAll(graph);
		},
		setSoundVolume(volume) {
			if (typeof volume === 'number' && Number.isFinite(volume)) masterVolume = Math.min(1, Math.max(0, volume));
		},
		inspect: () => ({ live: graph?.live.size ?? 0, voices: voices.size, held: held.size })
	};
}
