// Reading a chat job's event stream. The stream comes through fetch (it needs the Bearer
// header), so the event-stream framing is done here: two pure functions of the wire rules,
// and a reader loop that only decodes, appends and calls them.
import type { ChatStreamEvent } from './types';

/** Longest unfinished frame, or finished one, the reader holds before it gives up. */
export const maxStreamBuffer = 256_000;

export const STREAM_CONNECT_FAILED = 'The response stream could not be connected.';
export const STREAM_INVALID = 'Invalid response stream.';

const PROGRESS_PREFIX = '{"type":"progress",';

/** A failed stream, with the last event id seen before it failed. */
export class JobStreamError extends Error {
	constructor(
		message: string,
		readonly lastId: number
	) {
		super(message);
		this.name = 'JobStreamError';
	}
}

/**
 * Turns raw decoded text into LF-only text. A CR at the very end may be the first half of a
 * CRLF pair split across chunks, so it is handed back as `carry` for the next call (pass
 * `final` for the last piece of a stream).
 */
export function normaliseLineEnds(carry: string, chunk: string, final = false): { text: string; carry: string } {
	let text = carry + chunk;
	let next = '';
	if (!final && text.endsWith('\r')) {
		text = text.slice(0, -1);
		next = '\r';
	}
	return { text: text.replace(/\r\n?/g, '\n'), carry: next };
}

/** Cuts every finished frame (ended by a blank line) off LF-only text. */
export function cutFrames(buffer: string): { frames: string[]; rest: string } {
	const frames: string[] = [];
	let start = 0;
	for (let end = buffer.indexOf('\n\n'); end !== -1; end = buffer.indexOf('\n\n', start)) {
		frames.push(buffer.slice(start, end));
		start = end + 2;
	}
	return { frames, rest: buffer.slice(start) };
}

const ID_LINE = /^id: (\d+)$/;

/** The first well-formed id line and the first non-empty data line of one frame. */
export function readFrame(frame: string): ChatStreamEvent {
	let id: number | null = null;
	let data: string | null = null;
	for (const line of frame.split('\n')) {
		if (id === null) {
			const match = ID_LINE.exec(line);
			if (match) {
				const value = Number(match[1]);
				if (Number.isSafeInteger(value)) id = value;
				continue;
			}
		}
		if (data === null && line.startsWith('data: ') && line.length > 6) data = line.slice(6);
	}
	return { id, data };
}

/** The description of a progress event, or undefined when the data is not a usable one. */
export function progressDescription(data: string): string | undefined {
	try {
		const event = JSON.parse(data) as { description?: unknown } | null;
		return typeof event?.description === 'string' ? event.description : undefined;
	} catch {
		return undefined; // A malformed progress frame is skipped, not fatal.
	}
}

export function isProgressData(data: string): boolean {
	return data.startsWith(PROGRESS_PREFIX);
}

export type StreamRequest = (target: string, options?: RequestInit) => Promise<Response>;

/**
 * Follows `GET /app/chat/{jobId}?after={after}` until the body ends and answers the last
 * event id seen. Data frames other than progress ask for one `reload` per chunk. A stream
 * that fails part-way rejects with a JobStreamError that carries the last id seen, so the
 * caller can resume after it.
 */
export async function followChatJob(
	request: StreamRequest,
	jobId: string,
	after: number,
	signal: AbortSignal,
	reload: () => Promise<void>,
	onProgress?: (description: string) => void
): Promise<number> {
	let lastId = after;
	let response: Response;
	try {
		response = await request(`/app/chat/${encodeURIComponent(jobId)}?after=${after}`, {
			headers: { Accept: 'text/event-stream' },
			signal
		});
	} catch (error) {
		if (signal.aborted) throw error;
		throw new JobStreamError(STREAM_CONNECT_FAILED, lastId);
	}
	if (!response.ok || !response.body) {
		await response.body?.cancel().catch(() => {});
		throw new JobStreamError(STREAM_CONNECT_FAILED, lastId);
	}

	const reader = response.body.getReader();
	// fetch ends its body on abort by itself; this also ends one that would not.
	const stop = () => void reader.cancel().catch(() => {});
	signal.addEventListener('abort', stop, { once: true });
	const decoder = new TextDecoder();
	let buffer = '';
	let carry = '';
	try {
		for (;;) {
			const chunk = await reader.read();
			if (chunk.done) break;
			if (signal.aborted) break;
			const decoded = normaliseLineEnds(carry, decoder.decode(chunk.value, { stream: true }));
			carry = decoded.carry;
			const { frames, rest } = cutFrames(buffer + decoded.text);
			buffer = rest;

			let changed = false;
			for (const frame of frames) {
				if (frame.length > maxStreamBuffer) throw new JobStreamError(STREAM_INVALID, lastId);
				const event = readFrame(frame);
				if (event.id !== null && event.id > lastId) lastId = event.id;
				if (event.data === null) continue;
				if (!isProgressData(event.data)) changed = true;
				else if (onProgress && !signal.aborted) {
					const description = progressDescription(event.data);
					if (description !== undefined) onProgress(description);
				}
			}
			if (buffer.length > maxStreamBuffer) throw new JobStreamError(STREAM_INVALID, lastId);
			if (changed && !signal.aborted) await reload();
		}
		signal.throwIfAborted();
		// What is left is a frame the server never finished: dropped.
		return lastId;
	} catch (error) {
		if (signal.aborted || error instanceof JobStreamError) throw error;
		throw new JobStreamError(error instanceof Error ? error.message : STREAM_INVALID, lastId);
	} finally {
		signal.removeEventListener('abort', stop);
		reader.cancel().catch(() => {});
		try {
			reader.releaseLock();
		} catch {
			// Already released.
		}
	}
}
