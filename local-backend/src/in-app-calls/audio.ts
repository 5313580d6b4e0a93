// Sounds of the stand-in's calls, made in code: a voice stand-in (a tone whose length follows
// the text), the office background loop and the typing loop. All are 16-bit mono WAV files.

import { pcmWav } from '../wav.ts';

export const sampleRate = 16_000;
const msPerWord = 60;
const msPerPhrase = 200;

/** A 16-bit PCM mono WAV file of samples in [-1, 1]. */
export function wavFile(samples: Float32Array, rate = sampleRate): Buffer {
	return pcmWav(Int16Array.from(samples, (sample) => Math.round(Math.max(-1, Math.min(1, sample)) * 32767)), rate);
}

export function wordCount(text: string): number {
	return text.trim().split(/\s+/).filter(Boolean).length;
}

/** How long the spoken form of a text plays: 60 ms a word and 200 ms. */
export function speechMs(text: string): number {
	return wordCount(text) * msPerWord + msPerPhrase;
}

/** The "voice" of a text: one soft tone per word, rising and falling a little. */
export function speechAudio(text: string): Buffer {
	const words = wordCount(text);
	const samples = new Float32Array(Math.round((speechMs(text) * sampleRate) / 1000));
	const wordSamples = (msPerWord * sampleRate) / 1000;
	for (let i = 0; i < samples.length; i++) {
		const word = Math.floor(i / wordSamples);
		if (word >= words) break; // the closing 200 ms stay silent
		const within = (i % wordSamples) / wordSamples;
		const pitch = 190 + 40 * Math.sin(word * 1.7);
		const envelope = Math.sin(Math.PI * within);
		samples[i] = 0.3 * envelope * Math.sin((2 * Math.PI * pitch * i) / sampleRate);
	}
	return wavFile(samples);
}

/** A repeatable pseudo-random sequence, so every start makes the same loops. */
function noise(seed: number): () => number {
	let state = seed >>> 0;
	return () => {
		state = (Math.imul(state, 1664525) + 1013904223) >>> 0;
		return state / 2 ** 31 - 1;
	};
}

let office: Buffer | null = null;
let typing: Buffer | null = null;

/** Two seconds of low, murmuring room noise that loops without a seam. */
export function officeLoop(): Buffer {
	return (office ??= makeOfficeLoop());
}

function makeOfficeLoop(): Buffer {
	const samples = new Float32Array(2 * sampleRate);
	const next = noise(7);
	let low = 0;
	for (let i = 0; i < samples.length; i++) {
		low += 0.02 * (next() - low);
		samples[i] = 0.25 * low;
	}
	// Fade the ends into each other.
	const fade = sampleRate / 20;
	for (let i = 0; i < fade; i++) {
		const weight = i / fade;
		samples[i] = samples[i] * weight + samples[samples.length - fade + i] * (1 - weight);
	}
	return wavFile(samples.subarray(0, samples.length - fade));
}

/** A second and a half of key clicks at an uneven pace. */
export function typingLoop(): Buffer {
	return (typing ??= makeTypingLoop());
}

function makeTypingLoop(): Buffer {
	const samples = new Float32Array(1.5 * sampleRate);
	const next = noise(11);
	const clickLength = sampleRate / 100;
	for (let at = 0.05 * sampleRate; at < samples.length - clickLength; at += (0.09 + 0.06 * Math.abs(next())) * sampleRate) {
		const start = Math.round(at);
		for (let i = 0; i < clickLength; i++) samples[start + i] += 0.35 * next() * (1 - i / clickLength) ** 3;
	}
	return wavFile(samples);
}
