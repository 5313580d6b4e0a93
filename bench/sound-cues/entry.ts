// Runs in Chromium: the main-thread cost of one play per default recipe, and the audio nodes
// a burst of typing keeps connected.
import { attachSoundCueDelegation } from '../../web/src/lib/sounds/cues';
import { createSoundEngine } from '../../web/src/lib/sounds/engine';
import { setSoundVolume } from '../../web/src/lib/sounds/index';
import { soundNames } from '../../web/src/lib/sounds/recipes';

// Nodes that feed another node right now, once counting is on.
const connected = new Set<AudioNode>();
let most = 0;

function countConnections() {
	const connect = AudioNode.prototype.connect as (this: AudioNode, ...args: unknown[]) => AudioNode;
	const disconnect = AudioNode.prototype.disconnect as (this: AudioNode, ...args: unknown[]) => void;
	AudioNode.prototype.connect = function (this: AudioNode, ...args: unknown[]) {
		connected.add(this);
		most = Math.max(most, connected.size);
		return connect.apply(this, args);
	} as typeof AudioNode.prototype.connect;
	AudioNode.prototype.disconnect = function (this: AudioNode, ...args: unknown[]) {
		connected.delete(this);
		return disconnect.apply(this, args);
	} as typeof AudioNode.prototype.disconnect;
}

const pause = (ms: number) => new Promise((done) => setTimeout(done, ms));

export interface PlayCost {
	name: string;
	median: number;
	worst: number;
}

/** The reference: one oscillator through one gain with an envelope, as bare as a beep gets. */
function bareBeep(context: AudioContext): void {
	const oscillator = context.createOscillator();
	const gain = context.createGain();
	const now = context.currentTime;
	gain.gain.setValueAtTime(0, now);
	gain.gain.linearRampToValueAtTime(0.01, now + 0.001);
	gain.gain.setTargetAtTime(0, now + 0.001, 0.01);
	oscillator.connect(gain);
	gain.connect(context.destination);
	oscillator.start(now);
	oscillator.stop(now + 0.05);
}

function summary(name: string, samples: number[]): PlayCost {
	samples.sort((a, b) => a - b);
	return { name, median: samples[Math.floor(samples.length / 2)], worst: samples.at(-1)! };
}

export async function playCosts(rounds: number): Promise<PlayCost[]> {
	const reference = new AudioContext();
	const beeps: number[] = [];
	for (let round = 0; round < rounds; round++) {
		const start = performance.now();
		bareBeep(reference);
		beeps.push(performance.now() - start);
		await pause(40);
	}
	await reference.close();
	const engine = createSoundEngine();
	engine.playSound('tap', { volume: 0.25 }); // builds the graph and the noise buffer
	await pause(300);
	const costs: PlayCost[] = [summary('bare beep', beeps)];
	for (const name of soundNames) {
		const samples: number[] = [];
		for (let round = 0; round < rounds; round++) {
			const start = performance.now();
			engine.playSound(name, { emphasis: 'strong', volume: 0.25 });
			samples.push(performance.now() - start);
			await pause(40); // about as often as a quick hand clicks
		}
		costs.push(summary(name, samples));
	}
	return costs;
}

export async function typingBurst(keys: number, everyMs: number): Promise<{ cues: number; most: number; after: number }> {
	countConnections();
	setSoundVolume(0.25);
	const release = attachSoundCueDelegation();
	const field = document.createElement('textarea');
	field.setAttribute('data-tamsoli-type', '');
	document.body.append(field);
	field.focus();
	let cues = 0;
	most = connected.size;
	for (let key = 0; key < keys; key++) {
		const letter = String.fromCharCode(97 + (key % 26));
		const code = `Key${letter.toUpperCase()}`;
		const before = connected.size;
		field.dispatchEvent(new KeyboardEvent('keydown', { key: letter, code, bubbles: true }));
		if (connected.size > before) cues += 1;
		field.dispatchEvent(new KeyboardEvent('keyup', { key: letter, code, bubbles: true }));
		await pause(everyMs);
	}
	const peak = most;
	await pause(600); // every clean-up timer has run
	release();
	field.remove();
	return { cues, most: peak, after: connected.size };
}

Object.assign(window, { playCosts, typingBurst });
