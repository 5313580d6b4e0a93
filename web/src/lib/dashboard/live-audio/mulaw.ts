// G.711 µ-law, the phone network's 8 kHz audio: one byte per sample. Relative imports only:
// the stand-in service encodes and decodes the same way by importing this file.
//
// Decoding divides by 65536 rather than 32768, so live audio plays at about half of full
// scale; the phone side is loud enough, and the headroom keeps both tracks from clipping
// when they play over each other.

export const MULAW_RATE = 8000;

/** One µ-law byte of a sample in −1..1 (values beyond are clipped). */
export function encodeMulaw(sample: number): number {
	const clamped = sample > 1 ? 1 : sample < -1 ? -1 : sample;
	const pcm = Math.floor(clamped * 32767 + 0.5); // halves round towards positive infinity
	const magnitude = Math.min(32635, Math.abs(pcm)) + 132;
	const exponent = Math.max(0, 31 - Math.clz32(magnitude) - 7);
	const mantissa = (magnitude >> (exponent + 3)) & 15;
	return ((pcm < 0 ? 128 : 0) | (exponent << 4) | mantissa) ^ 255;
}

/** The 16-bit magnitude of a µ-law byte, with its sign (−32124..32124). */
export function mulawToPcm(byte: number): number {
	const u = (byte ^ 255) & 255;
	const magnitude = ((((u & 15) << 3) + 132) << ((u >> 4) & 7)) - 132;
	return u & 128 ? -magnitude : magnitude;
}

/** The sample of a µ-law byte as played: at most about half of full scale. */
export function decodeMulaw(byte: number): number {
	return mulawToPcm(byte) / 65536;
}

/** The samples of a run of µ-law bytes. */
export function decodeMulawBytes(bytes: Uint8Array): Float32Array<ArrayBuffer> {
	const samples = new Float32Array(bytes.length);
	for (let i = 0; i < bytes.length; i++) samples[i] = decodeMulaw(bytes[i]);
	return samples;
}
