import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createSoundEngine, fillRoomImpulse, mulberry32, softClip, type SoundEngineHost } from './engine';
import { soundNames } from './recipes';
import { FakeContext, type FakeNode, type FakeParam } from './testing/fake-audio';

const gainOf = (node: FakeNode) => node.gain as FakeParam;

function setup({ active = true, host = {} as Partial<SoundEngineHost> } = {}) {
	const context = new FakeContext();
	let now = 10_000;
	let activated = active;
	let made = 0;
	const engine = createSoundEngine({
		createContext: () => {
			made += 1;
			return context as unknown as AudioContext;
		},
		beforeUserActivation: () => !activated,
		now: () => now,
		random: () => 0.5,
		...host
	});
	return {
		engine,
		context,
		made: () => made,
		activate: () => (activated = true),
		/** Moves the page clock, the audio clock and the timers together. */
		advance(ms: number) {
			now += ms;
			context.currentTime += ms / 1000;
			vi.advanceTimersByTime(ms);
		}
	};
}

beforeEach(() => {
	vi.useFakeTimers();
});
afterEach(() => {
	vi.useRealTimers();
});

describe('the audio graph', () => {
	it('is built at the first audible play: output, high-pass, soft clip, and the room back into the output', () => {
		const { engine, context } = setup();
		engine.setSoundVolume(0);
		engine.playSound('tap');
		expect(context.nodes).toHaveLength(1); // the destination only
		engine.setSoundVolume(1);
		engine.playSound('tap');
		const output = context.output()!;
		const [highPass] = [...output.outputs].filter((node) => node.kind === 'biquad');
		expect([highPass.type, (highPass.frequency as FakeParam).value, (highPass.Q as FakeParam).value]).toEqual(['highpass', 40, -3]);
		const [shaper] = [...highPass.outputs];
		expect(shaper.kind).toBe('shaper');
		expect([...shaper.outputs]).toEqual([context.destination]);
		const curve = shaper.curve as Float32Array;
		expect([curve.length, curve[0], curve[512], curve[1024]]).toEqual([1025, expect.closeTo(-0.85, 6), 0, expect.closeTo(0.85, 6)]);
		const room = context.nodes.find((node) => node.kind === 'biquad' && node.type === 'lowpass')!;
		expect([(room.frequency as FakeParam).value, (room.Q as FakeParam).value]).toEqual([3500, -3]);
		const [convolver] = [...room.outputs];
		expect([convolver.kind, convolver.normalize, [...convolver.outputs][0]]).toEqual(['convolver', false, output]);
		const impulse = convolver.buffer as { channels: Float32Array[] };
		expect(impulse.channels.map((channel) => channel.length)).toEqual([12000, 12000]);
	});

	it('gives each voice its gain and a room send, and shares one noise buffer', () => {
		const { engine, context, advance } = setup();
		engine.playSound('success', { volume: 0.5 });
		const [voice] = context.voices();
		expect(gainOf(voice).value).toBeCloseTo(0.566 * 0.5, 12);
		const send = [...voice.outputs].find((node) => node !== context.output())!;
		expect(gainOf(send).value).toBeCloseTo(0.16, 12); // room 2
		advance(100);
		engine.playSound('tap', { emphasis: 'strong' });
		const noiseBuffers = new Set(context.nodes.filter((node) => node.kind === 'source').map((node) => node.buffer));
		expect(noiseBuffers.size).toBe(1);
		const [buffer] = noiseBuffers as Set<{ channels: Float32Array[] }>;
		expect(buffer.channels.map((channel) => channel.length)).toEqual([96000]);
	});

	it('schedules a tone and a noise layer as the layer says', () => {
		const { engine, context } = setup();
		context.currentTime = 2;
		engine.playSound('select'); // normal: the band-pass tick and clickTone(415)
		const oscillator = context.nodes.find((node) => node.kind === 'oscillator')!;
		expect(oscillator.type).toBe('sine');
		expect((oscillator.frequency as FakeParam).calls).toEqual([
			['set', expect.closeTo(664, 9), 2],
			['exponential', expect.closeTo(415, 9), 2.018]
		]);
		const toneEnvelope = [...oscillator.outputs][0];
		expect(gainOf(toneEnvelope).calls).toEqual([
			['set', 0, 2],
			['linear', 0.03, 2.001],
			['target', 0, 2.001],
			['constant', expect.closeTo(0.0194 / (3 * Math.LN10), 12), 2.001]
		]);
		expect([oscillator.started, oscillator.stopped]).toEqual([[[2, undefined]], [expect.closeTo(2 + 0.001 + 0.0194 + 0.05, 12)]]);

		const source = context.nodes.find((node) => node.kind === 'source')!;
		const filter = [...source.outputs][0];
		expect([source.loop, filter.type, (filter.Q as FakeParam).value, (filter.frequency as FakeParam).calls]).toEqual([
			true,
			'bandpass',
			2.2,
			[['set', 2800, 2]]
		]);
		expect(source.started).toEqual([[2, 1]]); // random 0.5 of the first two seconds
		expect([...[...filter.outputs][0].outputs]).toEqual(context.voices());
	});

	it('starts release layers 0.09 s after the main ones in a single play', () => {
		const { engine, context } = setup();
		engine.playSound('tap', { theme: 'press' });
		const starts = context.nodes.filter((node) => node.kind === 'source').map((node) => node.started[0][0]);
		expect(starts).toEqual([0, 0, 0.09, 0.09]);
	});

	it('disconnects a voice after its last layer ends and 0.05 s more', () => {
		const { engine, context, advance } = setup();
		engine.playSound('tap', { emphasis: 'subtle' }); // longest: 0.001 + 0.18 × 0.85 + 0.05
		const [voice] = context.voices();
		advance(250);
		expect(voice.outputs.size).toBeGreaterThan(0);
		advance(10);
		expect(voice.outputs.size).toBe(0);
		expect(context.connected()).toHaveLength(5); // the graph alone
		expect(engine.inspect()).toEqual({ live: 0, voices: 0, held: 0 });
	});
});

