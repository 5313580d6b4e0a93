// node bench/stream-render/run.mjs: builds the bench page with the interface's own Vite and
// Svelte, runs it in Debian's Chromium and prints the work per chunk at 1, 8 and 24 KB of
// text and for the whole stream, beside marked alone on the same text in the same run.
import { join } from 'node:path';
import { buildBenchScript, fromWeb, launchChromium, median, web } from '../page-bench.mjs';

const here = import.meta.dirname;
const { svelte } = await import(fromWeb.resolve('@sveltejs/vite-plugin-svelte'));

const script = await buildBenchScript(here, 'entry.svelte.ts', {
	plugins: [svelte({ compilerOptions: { runes: true } })],
	alias: [
		{ find: /^svelte$/, replacement: join(web, 'node_modules/svelte/src/index-client.js') },
		{ find: /^svelte\/(.*)$/, replacement: join(web, 'node_modules/svelte/src/$1') },
		{ find: /^marked$/, replacement: fromWeb.resolve('marked') }
	],
	conditions: ['browser', 'svelte'],
	define: { 'process.env.NODE_ENV': '"production"' },
	cssFileName: 'bench'
});
const browser = await launchChromium();
try {
	const page = await browser.newPage();
	await page.setContent('<!doctype html><html><body></body></html>');
	await page.addScriptTag({ content: script });
	await page.evaluate(() => window.runBench(24 * 1024, 100)); // warm-up
	const runs = [];
	for (let run = 0; run < 5; run++) runs.push(await page.evaluate(() => window.runBench(24 * 1024, 100)));
	report(runs);
} finally {
	await browser.close();
}

function report(runs) {
	const ms = (value) => `${value.toFixed(3)} ms`.padStart(12);
	const paths = ['component', 'full', 'marked'];
	const medians = (samples) => Object.fromEntries(paths.map((path) => [path, median(samples.map((s) => s[path]))]));
	const at = (kb) => {
		const chars = kb * 1024;
		// The chunks within 500 characters of the mark, over every run.
		return medians(runs.flatMap((samples) => samples.filter((sample) => Math.abs(sample.chars - chars) <= 500)));
	};
	console.log('Streamed reply: 24 KB in 100-byte chunks through AssistantMarkdown (parse, sanitise, reveal) in Chromium');
	console.log(`chunks per stream: ${runs[0].length}, runs: ${runs.length} (medians)`);
	console.log('text     incremental     full path   marked alone   incremental/full   incremental/marked');
	const row = (label, { component, full, marked }) =>
		console.log(`${label}  ${ms(component)}  ${ms(full)}   ${ms(marked)}   ${(component / full).toFixed(2).padStart(16)}   ${(component / marked).toFixed(2).padStart(18)}`);
	let largest;
	for (const kb of [1, 8, 24]) {
		largest = at(kb);
		row(`${String(kb).padStart(2)} KB `, largest);
	}
	const totals = medians(runs.map((samples) => Object.fromEntries(paths.map((path) => [path, samples.reduce((sum, s) => sum + s[path], 0)]))));
	row('whole  ', totals);
	// Targets: a chunk at 24 KB at most half of the full path; the stream at most twice marked.
	const chunkOk = largest.component <= largest.full / 2;
	const wholeOk = totals.component <= totals.marked * 2;
	console.log(`targets: chunk at 24 KB <= 0.5x full path: ${chunkOk ? 'met' : 'MISSED'}; whole stream <= 2x marked: ${wholeOk ? 'met' : 'MISSED'}`);
}
