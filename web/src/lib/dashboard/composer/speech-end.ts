// Ends a dictation when the speaker pauses: a slow-tracking noise floor, a speech threshold
// above it, and the time since the last speech.
export type SpeechStep = 'speech' | 'silence' | 'complete' | 'empty';

export const ANALYSIS_PERIOD_MS = 50;
export const ANALYSER_FFT_SIZE = 1024;
const noiseFloorStart = 0.003;
const stepCapMs = 100;
const minimumSpeechMs = 200;
const endPauseMs = 2000;
const noSpeechLimitMs = 10_000;

export function createSpeechEndDetector(start: number): (rms: number, now: number) => SpeechStep {
	let lastSpeech = start;
	let speechTotal = 0;
	let lastStep = start;
	let noiseFloor = noiseFloorStart;
	return (rms, now) => {
		const step = Math.min(now - lastStep, stepCapMs);
		lastStep = now;
		const speech = rms > Math.max(0.012, 3 * noiseFloor);
		if (speech) {
			speechTotal += step;
			lastSpeech = now;
		} else {
			noiseFloor = 0.98 * noiseFloor + 0.02 * Math.min(rms, 0.02);
		}
		if (speechTotal >= minimumSpeechMs && now - lastSpeech >= endPauseMs) return 'complete';
		if (speechTotal < minimumSpeechMs && now - start >= noSpeechLimitMs) return 'empty';
		return speech ? 'speech' : 'silence';
	};
}

export function rootMeanSquare(samples: Float32Array): number {
	let sum = 0;
	for (const sample of samples) sum += sample * sample;
	return samples.length === 0 ? 0 : Math.sqrt(sum / samples.length);
}

/** Watches a microphone stream and calls `onend` once speech has ended (or never came). */
export function watchSpeechEnd(stream: MediaStream, onend: (empty: boolean) => void): () => void {
	const context = new AudioContext();
	const source = context.createMediaStreamSource(stream);
	const analyser = context.createAnalyser();
	analyser.fftSize = ANALYSER_FFT_SIZE;
	source.connect(analyser);
	const samples = new Float32Array(ANALYSER_FFT_SIZE);
	const step = createSpeechEndDetector(performance.now());
	const interval = setInterval(() => {
		if (context.state !== 'running') return;
		analyser.getFloatTimeDomainData(samples);
		const result = step(rootMeanSquare(samples), performance.now());
		if (result === 'complete' || result === 'empty') onend(result === 'empty');
	}, ANALYSIS_PERIOD_MS);
	context.resume().catch(() => {});
	return () => {
		clearInterval(interval);
		try {
			source.disconnect();
			analyser.disconnect();
		} catch {
			// already disconnected
		}
		context.close().catch(() => {});
	};
}
