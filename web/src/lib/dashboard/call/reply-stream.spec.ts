import { describe, expect, it } from 'vitest';
import { firstSentenceEnd, INVALID_REPLY_STREAM, ReplyStreamReader } from './reply-stream';
import type { CallReplyEvent } from './types';

/** The UTF-8 bytes of `whole`, cut inside the first occurrence of `character`. */
function splitBytes(whole: string, character: string): Uint8Array[] {
	const bytes = encoder.encode(whole);
	const cut = encoder.encode(whole.slice(0, whole.indexOf(character))).length + 1;
	return [bytes.slice(0, cut), bytes.slice(cut)];
}

const data = (event: unknown) => `data: ${JSON.stringify(event)}\n\n`;
const text = (value: string) => ({ type: 'text', text: value });

const encoder = new TextEncoder();

/** The events of a body read in these pieces (text is sent as its UTF-8 bytes). */
function readAll(reads: (string | Uint8Array)[], eventStream = true): CallReplyEvent[] {
	const reader = new ReplyStreamReader(eventStream);
	const events = reads.flatMap((read) => reader.push(typeof read === 'string' ? encoder.encode(read) : read));
	return [...events, ...reader.push(undefined)];
}

describe('the reply stream reader', () => {
	it.each([
		{ name: 'one frame', reads: [data(text('Hi.'))], events: [text('Hi.')] },
		{ name: 'CRLF split across reads', reads: ['data: {"type":"text","text":"a"}\r', '\n\r', '\ndata: {"type":"end"}\r\n\r\n'], events: [text('a'), { type: 'end' }] },
		{ name: 'CR only', reads: ['data: {"type":"text","text":"a"}\r\rdata: {"type":"end"}\r\r'], events: [text('a'), { type: 'end' }] },
		{ name: 'a CR ending the last read', reads: ['data: {"type":"text","text":"a"}\r\n\r'], events: [text('a')] },
		{ name: 'a multi-byte character split across reads', reads: splitBytes('data: {"type":"text","text":"Grüß dich"}\n\n', 'ü'), events: [text('Grüß dich')] },
		{ name: 'no data line', reads: ['event: ping\nid: 3\n\n', ': comment\n\n', data(text('x'))], events: [text('x')] },
		{ name: 'only the first data line counts', reads: ['event: x\ndata: {"type":"text","text":"one"}\ndata: {"type":"text","text":"two"}\n\n'], events: [text('one')] },
		{ name: '"data:" without its space is no data line', reads: ['data:{"type":"text","text":"x"}\n\n'], events: [] },
		{
			name: 'unknown types and wrong field types are ignored',
			reads: [data({ type: 'progress' }) + data({ type: 'text', text: 4 }) + data({ type: 'tool' }) + data(null) + data({ type: 'tool', name: 'searchWeb' })],
			events: [{ type: 'tool', name: 'searchWeb' }]
		},
		{ name: 'an unfinished frame at the end is dropped', reads: [data(text('a')), 'data: {"type":"text","text":"b"}'], events: [text('a')] }
	])('$name', ({ reads, events }) => {
		expect(readAll(reads)).toEqual(events);
	});

	it('cuts the same events wherever the reads split, with LF, CRLF or CR line ends', () => {
		const lf = data(text('Hello.')) + 'id: 1\n' + data({ type: 'tool', name: 'searchWeb' }) + data(text(' World'));
		for (const stream of [lf, lf.replaceAll('\n', '\r\n'), lf.replaceAll('\n', '\r')]) {
			for (let cut = 0; cut <= stream.length; cut++) {
				expect(readAll([stream.slice(0, cut), stream.slice(cut)])).toEqual([text('Hello.'), { type: 'tool', name: 'searchWeb' }, text(' World')]);
			}
		}
	});

	it('reads a body that is not an event stream as text, frames and all', () => {
		const plain = readAll([...splitBytes('Grüß dich.', 'ü'), 'data: {"type":"end"}\n\n'], false);
		expect(plain.map((event) => (event as { text: string }).text).join('')).toBe('Grüß dich.data: {"type":"end"}\n\n');
	});

	it('fails on invalid JSON with its own text, never the parser’s', () => {
		expect(() => readAll([data(text('ok')) + 'data: {"type":"text",\n\n'])).toThrowError(new Error(INVALID_REPLY_STREAM));
		expect(() => readAll(['data: \n\n'])).toThrowError(new Error(INVALID_REPLY_STREAM));
	});

	it('takes 70,000 characters of small frames in one read: the cap is on the unfinished rest', () => {
		const burst = data({ type: 'tool-end', name: 'lookupContact' }).repeat(2_000) + data(text('done'));
		expect(burst.length).toBeGreaterThan(70_000);
		expect(readAll([burst])).toEqual([...Array.from({ length: 2_000 }, () => ({ type: 'tool-end', name: 'lookupContact' })), text('done')]);
	});

	it('fails once an unfinished frame grows over 64,000 characters', () => {
		const reader = new ReplyStreamReader(true);
		const start = 'data: {"type":"text","text":"';
		expect(reader.push(encoder.encode(start + 'x'.repeat(64_000 - start.length)))).toEqual([]);
		expect(() => reader.push(encoder.encode('x'))).toThrowError(new Error(INVALID_REPLY_STREAM));
	});
});

describe('firstSentenceEnd', () => {
	it.each([
		{ text: 'Hello.', end: -1 },
		{ text: 'Hello. World', end: 7 },
		{ text: 'Really?! Yes', end: 9 },
		{ text: 'Costs 3.50 dollars', end: -1 },
		{ text: 'Line one\nline two', end: 9 },
		{ text: '\n\nAfter blank lines. More', end: 21 },
		{ text: '   ', end: -1 },
		{ text: 'Wait!\tThen', end: 6 }
	])('$text', ({ text, end }) => {
		expect(firstSentenceEnd(text)).toBe(end);
	});
});
