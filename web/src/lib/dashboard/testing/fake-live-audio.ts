// Stand-ins for the Web Audio pieces live listening uses (the context, its buffers and
// sources, the worklet node), recording what was scheduled and connected.
import { vi } from 'vitest';
import { FakeSocket, fakeMicrophone } from './fake-call';

export interface Scheduled {
	samples: Float32Array;
	at: number;
}

export class FakeAudioContext {
	static instances: FakeAudioContext[] = [];
	/** Set to make addModule refuse. */
	static workletRefusal: unknown = null;
	currentTime = 0;
	state: 'running' | 'closed' = 'running';
	readonly destination = { name: 'speakers' };
	readonly scheduled: Scheduled[] = [];
	readonly modules: string[] = [];
	readonly connected: [unknown, unknown][] = [];
	readonly audioWorklet = {
		addModule: async (url: string) => {
			if (FakeAudioContext.workletRefusal) throw FakeAudioContext.workletRefusal;
			this.modules.push(url);
		}
	};

	constructor() {
		FakeAudioContext.instances.push(this);
	}

	static get last(): FakeAudioContext {
		const context = FakeAudioContext.instances.at(-1);
		if (!context) throw new Error('no audio context was made');
		return context;
	}

	async resume(): Promise<void> {}

	async close(): Promise<void> {
		if (this.state === 'closed') throw new DOMException('already closed', 'InvalidStateError');
		this.state = 'closed';
	}

	createBuffer(channels: number, length: number, sampleRate: number) {
		const samples = new Float32Array(length);
		return {
			numberOfChannels: channels,
			sampleRate,
			duration: length / sampleRate,
			samples,
			copyToChannel: (from: Float32Array, channel: number) => {
				if (channel !== 0) throw new Error('one channel only');
				samples.set(from);
			}
		};
	}

	createBufferSource() {
		const source = {
			buffer: null as { samples: Float32Array } | null,
			connect: (to: unknown) => this.connected.push([source, to]),
			start: (at: number) => this.scheduled.push({ samples: source.buffer!.samples, at })
		};
		return source;
	}

	createMediaStreamSource(stream: MediaStream) {
		const source = { stream, connect: (to: unknown) => this.connected.push([source, to]) };
		return source;
	}
}

export class FakeWorkletNode {
	static instances: FakeWorkletNode[] = [];
	disconnected = false;
	portClosed = false;
	readonly port = {
		onmessage: null as ((event: { data: Uint8Array }) => void) | null,
		close: () => void (this.portClosed = true)
	};

	constructor(
		readonly context: FakeAudioContext,
		readonly name: string,
		readonly options: AudioWorkletNodeOptions
	) {
		FakeWorkletNode.instances.push(this);
	}

	disconnect(): void {
		this.disconnected = true;
	}

	/** The worklet posts one packet. */
	post(packet = new Uint8Array(160).fill(0x55)): void {
		this.port.onmessage?.({ data: packet });
	}
}

/** Puts the fakes in place of the browser's audio, microphone and sockets. */
export function installLiveAudioFakes() {
	const microphone = fakeMicrophone();
	const getUserMedia = vi.fn(async (constraints: MediaStreamConstraints) => {
		void constraints;
		return microphone.stream;
	});
	FakeAudioContext.instances = [];
	FakeAudioContext.workletRefusal = null;
	FakeWorkletNode.instances = [];
	FakeSocket.instances = [];
	vi.stubGlobal('AudioContext', FakeAudioContext);
	vi.stubGlobal('AudioWorkletNode', FakeWorkletNode);
	vi.stubGlobal('WebSocket', FakeSocket);
	vi.stubGlobal('navigator', { mediaDevices: { getUserMedia } });
	return { microphone, getUserMedia, restore: () => vi.unstubAllGlobals() };
}