describe('volume and enabling', () => {
	it.each([
		{ volumes: [0.5], gain: 0.195 },
		{ volumes: [0.5, 2], gain: 0.39 },
		{ volumes: [0.5, NaN], gain: 0.195 },
		{ volumes: [0.5, Infinity], gain: 0.195 },
		{ volumes: [0.5, '1'], gain: 0.195 },
		{ volumes: [-1], gain: null },
		{ volumes: [0.5, 0], gain: null }
	])('master volumes $volumes give a tap gain of $gain', ({ volumes, gain }) => {
		const { engine, context, made } = setup();
		for (const volume of volumes) engine.setSoundVolume(volume as number);
		engine.playSound('tap');
		if (gain === null) {
			expect(made()).toBe(0);
			expect(context.nodes).toHaveLength(1);
		} else {
			expect(context.voices().map((voice) => gainOf(voice).value)).toEqual([expect.closeTo(gain, 12)]);
		}
	});

	it.each([
		{ volume: 0.5, gain: 0.195 },
		{ volume: 3, gain: 0.39 },
		{ volume: -2, gain: null },
		{ volume: NaN, gain: 0.39 },
		{ volume: '0.5', gain: 0.39 }
	])('a play volume of $volume gives a tap gain of $gain', ({ volume, gain }) => {
		const { engine, context, made } = setup();
		engine.playSound('tap', { volume: volume as number });
		if (gain === null) expect(made()).toBe(0);
		else expect(gainOf(context.voices()[0]).value).toBeCloseTo(gain, 12);
	});

	it('ignores a non-boolean enable; disabling fades every live voice out in 15 ms and silences later plays', () => {
		const { engine, context, advance } = setup();
		engine.setSoundEnabled('false' as never);
		engine.playSound('tap');
		engine.playSound('open');
		advance(10);
		engine.setSoundEnabled(false);
		for (const voice of context.voices()) {
			expect(gainOf(voice).calls.slice(-3)).toEqual([
				['cancel', 0, 0.01],
				['set', gainOf(voice).value, 0.01],
				['linear', 0, expect.closeTo(0.025, 12)]
			]);
		}
		expect(engine.inspect()).toEqual({ live: 0, voices: 0, held: 0 });
		engine.playSound('tap');
		expect(context.voices()).toHaveLength(2);
		engine.setSoundEnabled(true);
		engine.playSound('tap');
		expect(context.voices()).toHaveLength(3);
	});

	it('plays nothing on a release after its press was cancelled by disabling, nor on a lone release', () => {
		const { engine, context, made } = setup();
		engine.playSoundPhase('tap', {}, {}, 'release');
		expect(made()).toBe(0);
		engine.playSoundPhase('tap', { theme: 'press' }, {}, 'press');
		expect(context.voices()).toHaveLength(1);
		engine.setSoundEnabled(false);
		engine.setSoundEnabled(true);
		engine.playSoundPhase('tap', { theme: 'press' }, {}, 'release');
		expect(context.voices()).toHaveLength(1);
	});

	it('pairs a release with the press of the same key and plays it with the press recipe', () => {
		const { engine, context } = setup();
		engine.playSoundPhase('type', { theme: 'press', emphasis: 'strong' }, { key: 'space' }, 'press', 'Space');
		engine.playSoundPhase('type', {}, {}, 'release', 'KeyA');
		expect(context.voices()).toHaveLength(1);
		engine.playSoundPhase('type', {}, {}, 'release', 'Space');
		const voices = context.voices();
		expect(voices.map((voice) => gainOf(voice).value)).toEqual([0.297, 0.297]);
		// The release layers of the press recipe at strong emphasis, at once.
		const releaseSources = context.nodes.filter((node) => node.kind === 'source').slice(-2);
		expect(releaseSources.map((node) => node.started[0][0])).toEqual([0, 0]);
		engine.playSoundPhase('type', {}, {}, 'release', 'Space');
		expect(context.voices()).toHaveLength(2);
	});
});

