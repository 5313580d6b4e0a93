// A recording stand-in for an AudioContext: nodes remember their connections and every
// automation call, so tests can read what the engine scheduled without a sound device.

export type Automation = [method: string, value: number, time: number];

export class FakeParam {
	value: number;
	calls: Automation[] = [];
	constructor(value = 0) {
		this.value = value;
	}
	setValueAtTime(value: number, time: number) {
		this.calls.push(['set', value, time]);
		return this;
	}
	linearRampToValueAtTime(value: number, time: number) {
		this.calls.push(['linear', value, time]);
		return this;
	}
	exponentialRampToValueAtTime(value: number, time: number) {
		if (value <= 0) throw new RangeError('exponential ramps need a positive target');
		this.calls.push(['exponential', value, time]);
		return this;
	}
	setTargetAtTime(value: number, time: number, constant: number) {
		this.calls.push(['target', value, time]);
		this.calls.push(['constant', constant, time]);
		return this;
	}
	cancelScheduledValues(time: number) {
		this.calls.push(['cancel', 0, time]);
		return this;
	}
}

export class FakeNode {
	kind: string;
	outputs = new Set<FakeNode>();
	/** Every node this one was ever connected to. */
	history = new Set<FakeNode>();
	started: [number, number?][] = [];
	stopped: number[] = [];
	[field: string]: unknown;
	constructor(
		readonly context: FakeContext,
		kind: string,
		params: Record<string, number> = {}
	) {
		this.kind = kind;
		for (const [name, value] of Object.entries(params)) this[name] = new FakeParam(value);
		context.nodes.push(this);
	}
	connect(target: FakeNode) {
		this.context.failOn('connect');
		this.outputs.add(target);
		this.history.add(target);
		return target;
	}
	disconnect() {
		this.outputs.clear();
	}
	start(time: number, offset?: number) {
		this.started.push([time, offset]);
	}
	stop(time: number) {
		this.stopped.push(time);
	}
}

export class FakeBuffer {
	channels: Float32Array[];
	constructor(
		count: number,
		readonly length: number,
		readonly sampleRate: number
	) {
		this.channels = Array.from({ length: count }, () => new Float32Array(length));
	}
	get duration() {
		return this.length / this.sampleRate;
	}
	getChannelData(index: number) {
		return this.channels[index];
	}
}

export type ResumeOutcome = 'resolve' | 'reject' | 'throw' | 'pending';

export class FakeContext {
	state: AudioContextState = 'running';
	currentTime = 0;
	sampleRate = 48000;
	nodes: FakeNode[] = [];
	destination: FakeNode;
	resumeOutcome: ResumeOutcome = 'resolve';
	resumes = 0;
	/** A node kind or 'connect' the context refuses, as a web view may. */
	refuse = new Set<string>();

	constructor() {
		this.destination = new FakeNode(this, 'destination');
	}

	failOn(kind: string) {
		if (this.refuse.has(kind)) throw new DOMException(`${kind} is not supported`, 'NotSupportedError');
	}

	private node(kind: string, params: Record<string, number> = {}) {
		this.failOn(kind);
		return new FakeNode(this, kind, params);
	}

	createGain() {
		return this.node('gain', { gain: 1 });
	}
	createBiquadFilter() {
		return this.node('biquad', { frequency: 350, Q: 1 });
	}
	createWaveShaper() {
		return this.node('shaper');
	}
	createConvolver() {
		return this.node('convolver');
	}
	createOscillator() {
		return this.node('oscillator', { frequency: 440, detune: 0 });
	}
	createBufferSource() {
		return this.node('source');
	}
	createBuffer(channels: number, length: number, sampleRate: number) {
		this.failOn('buffer');
		return new FakeBuffer(channels, length, sampleRate);
	}

	resume(): Promise<void> {
		this.resumes += 1;
		if (this.resumeOutcome === 'throw') throw new DOMException('not allowed', 'InvalidStateError');
		if (this.resumeOutcome === 'reject') return Promise.reject(new DOMException('Failed to start the audio device', 'NotAllowedError'));
		if (this.resumeOutcome === 'pending') return new Promise(() => {});
		this.state = 'running';
		return Promise.resolve();
	}

	/** Nodes that still feed another node. */
	connected(): FakeNode[] {
		return this.nodes.filter((node) => node.outputs.size > 0);
	}

	/** The graph's output gain (5.8), once made: the latest, after a graph that failed half-way. */
	output(): FakeNode | undefined {
		return this.nodes.findLast((node) => node.kind === 'gain' && (node.gain as FakeParam).value === 5.8);
	}

	/** Voice gain nodes, oldest first: gains that were connected to the output; `live` keeps the connected ones. */
	voices({ live = false } = {}): FakeNode[] {
		const output = this.output();
		if (!output) return [];
		return this.nodes.filter((node) => node.kind === 'gain' && (live ? node.outputs : node.history).has(output));
	}
}
