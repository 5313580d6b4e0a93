// node bench/phone-microphone/run.mjs: the phone-microphone worklet in Debian's Chromium,
// encoding 60 s of 48 kHz audio (a tone with noise) in an OfflineAudioContext. Prints its
// speed as a multiple of real time and its time per 128-frame render quantum against the
// 2.67 ms a quantum lasts, beside the same graph without the worklet and a plain encoder loop
// over the same input on the page's thread.
import { readFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { join } from 'node:path';
import { launchChromium, root } from '../page-bench.mjs';

const worklet = readFileSync(join(root, 'web/src/lib/dashboard/live-audio/phone-microphone.worklet'), 'utf8');

const RATE = 48_000;
const SECONDS = 60;
const ROUNDS = 3;
const QUANTUM_MS = (128 / RATE) * 1000;

// A page and the worklet from a server of its own (worklet loads bypass request routing).
const server = createServer((req, res) => {
	const script = req.url.endsWith('.worklet');
	res.writeHead(200, { 'Content-Type': script ? 'text/javascript' : 'text/html' });
	res.end(script ? worklet : '<!doctype html><html><body></body></html>');
});
await new Promise((done) => server.listen(0, '127.0.0.1', done));
const browser = await launchChromium();
try {
	const page = await browser.newPage();
	await page.goto(`http://127.0.0.1:${server.address().port}/bench`);
	const result = await page.evaluate(
		async ({ rate, seconds, rounds }) => {
			const frames = rate * seconds;
			const source = (context) => {
				const tone = new OscillatorNode(context, { frequency: 440 });
				const noise = new AudioBufferSourceNode(context, { loop: true });
				const buffer = context.createBuffer(1, rate, rate);
				const data = buffer.getChannelData(0);
				for (let i = 0; i < data.length; i++) data[i] = (Math.random() * 2 - 1) * 0.1;
				noise.buffer = buffer;
				const mix = new GainNode(context, { gain: 0.6 });
				tone.connect(mix);
				noise.connect(mix);
				tone.start();
				noise.start();
				return mix;
			};
			const best = (times) => Math.min(...times);
			const withWorklet = [];
			const without = [];
			let packets = 0;
			for (let round = 0; round < rounds; round++) {
				const context = new OfflineAudioContext(1, frames, rate);
				await context.audioWorklet.addModule('/phone-microphone.worklet');
				const node = new AudioWorkletNode(context, 'tolvaris-phone-microphone', { numberOfInputs: 1, numberOfOutputs: 0 });
				let posted = 0;
				node.port.onmessage = () => (posted += 1);
				source(context).connect(node);
				const start = performance.now();
				await context.startRendering();
				withWorklet.push(performance.now() - start);
				await new Promise((done) => setTimeout(done, 300));
				packets = posted;

				const plain = new OfflineAudioContext(1, frames, rate);
				source(plain).connect(plain.destination);
				const plainStart = performance.now();
				await plain.startRendering();
				without.push(performance.now() - plainStart);
			}

			// The same encoding as a plain loop over the rendered input.
			const reference = new OfflineAudioContext(1, frames, rate);
			source(reference).connect(reference.destination);
			const input = (await reference.startRendering()).getChannelData(0);
			const out = new Uint8Array(Math.ceil((frames * 8000) / rate));
			const loops = [];
			for (let round = 0; round < rounds; round++) {
				const start = performance.now();
				let phase = 0;
				let sum = 0;
				let count = 0;
				let index = 0;
				for (let i = 0; i < input.length; i++) {
					sum += input[i];
					count += 1;
					phase += 8000;
					if (phase < rate) continue;
					phase -= rate;
					const s = sum / count;
					const clamped = s > 1 ? 1 : s < -1 ? -1 : s;
					const pcm = Math.floor(clamped * 32767 + 0.5);
					const magnitude = Math.min(32635, Math.abs(pcm)) + 132;
					const exponent = Math.max(0, 31 - Math.clz32(magnitude) - 7);
					out[index++] = ((pcm < 0 ? 128 : 0) | (exponent << 4) | ((magnitude >> (exponent + 3)) & 15)) ^ 255;
					sum = 0;
					count = 0;
				}
				loops.push(performance.now() - start);
			}
			return { worklet: best(withWorklet), graph: best(without), loop: best(loops), packets };
		},
		{ rate: RATE, seconds: SECONDS, rounds: ROUNDS }
	);

	const quanta = (RATE * SECONDS) / 128;
	const ms = (value) => `${value.toFixed(1)} ms`.padStart(10);
	const perQuantum = (value) => `${((value / quanta) * 1000).toFixed(2)} µs`.padStart(10);
	console.log(`Phone microphone worklet in Chromium: ${SECONDS} s of ${RATE} Hz audio in an OfflineAudioContext, best of ${ROUNDS}`);
	console.log(`packets posted: ${result.packets} (expected ${SECONDS * 50})`);
	console.log('                         total   per quantum   real time   quantum share of its 2.67 ms');
	const row = (name, value) =>
		console.log(`${name.padEnd(22)}${ms(value)}  ${perQuantum(value)}  ${`${((SECONDS * 1000) / value).toFixed(0)}x`.padStart(9)}   ${((100 * value) / quanta / QUANTUM_MS).toFixed(2).padStart(6)} %`);
	row('with the worklet', result.worklet);
	row('same graph, no worklet', result.graph);
	row('plain encoder loop', result.loop);
	console.log(`the worklet's own share: ${perQuantum(Math.max(0, result.worklet - result.graph))} per quantum`);
} finally {
	await browser.close();
	server.close();
}