describe('voices of the same sound', () => {
	it.each([
		{ theme: 'default', fade: 0.08 },
		{ theme: 'press', fade: 0.4 }
	])('a $theme tap 50 ms after another fades the first over $fade s', ({ theme, fade }) => {
		const { engine, context, advance } = setup();
		engine.playSound('tap', { theme });
		advance(50);
		engine.playSound('tap', { theme });
		const [first, second] = context.voices();
		expect(gainOf(first).calls).toEqual([
			['set', gainOf(first).value, 0.05],
			['exponential', 0.0001, expect.closeTo(0.05 + fade, 12)]
		]);
		expect(gainOf(second).calls).toEqual([]);
	});

	it('other sounds and releases fade nothing', () => {
		const { engine, context, advance } = setup();
		engine.playSoundPhase('tap', { theme: 'press' }, {}, 'press');
		advance(30);
		engine.playSound('select');
		engine.playSoundPhase('tap', { theme: 'press' }, {}, 'release');
		expect(context.voices().map((voice) => gainOf(voice).calls)).toEqual([[], [], []]);
	});

	it("a voice's clean-up spares a newer voice of the same sound", () => {
		const { engine, context, advance } = setup();
		engine.playSound('tap', { emphasis: 'subtle' }); // cleaned up after 0.254 s
		advance(200);
		engine.playSound('tap', { emphasis: 'subtle' });
		advance(100); // the first is gone now
		engine.playSound('tap', { emphasis: 'subtle' });
		const [, second] = context.voices();
		expect(gainOf(second).calls.at(-1)).toEqual(['exponential', 0.0001, expect.closeTo(0.3 + 0.08, 12)]);
		advance(1000);
		engine.playSound('tap');
		expect(gainOf(context.voices().at(-2)!).calls).toEqual([]);
	});
});

describe('gates', () => {
	it('plays nothing before the first user activation, and holds no press meanwhile', () => {
		const { engine, made, activate, context } = setup({ active: false });
		engine.playSoundPhase('tap', { theme: 'press' }, {}, 'press');
		engine.playSound('success');
		expect(made()).toBe(0);
		activate();
		engine.playSoundPhase('tap', { theme: 'press' }, {}, 'release');
		expect(made()).toBe(0);
		engine.playSound('chime');
		expect(context.voices().map((voice) => gainOf(voice).value)).toEqual([0.566]);
	});

	it.each(['pulse', 'chime'])('plays the alias %s', (alias) => {
		const { engine, context } = setup();
		engine.playSound(alias);
		expect(context.voices()).toHaveLength(1);
	});

	it.each([['thud'], ['constructor'], [5], [null]])('plays nothing for the name %j', (name) => {
		const { engine, made } = setup();
		engine.playSound(name as never);
		engine.playSoundPhase(name, {}, {}, 'press');
		expect(made()).toBe(0);
	});

	it('is silent without Web Audio, or when the context cannot be made, and asks again next time', () => {
		let attempts = 0;
		const none = setup({ host: { createContext: () => null } });
		expect(() => none.engine.playSound('tap')).not.toThrow();
		const failing = setup({
			host: {
				createContext: () => {
					attempts += 1;
					throw new DOMException('no audio', 'NotSupportedError');
				}
			}
		});
		expect(() => failing.engine.playSound('tap')).not.toThrow();
		failing.engine.playSound('tap');
		expect(attempts).toBe(2);
	});

	it('resumes a suspended context and plays once it runs', async () => {
		const { engine, context } = setup();
		context.state = 'suspended';
		engine.playSound('tap');
		expect(context.voices()).toHaveLength(0);
		await vi.runAllTimersAsync();
		expect(context.resumes).toBe(1);
		expect(context.voices()).toHaveLength(1);
	});

	it('stays silent when disabled while the context resumes', async () => {
		const { engine, context } = setup();
		context.state = 'suspended';
		engine.playSound('tap');
		engine.setSoundEnabled(false);
		await Promise.resolve();
		await Promise.resolve();
		expect(context.state).toBe('running');
		expect(context.voices()).toHaveLength(0);
	});

	// An unhandled rejection would fail the run.
	it.each(['reject', 'throw', 'pending'] as const)('stays silent when the resume does %s, and tries again on the next play', async (outcome) => {
		const { engine, context } = setup();
		context.state = 'suspended';
		context.resumeOutcome = outcome;
		expect(() => engine.playSound('tap')).not.toThrow();
		await vi.runAllTimersAsync();
		engine.playSound('tap');
		await vi.runAllTimersAsync();
		expect(context.resumes).toBe(2);
		expect(context.voices()).toHaveLength(0);
		context.resumeOutcome = 'resolve';
		engine.playSound('tap');
		await vi.runAllTimersAsync();
		expect(context.voices()).toHaveLength(1);
	});

	it.each(['convolver', 'buffer', 'oscillator', 'connect'])('drops a play whose %s the browser refuses, leaving nothing connected', (refused) => {
		const { engine, context } = setup();
		context.refuse.add(refused);
		expect(() => engine.playSound('tap', { emphasis: 'strong' })).not.toThrow();
		expect(context.voices({ live: true })).toHaveLength(0);
		expect(engine.inspect()).toEqual({ live: 0, voices: 0, held: 0 });
		const graphNodes = context.connected().length;
		expect([0, 5]).toContain(graphNodes);
		context.refuse.clear();
		engine.playSound('tap');
		expect(context.voices({ live: true })).toHaveLength(1);
		expect(context.connected().length).toBeGreaterThan(5);
	});
});

