// Reading the reply of a call turn. The body is decoded as streaming UTF-8. An event-stream
// reply is framed here: line ends are made LF-only (a CR that ends one read waits for the
// next), finished frames are cut off first, and only the unfinished rest is held, at most
// `maxReplyBuffer` characters.
import { cutFrames, normaliseLineEnds } from '../chat/job-stream';
import type { CallReplyEvent } from './types';

export const maxReplyBuffer = 64_000;
export const INVALID_REPLY_STREAM = 'Invalid call response stream.';

const DATA_PREFIX = 'data: ';

/** The event of one frame: the JSON of its first "data: " line; null when it has none or an unknown shape. */
export function readReplyEvent(frame: string): CallReplyEvent | null {
	const line = frame.split('\n').find((candidate) => candidate.startsWith(DATA_PREFIX));
	if (line === undefined) return null;
	let value: unknown;
	try {
		value = JSON.parse(line.slice(DATA_PREFIX.length));
	} catch {
		throw new Error(INVALID_REPLY_STREAM); // never the parser's own text
	}
	if (typeof value !== 'object' || value === null) return null;
	const event = value as { type?: unknown; text?: unknown; name?: unknown };
	switch (event.type) {
		case 'text':
			return typeof event.text === 'string' ? { type: 'text', text: event.text } : null;
		case 'tool':
		case 'tool-end':
			return typeof event.name === 'string' ? { type: event.type, name: event.name } : null;
		case 'end':
			return { type: 'end' };
		default:
			return null;
	}
}

/**
 * Turns the reads of a reply body into events, in order. The body is decoded as streaming
 * UTF-8; a body that is not an event stream is all reply text.
 */
export class ReplyStreamReader {
	readonly #decoder = new TextDecoder();
	#carry = '';
	#buffer = '';

	constructor(readonly eventStream: boolean) {}

	/** The events one read completes; `undefined` once the body has ended. Throws on a broken stream. */
	push(bytes: Uint8Array | undefined): CallReplyEvent[] {
		const final = bytes === undefined;
		const piece = final ? this.#decoder.decode() : this.#decoder.decode(bytes, { stream: true });
		if (!this.eventStream) return piece === '' ? [] : [{ type: 'text', text: piece }];
		const { text, carry } = normaliseLineEnds(this.#carry, piece, final);
		this.#carry = carry;
		const { frames, rest } = cutFrames(this.#buffer + text);
		if (rest.length > maxReplyBuffer) throw new Error(INVALID_REPLY_STREAM);
		this.#buffer = rest;
		const events: CallReplyEvent[] = [];
		for (const frame of frames) {
			const event = readReplyEvent(frame);
			if (event) events.push(event);
		}
		return events;
	}
}

const SENTENCE_END = /[.!?]\s|\n/g;

/**
 * Where the first sentence of a reply ends (just after its mark and the whitespace that
 * follows, or after a line feed), or -1 while there is none. Leading blank lines are not a
 * sentence of their own.
 */
export function firstSentenceEnd(text: string): number {
	for (const match of text.matchAll(SENTENCE_END)) {
		const end = match.index + match[0].length;
		if (text.slice(0, end).trim() !== '') return end;
	}
	return -1;
}
