import { describe, expect, it, vi } from 'vitest';
import {
	cutFrames,
	followChatJob,
	JobStreamError,
	maxStreamBuffer,
	normaliseLineEnds,
	readFrame,
	STREAM_CONNECT_FAILED,
	STREAM_INVALID
} from './job-stream';

const encoder = new TextEncoder();

/** A body that yields exactly these chunks; an Error in the list makes the read fail there. */
function chunkedBody(chunks: (string | Uint8Array | Error)[]): ReadableStream<Uint8Array> {
	let index = 0;
	return new ReadableStream<Uint8Array>({
		pull(controller) {
			if (index >= chunks.length) return controller.close();
			const chunk = chunks[index++];
			if (chunk instanceof Error) return controller.error(chunk);
			controller.enqueue(typeof chunk === 'string' ? encoder.encode(chunk) : chunk);
		}
	});
}

function serve(...bodies: (string | Uint8Array | Error)[][]) {
	const calls: { target: string; init?: RequestInit }[] = [];
	const request = vi.fn(async (target: string, init?: RequestInit) => {
		calls.push({ target, init });
		const chunks = bodies[calls.length - 1] ?? [];
		return new Response(chunkedBody(chunks), { status: 200, headers: { 'Content-Type': 'text/event-stream' } });
	});
	return { request, calls };
}

async function follow(chunks: (string | Uint8Array | Error)[], after = 0) {
	const { request, calls } = serve(chunks);
	const reload = vi.fn(async () => {});
	const progress = vi.fn();
	const result = await followChatJob(request, 'job 1', after, new AbortController().signal, reload, progress).then(
		(id) => ({ id }),
		(error: unknown) => ({ error })
	);
	return { result, reload, progress, calls };
}

describe('readFrame', () => {
	it.each([
		{ frame: 'id: 7\ndata: {"type":"progress"}', id: 7, data: '{"type":"progress"}' },
		{ frame: 'id: 7', id: 7, data: null },
		{ frame: 'id: 7x\ndata: a', id: null, data: 'a' },
		{ frame: 'id:7\ndata: a', id: null, data: 'a' },
		{ frame: 'id: \ndata: a', id: null, data: 'a' },
		{ frame: 'data: ', id: null, data: null },
		{ frame: 'data:x', id: null, data: null },
		{ frame: 'event: changed\ndata: first\ndata: second', id: null, data: 'first' },
		{ frame: ': comment\nretry: 10\nid: 3\nid: 9\ndata: x', id: 3, data: 'x' },
		{ frame: 'id: 99999999999999999999\ndata: x', id: null, data: 'x' }
	])('$frame', ({ frame, id, data }) => expect(readFrame(frame)).toEqual({ id, data }));
});

describe('cutFrames and line ends', () => {
	it('cuts the same frames wherever the chunks split', () => {
		const stream = 'id: 1\r\ndata: a\r\n\r\nid: 2\rdata: b\r\rid: 3\ndata: c\n\ntail';
		const expected = ['id: 1\ndata: a', 'id: 2\ndata: b', 'id: 3\ndata: c'];
		for (let cut = 0; cut <= stream.length; cut++) {
			const one = normaliseLineEnds('', stream.slice(0, cut));
			const first = cutFrames(one.text);
			const two = normaliseLineEnds(one.carry, stream.slice(cut));
			const second = cutFrames(first.rest + two.text);
			expect([...first.frames, ...second.frames], `cut at ${cut}`).toEqual(expected);
			expect(second.rest).toBe('tail');
		}
	});

	it('keeps a trailing CR until it knows whether an LF follows', () => {
		expect(normaliseLineEnds('', 'data: a\r')).toEqual({ text: 'data: a', carry: '\r' });
		expect(normaliseLineEnds('\r', '\ndata: b')).toEqual({ text: '\ndata: b', carry: '' });
		expect(normaliseLineEnds('\r', 'data: b')).toEqual({ text: '\ndata: b', carry: '' });
		expect(normaliseLineEnds('', 'x\r', true)).toEqual({ text: 'x\n', carry: '' });
	});
});

