// The stand-in's phone audio: tones made in code, sent as G.711 µ-law with the interface's own
// codec, and a meter for the audio that comes back (how much, how loud, at what pitch).
import { encodeMulaw, MULAW_RATE, mulawToPcm } from '../../../web/src/lib/dashboard/live-audio/mulaw.ts';

export const packetBytes = 160; // 20 ms at 8000 Hz
export const packetMs = 20;

/** A phase-continuous tone, one 20 ms µ-law packet at a time. */
export class Tone {
	#phase = 0;
	constructor(
		readonly frequency: number,
		readonly amplitude = 0.3,
	) {}

	next(bytes = packetBytes): Buffer {
		const packet = Buffer.alloc(bytes);
		const step = (2 * Math.PI * this.frequency) / MULAW_RATE;
		for (let i = 0; i < bytes; i++) {
			packet[i] = encodeMulaw(this.amplitude * Math.sin(this.#phase));
			this.#phase = (this.#phase + step) % (2 * Math.PI);
		}
		return packet;
	}
}

export interface UplinkStats {
	packets: number;
	bytes: number;
	/** Milliseconds from the first downlink frame to the first uplink packet; null before one. */
	firstPacketDelayMs: number | null;
	/** RMS of the decoded samples, 16-bit scale (0 to 32767). */
	level: number;
	/** The strongest pitch, from zero crossings, in Hz; 0 for silence. */
	frequency: number;
}

/** Measures µ-law audio as it arrives. */
export class UplinkMeter {
	packets = 0;
	bytes = 0;
	firstPacketAt: number | null = null;
	downlinkStartedAt: number | null = null;
	#squares = 0;
	#samples = 0;
	#crossings = 0;
	#previous = 0;

	/** The first downlink frame went out. */
	downlinkStarted(at = Date.now()): void {
		this.downlinkStartedAt ??= at;
	}

	add(mulaw: Uint8Array, at = Date.now()): void {
		this.packets += 1;
		this.bytes += mulaw.length;
		this.firstPacketAt ??= at;
		for (const byte of mulaw) {
			const value = mulawToPcm(byte);
			this.#squares += value * value;
			if ((this.#previous < 0 && value >= 0) || (this.#previous >= 0 && value < 0)) this.#crossings += 1;
			this.#previous = value;
			this.#samples += 1;
		}
	}

	stats(): UplinkStats {
		const seconds = this.#samples / MULAW_RATE;
		const level = this.#samples ? Math.sqrt(this.#squares / this.#samples) : 0;
		return {
			packets: this.packets,
			bytes: this.bytes,
			firstPacketDelayMs: this.firstPacketAt !== null && this.downlinkStartedAt !== null ? this.firstPacketAt - this.downlinkStartedAt : null,
			level: Math.round(level),
			frequency: seconds > 0 && level > 100 ? Math.round(this.#crossings / 2 / seconds) : 0,
		};
	}
}
