// Stand-ins for what a voice call touches in the browser (microphone, recorder, sockets,
// audio elements, object URLs) and for the call endpoint, so the engine and the dialog can
// be driven step by step in tests.
import { vi } from 'vitest';

export class FakeTrack {
	enabled = true;
	readyState: 'live' | 'ended' = 'live';
	stop(): void {
		this.readyState = 'ended';
	}
}

export function fakeMicrophone(): { stream: MediaStream; track: FakeTrack } {
	const track = new FakeTrack();
	const stream = { getTracks: () => [track], getAudioTracks: () => [track] } as unknown as MediaStream;
	return { stream, track };
}

export class FakeSocket {
	static readonly CONNECTING = 0;
	static readonly OPEN = 1;
	static readonly CLOSING = 2;
	static readonly CLOSED = 3;
	static instances: FakeSocket[] = [];
	readonly url: string;
	readyState = 0;
	bufferedAmount = 0;
	sent: unknown[] = [];
	closeCalls = 0;
	onopen: ((event: Event) => void) | null = null;
	onmessage: ((event: { data: unknown }) => void) | null = null;
	onerror: ((event: Event) => void) | null = null;
	onclose: ((event: { code: number; reason: string }) => void) | null = null;

	constructor(url: string | URL) {
		this.url = String(url);
		FakeSocket.instances.push(this);
	}

	static get last(): FakeSocket {
		const socket = FakeSocket.instances.at(-1);
		if (!socket) throw new Error('no socket was opened');
		return socket;
	}

	send(data: unknown): void {
		if (this.readyState !== 1) throw new Error('the socket is not open');
		this.sent.push(data);
	}

	close(): void {
		this.closeCalls += 1;
		this.readyState = 3;
	}

	// What the other side does:
	open(): void {
		this.readyState = 1;
		this.onopen?.(new Event('open'));
	}

	receive(message: unknown): void {
		this.onmessage?.({ data: typeof message === 'string' ? message : JSON.stringify(message) });
	}

	error(): void {
		this.onerror?.(new Event('error'));
	}

	drop(): void {
		this.shut(1006, '');
	}

	/** The other side closes the socket with a code and reason. */
	shut(code: number, reason: string): void {
		this.readyState = 3;
		this.onclose?.({ code, reason });
	}

	/** The text frames sent, parsed. */
	texts(): unknown[] {
		return this.sent.filter((data) => typeof data === 'string').map((data) => JSON.parse(data as string));
	}
}

export interface FakeRecorder {
	stream: MediaStream;
	options?: MediaRecorderOptions;
	state: 'inactive' | 'recording';
	timeslice: number | undefined;
	ondataavailable: ((event: { data: Blob }) => void) | null;
	onerror: ((event: Event) => void) | null;
	emit(bytes: number): void;
}

/** A recorder class that supports `formats`; `failing` makes its construction throw. */
export function recorderClass(formats: string[], failing = false) {
	const made: FakeRecorder[] = [];
	class Recorder implements FakeRecorder {
		static instances = made;
		static isTypeSupported(format: string): boolean {
			return formats.includes(format);
		}
		state: 'inactive' | 'recording' = 'inactive';
		timeslice: number | undefined;
		ondataavailable: ((event: { data: Blob }) => void) | null = null;
		onerror: ((event: Event) => void) | null = null;
		constructor(
			readonly stream: MediaStream,
			readonly options?: MediaRecorderOptions
		) {
			if (failing) throw new DOMException('The recorder cannot record this stream.', 'NotSupportedError');
			made.push(this);
		}
		start(timeslice?: number): void {
			this.state = 'recording';
			this.timeslice = timeslice;
		}
		stop(): void {
			this.state = 'inactive';
		}
		emit(bytes: number): void {
			this.ondataavailable?.({ data: new Blob([new Uint8Array(bytes)]) });
		}
	}
	return Recorder;
}

export class FakeAudio {
	static instances: FakeAudio[] = [];
	/** Set to make every play() refuse with it. */
	static refusal: unknown = null;
	src: string;
	srcObject: unknown = null;
	loop = false;
	paused = true;
	currentTime = 0;
	onended: (() => void) | null = null;
	onerror: (() => void) | null = null;

	constructor(src = '') {
		this.src = src;
		FakeAudio.instances.push(this);
	}

	static get speech(): FakeAudio[] {
		return FakeAudio.instances.filter((audio) => !audio.loop);
	}

	play(): Promise<void> {
		if (FakeAudio.refusal) return Promise.reject(FakeAudio.refusal);
		this.paused = false;
		return Promise.resolve();
	}