describe('a long session', () => {
	it('keeps its collections bounded and disconnects every voice over 10,000 plays', () => {
		const { engine, context, advance } = setup();
		const random = mulberry32(7);
		const phases = ['both', 'press', 'release'] as const;
		for (let i = 0; i < 10_000; i++) {
			const name = soundNames[Math.floor(random() * soundNames.length)];
			const phase = phases[Math.floor(random() * 3)];
			const key = random() < 0.5 ? `Key${String.fromCharCode(65 + Math.floor(random() * 26))}` : undefined;
			const theme = ['default', 'press', 'mech', 'bubble'][i % 4];
			engine.playSoundPhase(name, { theme, emphasis: 'strong' }, { duration: 2000 }, phase, key);
			if (i % 1000 === 0) engine.setSoundEnabled(i % 2000 === 0);
			advance(Math.floor(random() * 60));
			const sizes = engine.inspect();
			expect(sizes.voices).toBeLessThanOrEqual(soundNames.length);
			expect(sizes.held).toBeLessThanOrEqual(soundNames.length * 27);
		}
		advance(10_000);
		expect(engine.inspect()).toMatchObject({ live: 0, voices: 0 });
		expect(context.voices({ live: true })).toHaveLength(0);
		expect(context.connected()).toHaveLength(5);
	});
});

describe('room and clipping', () => {
	it('writes a unit-energy impulse after an 8 ms gap, different per channel', () => {
		const left = new Float32Array(12000);
		const right = new Float32Array(12000);
		fillRoomImpulse(left, 3110, 48000);
		fillRoomImpulse(right, 5639, 48000);
		expect(left.slice(0, 384).every((value) => value === 0)).toBe(true);
		expect(left[384]).not.toBe(0);
		const energy = left.reduce((sum, value) => sum + value * value, 0);
		expect(energy).toBeCloseTo(1, 5);
		expect(right.some((value, i) => value !== left[i])).toBe(true);
		// The level falls by about 60 dB over the quarter second.
		const rms = (from: number, to: number) => Math.sqrt(left.slice(from, to).reduce((sum, v) => sum + v * v, 0) / (to - from));
		expect(20 * Math.log10(rms(11000, 12000) / rms(400, 1400))).toBeCloseTo(-60 * (10600 / 12000), -1);
	});

	it('spreads the impulse onto a 44.1 kHz channel of 11,025 samples', () => {
		const { engine, context } = setup();
		context.sampleRate = 44100;
		engine.playSound('tap');
		const convolver = context.nodes.find((node) => node.kind === 'convolver')!;
		const [left] = (convolver.buffer as { channels: Float32Array[] }).channels;
		expect(left.length).toBe(11025);
		expect(left.slice(0, 352).every((value) => value === 0)).toBe(true);
		const energy = left.reduce((sum, value) => sum + value * value, 0);
		expect(energy).toBeGreaterThan(0.5);
		expect(energy).toBeLessThan(1);
	});

	it.each([
		[1, 0.85],
		[-1, -0.85],
		[0.7, 0.7],
		[-0.3, -0.3],
		[0.85, 0.85 - 0.15 ** 2 / 0.6]
	])('softClip(%d) is %d', (x, y) => {
		expect(softClip(x)).toBeCloseTo(y, 12);
	});

	it('draws the same numbers in [0, 1) from the same seed', () => {
		const a = mulberry32(1);
		const b = mulberry32(1);
		const values = Array.from({ length: 1000 }, () => a());
		expect(values).toEqual(Array.from({ length: 1000 }, () => b()));
		expect(values.every((value) => value >= 0 && value < 1)).toBe(true);
		expect(new Set(values).size).toBe(1000);
	});
});
