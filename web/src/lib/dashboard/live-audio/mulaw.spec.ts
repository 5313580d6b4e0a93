import { readFileSync } from 'node:fs';
import { runInNewContext } from 'node:vm';
import { describe, expect, it } from 'vitest';
import { decodeMulaw, decodeMulawBytes, encodeMulaw, mulawToPcm } from './mulaw';

// The G.711 formulas written out longhand, independent of the module's bit tricks.
function referenceDecode(byte: number): number {
	const u = 255 - byte;
	const negative = u >= 128;
	const exponent = Math.floor((u % 128) / 16);
	const mantissa = u % 16;
	const magnitude = (mantissa * 8 + 132) * 2 ** exponent - 132;
	return (negative ? -magnitude : magnitude) / 65536;
}

function referenceEncode(sample: number): number {
	const pcm = Math.floor(Math.min(1, Math.max(-1, sample)) * 32767 + 0.5);
	const magnitude = Math.min(32635, Math.abs(pcm)) + 132;
	const exponent = Math.max(0, Math.floor(Math.log2(magnitude)) - 7);
	const mantissa = Math.floor(magnitude / 2 ** (exponent + 3)) % 16;
	return 255 - ((pcm < 0 ? 128 : 0) + exponent * 16 + mantissa);
}

/** Samples across the whole range: zero, the smallest steps, halves, the clip point and beyond. */
function sweep(): number[] {
	const samples = [0, -0, 1, -1, 1 / 32767, -1 / 32767, 0.5 / 32767, -0.5 / 32767, 1.5 / 32767, -1.5 / 32767];
	samples.push(32635 / 32767, -32635 / 32767, 32636 / 32767, 1.5, -1.5, 100, -100, 0.5, -0.5);
	for (let i = -4000; i <= 4000; i++) samples.push(i / 4000, (i + 0.5) / 32767);
	return samples;
}

describe('µ-law', () => {
	it('decodes all 256 codes as the formula says, at half scale', () => {
		for (let byte = 0; byte < 256; byte++) expect(decodeMulaw(byte), `code ${byte}`).toBe(referenceDecode(byte));
		expect(decodeMulaw(255)).toBe(0);
		expect(decodeMulaw(128)).toBe(32124 / 65536);
		expect(decodeMulaw(0)).toBe(-32124 / 65536);
		expect(Array.from(decodeMulawBytes(new Uint8Array([255, 128, 0])))).toEqual([0, 32124 / 65536, -32124 / 65536].map(Math.fround));
	});

	it('encodes a sweep of samples as the formula says', () => {
		for (const sample of sweep()) expect(encodeMulaw(sample), `sample ${sample}`).toBe(referenceEncode(sample));
		expect([encodeMulaw(0), encodeMulaw(1), encodeMulaw(-1)]).toEqual([255, 128, 0]);
		// The clip point: everything from 32635 up shares the top code.
		expect(encodeMulaw(32635 / 32767)).toBe(128);
		expect(encodeMulaw(2)).toBe(128);
	});

	it("encodes each code's 16-bit value back to the same code", () => {
		for (let byte = 0; byte < 256; byte++) {
			// 127 is negative zero, which encodes as positive zero.
			expect(encodeMulaw(mulawToPcm(byte) / 32767), `code ${byte}`).toBe(byte === 127 ? 255 : byte);
		}
	});
});

describe('the phone-microphone worklet', () => {
	const source = readFileSync(new URL('./phone-microphone.worklet', import.meta.url), 'utf8');

	/** Loads the worklet script as the audio thread would, with stand-ins for its globals. */
	function loadWorklet(sampleRate: number) {
		const posted: Uint8Array[] = [];
		let Processor: (new () => { process(inputs: Float32Array[][]): boolean }) | undefined;
		let name = '';
		class AudioWorkletProcessor {
			port = { postMessage: (data: Uint8Array) => posted.push(new Uint8Array(data)) };
		}
		runInNewContext(source, {
			AudioWorkletProcessor,
			sampleRate,
			registerProcessor: (registered: string, processor: typeof Processor) => {
				name = registered;
				Processor = processor;
			}
		});
		return { name, processor: new Processor!(), posted };
	}

	it('encodes 20 ms packets like the module, each sample the mean of the input since the last', () => {
		for (const rate of [48_000, 44_100, 16_000, 8000]) {
			const { name, processor, posted } = loadWorklet(rate);
			expect(name).toBe('tolvaris-phone-microphone');
			// One second of a 440 Hz tone with some noise, in render quanta of 128.
			const input = Float32Array.from({ length: rate }, (_, i) => 0.8 * Math.sin((2 * Math.PI * 440 * i) / rate) + 0.05 * Math.sin(i * 1.7));
			for (let at = 0; at < input.length; at += 128) expect(processor.process([[input.subarray(at, at + 128)]])).toBe(true);

			const expected: number[] = [];
			let phase = 0;
			let sum = 0;
			let count = 0;
			for (const x of input) {
				sum += x;
				count += 1;
				phase += 8000;
				if (phase < rate) continue;
				phase -= rate;
				expected.push(referenceEncode(sum / count));
				sum = count = 0;
			}
			expect(posted.length, `${rate} Hz`).toBe(50);
			expect(posted.every((packet) => packet.length === 160)).toBe(true);
			expect(posted.flatMap((packet) => Array.from(packet))).toEqual(expected.slice(0, 8000));
		}
	});

	it('stays alive without input and does nothing with it', () => {
		const { processor, posted } = loadWorklet(48_000);
		expect(processor.process([])).toBe(true);
		expect(processor.process([[]])).toBe(true);
		expect(posted).toEqual([]);
	});
});