	pause(): void {
		this.paused = true;
	}

	removeAttribute(name: string): void {
		if (name === 'src') this.src = '';
	}

	// What the media does:
	end(): void {
		this.onended?.();
	}

	break(): void {
		this.onerror?.();
	}
}

/** A reply body the test writes piece by piece. */
export function replyBody(contentType = 'text/event-stream; charset=utf-8') {
	const encoder = new TextEncoder();
	let controller!: ReadableStreamDefaultController<Uint8Array>;
	const stream = new ReadableStream<Uint8Array>({ start: (c) => void (controller = c) });
	return {
		response: new Response(stream, { headers: { 'Content-Type': contentType } }),
		write: (text: string) => controller.enqueue(encoder.encode(text)),
		end: () => controller.close(),
		fail: (error: unknown) => controller.error(error)
	};
}

export const frame = (event: unknown): string => `data: ${JSON.stringify(event)}\n\n`;
export const textFrame = (text: string): string => frame({ type: 'text', text });

export interface CallPost {
	action: string;
	body: Record<string, unknown>;
}

type Answer = Response | Promise<Response> | (() => Response | Promise<Response>);

/** The call endpoint: answers per action, in the order queued; records every post. */
export class CallBackend {
	posts: CallPost[] = [];
	ticket: Record<string, unknown> = { ticket: 'ticket-1', backgroundAudio: '', typingSounds: false, transport: 'pipeline' };
	readonly #queued = new Map<string, Answer[]>();

	/** Queues the answer of the next post of an action. */
	answer(action: string, answer: Answer): void {
		this.#queued.set(action, [...(this.#queued.get(action) ?? []), answer]);
	}

	of(action: string): Record<string, unknown>[] {
		return this.posts.filter((post) => post.action === action).map((post) => post.body);
	}

	spoken(): string[] {
		return this.of('speak').map((body) => body.text as string);
	}

	request = vi.fn(async (target: string, init: RequestInit = {}): Promise<Response> => {
		if (target !== '/app/call' || init.method !== 'POST') throw new Error(`unexpected request ${init.method} ${target}`);
		if ((init.headers as Record<string, string>)['Content-Type'] !== 'application/json') throw new Error('not a JSON post');
		const body = JSON.parse(init.body as string) as Record<string, unknown>;
		const action = body.action as string;
		this.posts.push({ action, body });
		const queued = this.#queued.get(action)?.shift();
		if (queued) return typeof queued === 'function' ? queued() : queued;
		switch (action) {
			case 'connect':
				return Response.json(this.ticket);
			case 'speak':
			case 'background':
			case 'typing':
				return new Response(new Uint8Array(8), { headers: { 'Content-Type': 'audio/wav' } });
			case 'reply':
				return new Response(textFrame('Okay.'), { headers: { 'Content-Type': 'text/event-stream' } });
			default:
				return Response.json({ message: 'Unknown action.' }, { status: 400 });
		}
	});
}

/**
 * Puts the fakes in place of the browser's microphone, recorder, sockets, audio and object
 * URLs; answers what was installed. `restore` puts the originals back.
 */
export function installCallFakes(options: { recorder?: unknown; mediaDevices?: unknown } = {}) {
	const microphone = fakeMicrophone();
	const getUserMedia = vi.fn(async (constraints: MediaStreamConstraints) => {
		void constraints;
		return microphone.stream;
	});
	const Recorder = recorderClass(['audio/webm;codecs=opus', 'audio/mp4']);
	FakeSocket.instances = [];
	FakeAudio.instances = [];
	FakeAudio.refusal = null;
	vi.stubGlobal('navigator', { mediaDevices: 'mediaDevices' in options ? options.mediaDevices : { getUserMedia } });
	vi.stubGlobal('MediaRecorder', 'recorder' in options ? options.recorder : Recorder);
	vi.stubGlobal('WebSocket', FakeSocket);
	vi.stubGlobal('Audio', FakeAudio);
	const urls = { made: [] as string[], revoked: [] as string[] };
	const createObjectURL = URL.createObjectURL;
	const revokeObjectURL = URL.revokeObjectURL;
	URL.createObjectURL = () => {
		const url = `blob:call/${urls.made.length + 1}`;
		urls.made.push(url);
		return url;
	};
	URL.revokeObjectURL = (url: string) => void urls.revoked.push(url);
	return {
		microphone,
		getUserMedia,
		Recorder,
		urls,
		restore() {
			vi.unstubAllGlobals();
			URL.createObjectURL = createObjectURL;
			URL.revokeObjectURL = revokeObjectURL;
		}
	};
}
