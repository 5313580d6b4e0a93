// Call recordings made in code: 8 kHz 16-bit mono WAV with speech-like tone bursts (two
// voices taking turns, syllables with a pitch glide and a few harmonics, pauses between
// phrases). The same call id always gives the same bytes, and no two ids sound alike.
import { createHash } from 'node:crypto';
import { pcmWav } from '../wav.ts';

export const RECORDING_RATE = 8000;

/** A small deterministic generator (mulberry32) seeded from a text. */
function random(seedText: string): () => number {
	let seed = createHash('sha256').update(seedText).digest().readUInt32LE(0);
	return () => {
		seed = (seed + 0x6d2b79f5) | 0;
		let t = Math.imul(seed ^ (seed >>> 15), 1 | seed);
		t = (t + Math.imul(t ^ (t >>> 7), 61 | t)) ^ t;
		return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
	};
}

/** A WAV file of `seconds` (rounded to whole samples) that sounds like two people talking. */
export function synthesizeRecording(seed: string, seconds: number): Buffer {
	const samples = Math.max(0, Math.round(seconds * RECORDING_RATE));
	const pcm = new Int16Array(samples);
	const next = random(seed);
	const voices = [95 + next() * 40, 170 + next() * 60]; // base pitch of each speaker, Hz
	let speaker = next() < 0.5 ? 0 : 1;
	let at = Math.round(RECORDING_RATE * (0.2 + next() * 0.3));
	while (at < samples) {
		// One phrase: a few syllables of one speaker, then a pause and maybe a turn.
		const syllables = 2 + Math.floor(next() * 7);
		for (let s = 0; s < syllables && at < samples; s++) {
			const length = Math.round(RECORDING_RATE * (0.09 + next() * 0.2));
			const pitch = voices[speaker] * (0.85 + next() * 0.35);
			const glide = (next() - 0.5) * 0.3 * pitch;
			const loudness = 5000 + next() * 6000;
			let phase = 0;
			for (let i = 0; i < length && at + i < samples; i++) {
				const progress = i / length;
				const envelope = Math.sin(Math.PI * progress) ** 2;
				phase += (2 * Math.PI * (pitch + glide * progress)) / RECORDING_RATE;
				const tone = Math.sin(phase) + 0.5 * Math.sin(2 * phase) + 0.25 * Math.sin(3 * phase);
				const breath = (next() - 0.5) * 0.15;
				pcm[at + i] = Math.round(Math.max(-1, Math.min(1, ((tone / 1.75 + breath) * loudness * envelope) / 32767)) * 32767);
			}
			at += length + Math.round(RECORDING_RATE * (0.03 + next() * 0.09));
		}
		at += Math.round(RECORDING_RATE * (0.25 + next() * 0.7));
		if (next() < 0.7) speaker = 1 - speaker;
	}
	return pcmWav(pcm, RECORDING_RATE);
}
