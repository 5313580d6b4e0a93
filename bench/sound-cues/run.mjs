// node bench/sound-cues/run.mjs: bundles the sound engine for a page, runs it in Debian's
// Chromium and prints the main-thread cost of one play per default recipe at strong emphasis
// beside a 60 Hz frame and a bare one-oscillator beep, and the audio nodes a burst of typing faster than the cue throttle
// keeps connected at once, against the graph's own five.
import { join } from 'node:path';
import { fromE2e, launchChromium } from '../page-bench.mjs';

const here = import.meta.dirname;
const { build } = fromE2e('esbuild');

const FRAME = 1000 / 60;
const ROUNDS = 40;

const bundled = await build({ entryPoints: [join(here, 'entry.ts')], bundle: true, write: false, format: 'iife', target: 'es2022', logLevel: 'warning' });
const script = bundled.outputFiles[0].text;
const browser = await launchChromium(['--autoplay-policy=no-user-gesture-required']);
try {
	// A page of its own for each part, cross-origin isolated so performance.now() resolves to microseconds.
	const open = async () => {
		const page = await browser.newPage();
		await page.route('http://localhost/bench', (route) =>
			route.fulfill({
				contentType: 'text/html',
				headers: { 'Cross-Origin-Opener-Policy': 'same-origin', 'Cross-Origin-Embedder-Policy': 'require-corp' },
				body: '<!doctype html><html><body></body></html>'
			})
		);
		await page.goto('http://localhost/bench');
		await page.addScriptTag({ content: script });
		return page;
	};
	const costsPage = await open();
	const isolated = await costsPage.evaluate(() => crossOriginIsolated);
	const costs = await costsPage.evaluate((rounds) => window.playCosts(rounds), ROUNDS);
	const typing = await (await open()).evaluate(() => window.typingBurst(200, 10));

	const ms = (value) => `${value.toFixed(3)} ms`.padStart(10);
	console.log(`Sound cues in Chromium: one playSound per default recipe at strong emphasis, ${ROUNDS} plays each`);
	console.log(`timer resolution: ${isolated ? 'microseconds (cross-origin isolated)' : '0.1 ms'}`);
	const [beep, ...plays] = costs;
	console.log('recipe        median       worst   worst / 16.7 ms frame   median / bare beep');
	for (const { name, median, worst } of [...plays, beep]) {
		const ratio = `${(median / beep.median).toFixed(1)}x`;
		console.log(`${name.padEnd(10)} ${ms(median)}  ${ms(worst)}   ${((100 * worst) / FRAME).toFixed(1).padStart(5)} %   ${ratio.padStart(18)}`);
	}
	console.log(`typing: 200 keys 10 ms apart (cue throttle 40 ms): ${typing.cues} cues, at most ${typing.most} nodes connected at once, ${typing.after} after the last clean-up (the graph alone: 5)`);
} finally {
	await browser.close();
}
