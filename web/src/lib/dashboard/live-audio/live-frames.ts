// The wire rules of live call audio: the downlink frames the backend sends, the uplink packets
// the page sends back, where a frame is played, and where the socket is.
import { socketUrl } from '../../platform/socket-url';

export type LiveTrack = 'inbound' | 'outbound';

/** One downlink frame: µ-law bytes of one direction of the phone call. */
export interface LiveAudioFrame {
	track: LiveTrack;
	bytes: Uint8Array;
}

export const MAX_FRAME_BYTES = 3072;
/** A frame that would start later than this after now is dropped: the queue is too long. */
export const MAX_QUEUE_SECONDS = 0.35;
/** After an underrun, play resumes this far ahead of now. */
export const RESTART_SECONDS = 0.06;
/** The uplink waits while more than this is buffered on the socket. */
export const MAX_BUFFERED_BYTES = 4096;

function base64Bytes(text: string): Uint8Array | null {
	let binary: string;
	try {
		binary = atob(text);
	} catch {
		return null;
	}
	const bytes = new Uint8Array(binary.length);
	for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
	return bytes;
}

/** The frame a socket message holds, or null for anything else (skipped without a word). */
export function readLiveFrame(data: unknown): LiveAudioFrame | null {
	if (typeof data !== 'string') return null;
	let value: unknown;
	try {
		value = JSON.parse(data);
	} catch {
		return null;
	}
	if (typeof value !== 'object' || value === null) return null;
	const { payload, track } = value as { payload?: unknown; track?: unknown };
	if (typeof payload !== 'string' || (track !== 'inbound' && track !== 'outbound')) return null;
	// Base64 of more than 3072 bytes is longer than 4096 characters: no need to decode it.
	if (payload.length > 4 * Math.ceil(MAX_FRAME_BYTES / 3) + 64) return null;
	const bytes = base64Bytes(payload);
	if (!bytes || bytes.length === 0 || bytes.length > MAX_FRAME_BYTES) return null;
	return { track, bytes };
}

/** The uplink text of one packet: its standard Base64, no wrapper. */
export function uplinkText(packet: Uint8Array): string {
	let binary = '';
	for (let i = 0; i < packet.length; i++) binary += String.fromCharCode(packet[i]);
	return btoa(binary);
}

/**
 * Where a frame of `duration` seconds plays on a track whose next start is `next`, at audio
 * time `now`: null to drop it, else its start and the track's next start after it.
 */
export function scheduleFrame(now: number, next: number, duration: number): { start: number; next: number } | null {
	if (next > now + MAX_QUEUE_SECONDS) return null;
	const start = next <= now ? now + RESTART_SECONDS : next;
	return { start, next: start + duration };
}

/** The listen endpoint of a call, with `?mode=join` when joining. */
export function listenPath(callId: string, join: boolean): string {
	return `/app/telephony/calls/${encodeURIComponent(callId)}/listen${join ? '?mode=join' : ''}`;
}

/**
 * The desktop's socket URL: the `path` of the listen answer resolved against the answer's
 * URL. Null when the answer is not an object with a string `path`, or when the socket would
 * lead anywhere but the backend (the ticket in its query is for the backend alone).
 */
export function desktopListenUrl(answer: unknown, answerUrl: string, backend: string): URL | null {
	const path = typeof answer === 'object' && answer !== null ? (answer as { path?: unknown }).path : undefined;
	if (typeof path !== 'string' || path === '') return null;
	const url = socketUrl(path, answerUrl || backend);
	const home = socketUrl('/', backend);
	if (!url || !home || url.origin !== home.origin) return null;
	return url;
}
