// node bench/contacts-search/run.mjs: builds the bench page with the interface's own Vite,
// runs it in Debian's Chromium and prints, per keystroke, the time the Contacts page takes to
// match, sort and group 1000 contacts for an empty search, a letter and digits, beside sorting
// the 1000 names alone with the same comparison in the same run.
import { buildBenchScript, launchChromium } from '../page-bench.mjs';

const here = import.meta.dirname;

const searches = ['', 'm', 'ma', 'mar', 'jose', '555', '2025551'];

const script = await buildBenchScript(here, 'entry.ts');
const browser = await launchChromium(['--lang=en-US']);
try {
	const page = await browser.newPage({ locale: 'en-US' });
	await page.setContent('<!doctype html><html><body></body></html>');
	await page.addScriptTag({ content: script });
	await page.evaluate((list) => window.bench.runBench(list, 20), searches); // warm-up
	report(await page.evaluate((list) => window.bench.runBench(list, 200), searches));
} finally {
	await browser.close();
}

function report(samples) {
	const ms = (value) => `${value.toFixed(3)} ms`;
	console.log('Contacts search: match, sort and group 1000 contacts per keystroke in Chromium (medians of 200)');
	console.log('search        shown  groups   page (match+sort+group)   names sorted alone   ratio');
	for (const sample of samples) {
		const label = sample.search === '' ? '(empty)' : JSON.stringify(sample.search);
		console.log(
			`${label.padEnd(12)} ${String(sample.shown).padStart(6)} ${String(sample.groups).padStart(7)}   ${ms(sample.page).padStart(23)}   ${ms(sample.sortOnly).padStart(18)}   ${(sample.page / sample.sortOnly).toFixed(1)}x`
		);
	}
}
