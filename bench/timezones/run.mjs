// node bench/timezones/run.mjs: builds the time-zone list of the phone settings in Debian's
// Chromium and prints the time per build over every zone the engine knows, beside the plain
// reading of the rule (a new formatter per zone, localeCompare) in the same run.
import { buildBenchScript, launchChromium, median } from '../page-bench.mjs';

const here = import.meta.dirname;

const script = await buildBenchScript(here, 'entry.ts');
const browser = await launchChromium();
try {
	const runs = [];
	// A fresh page per run, so each run's first build starts without formatters.
	for (let run = 0; run < 5; run++) {
		const page = await browser.newPage();
		await page.setContent('<!doctype html><html><body></body></html>');
		await page.addScriptTag({ content: script });
		runs.push(await page.evaluate(() => window.runBench(30)));
		await page.close();
	}
	report(runs);
} finally {
	await browser.close();
}

function report(runs) {
	const ms = (value) => `${value.toFixed(3)} ms`;
	const shipped = median(runs.flatMap((run) => run.shipped));
	const plain = median(runs.flatMap((run) => run.plain));
	const first = median(runs.map((run) => run.first));
	console.log(`Time-zone list (timezoneOptions) in Chromium: ${runs[0].zones} zones, ${runs.length} pages x 30 builds (medians)`);
	console.log(`first build of a page   ${ms(first).padStart(12)}`);
	console.log(`each later build        ${ms(shipped).padStart(12)}`);
	console.log(`plain rule, each build  ${ms(plain).padStart(12)}   ${(plain / shipped).toFixed(1)}x the later builds`);
	console.log(`same list as the plain rule: ${runs.every((run) => run.same) ? 'yes' : 'NO'}`);
}