describe('followChatJob', () => {
	it('asks for the job after the given id with the event-stream Accept header', async () => {
		const { calls, result } = await follow([], 4);
		expect(result).toEqual({ id: 4 });
		expect(calls[0].target).toBe('/app/chat/job%201?after=4');
		expect(new Headers(calls[0].init?.headers).get('Accept')).toBe('text/event-stream');
		expect(calls[0].init?.signal).toBeInstanceOf(AbortSignal);
	});

	it('reads a CRLF pair split across chunks like an LF', async () => {
		const { result, reload } = await follow(['id: 5\r', '\ndata: changed\r\n\r', '\n']);
		expect(result).toEqual({ id: 5 });
		expect(reload).toHaveBeenCalledTimes(1);
	});

	it('never lets a line-ending CR into an id or data text', async () => {
		const { result, progress } = await follow([
			'id: 6\r\ndata: {"type":"progress","description":"Reading"}\r\n\r\n'
		]);
		expect(result).toEqual({ id: 6 });
		expect(progress).toHaveBeenCalledWith('Reading');
	});

	it('finds a blank line split across chunks', async () => {
		const { result, reload } = await follow(['id: 1\ndata: a\n', '\nid: 2\ndata: b\n', '\n']);
		expect(result).toEqual({ id: 2 });
		expect(reload).toHaveBeenCalledTimes(2);
	});

	it('reloads once per chunk however many frames changed, never for progress or id-only frames', async () => {
		const { result, reload, progress } = await follow([
			'id: 1\ndata: a\n\nid: 2\ndata: b\n\n',
			'id: 3\ndata: {"type":"progress","description":"Searching"}\n\nid: 7\n\n',
			'data: \n\n'
		]);
		expect(result).toEqual({ id: 7 });
		expect(reload).toHaveBeenCalledTimes(1);
		expect(progress).toHaveBeenCalledWith('Searching');
	});

	it('never lowers the last id', async () => {
		const { result } = await follow(['id: 9\ndata: a\n\nid: 4\ndata: b\n\n'], 2);
		expect(result).toEqual({ id: 9 });
	});

	it('decodes a multi-byte character split across chunks', async () => {
		const bytes = encoder.encode('id: 1\ndata: {"type":"progress","description":"Café"}\n\n');
		const at = bytes.indexOf(0xc3) + 1;
		const { progress } = await follow([bytes.slice(0, at), bytes.slice(at)]);
		expect(progress).toHaveBeenCalledWith('Café');
	});

	it('skips a malformed progress frame and reads on', async () => {
		const { result, progress, reload } = await follow([
			'id: 1\ndata: {"type":"progress",oops\n\nid: 2\ndata: {"type":"progress","description":42}\n\n',
			'id: 3\ndata: {"type":"progress","description":"Done"}\n\n'
		]);
		expect(result).toEqual({ id: 3 });
		expect(progress).toHaveBeenCalledTimes(1);
		expect(progress).toHaveBeenCalledWith('Done');
		expect(reload).not.toHaveBeenCalled();
	});

	it('accepts one big chunk of small finished frames', async () => {
		const frames = Array.from({ length: 4000 }, (_, i) => `id: ${i + 1}\ndata: {"type":"progress","description":"${'x'.repeat(60)}"}\n\n`);
		const chunk = frames.join('');
		expect(chunk.length).toBeGreaterThan(maxStreamBuffer);
		const { result } = await follow([chunk]);
		expect(result).toEqual({ id: 4000 });
	});

	it.each([
		{ name: 'a finished frame over the bound in one chunk', chunks: ['id: 8\n\n', `data: ${'x'.repeat(maxStreamBuffer)}\n\n`] },
		{ name: 'an unfinished frame over the bound in one chunk', chunks: ['id: 8\n\n', `data: ${'x'.repeat(maxStreamBuffer)}`] },
		{
			name: 'an unfinished frame that grows past the bound',
			chunks: ['id: 8\n\ndata: ', ...Array.from({ length: 30 }, () => 'y'.repeat(10_000))]
		}
	])('fails on $name, keeping the last id', async ({ chunks }) => {
		const { result } = await follow(chunks);
		expect(result).toEqual({ error: new JobStreamError(STREAM_INVALID, 8) });
		expect((result as { error: JobStreamError }).error.lastId).toBe(8);
	});

	it('drops a partial frame left at the end of the body', async () => {
		const { result, reload } = await follow(['id: 1\ndata: a\n\nid: 2\ndata: b']);
		expect(result).toEqual({ id: 1 });
		expect(reload).toHaveBeenCalledTimes(1);
	});

	it('fails to connect on a refused answer or one without a body', async () => {
		for (const response of [new Response('no', { status: 404 }), new Response(null, { status: 200 })]) {
			const request = vi.fn(async () => response);
			const failure = await followChatJob(request, 'j', 3, new AbortController().signal, async () => {}).catch(
				(error: JobStreamError) => error
			);
			expect(failure).toBeInstanceOf(JobStreamError);
			expect(failure).toMatchObject({ message: STREAM_CONNECT_FAILED, lastId: 3 });
		}
	});

	it('resumes after the last id when a stream fails part-way', async () => {
		const { request, calls } = serve(
			['id: 1\ndata: a\n\nid: 2\ndata: {"type":"progress","description":"p"}\n\n', new Error('connection reset')],
			['id: 3\ndata: b\n\n']
		);
		const signal = new AbortController().signal;
		const reload = vi.fn(async () => {});
		let after = 0;
		await followChatJob(request, 'j', after, signal, reload).catch((error) => {
			expect(error).toBeInstanceOf(JobStreamError);
			after = (error as JobStreamError).lastId;
		});
		expect(after).toBe(2);
		after = await followChatJob(request, 'j', after, signal, reload);
		expect(after).toBe(3);
		expect(calls.map((call) => call.target)).toEqual(['/app/chat/j?after=0', '/app/chat/j?after=2']);
		expect(reload).toHaveBeenCalledTimes(2);
	});

	it('keeps the last id when the reload fails', async () => {
		const { request } = serve(['id: 4\ndata: a\n\n']);
		const failure = await followChatJob(request, 'j', 0, new AbortController().signal, async () => {
			throw new Error('Conversation could not be loaded.');
		}).catch((error: JobStreamError) => error);
		expect(failure).toMatchObject({ lastId: 4, message: 'Conversation could not be loaded.' });
	});

	it('stops reloading and reporting progress once aborted, and releases the body', async () => {
		const controller = new AbortController();
		let cancelled = false;
		const body = new ReadableStream<Uint8Array>({
			start(stream) {
				stream.enqueue(encoder.encode('id: 1\ndata: {"type":"progress","description":"p"}\n\nid: 2\ndata: a\n\n'));
			},
			cancel() {
				cancelled = true;
			}
		});
		const reload = vi.fn(async () => {});
		const progress = vi.fn();
		const request = vi.fn(async (_target: string, init?: RequestInit) => {
			init?.signal?.addEventListener('abort', () => {});
			controller.abort();
			return new Response(body);
		});
		await followChatJob(request, 'j', 0, controller.signal, reload, progress).catch(() => {});
		expect(reload).not.toHaveBeenCalled();
		expect(progress).not.toHaveBeenCalled();
		expect(cancelled).toBe(true);
	});
});
