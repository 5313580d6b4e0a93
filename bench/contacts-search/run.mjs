// node bench/contacts-search/run.mjs: builds the bench page with the interface's own Vite,
// runs it in Debian's Chromium and prints, per keystroke, the time the Contacts page takes to
// match, sort and group 1000 contacts for an empty search, a letter and digits, beside sorting
// the 1000 names alone with the same comparison in the same run.
import { createRequire } from 'node:module';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const root = resolve(here, '../..');
const web = join(root, 'web');
const fromWeb = createRequire(join(web, 'package.json'));
const fromE2e = createRequire(join(root, 'tests/e2e/package.json'));
const { build } = await import(fromWeb.resolve('vite'));
const { chromium } = fromE2e('playwright-core');

const searches = ['', 'm', 'ma', 'mar', 'jose', '555', '2025551'];

const out = mkdtempSync(join(tmpdir(), 'tolvaris-bench-'));
try {
	await build({
		configFile: false,
		logLevel: 'warn',
		root: here,
		resolve: { alias: [{ find: '$lib', replacement: join(web, 'src/lib') }] },
		build: {
			outDir: out,
			emptyOutDir: true,
			minify: true,
			lib: { entry: join(here, 'entry.ts'), formats: ['iife'], name: 'bench', fileName: () => 'bench.js' }
		}
	});
	const script = readFileSync(join(out, 'bench.js'), 'utf8');
	const browser = await chromium.launch({
		executablePath: '/usr/bin/chromium',
		args: ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking', '--disable-component-update', '--disable-sync', '--lang=en-US']
	});
	try {
		const page = await browser.newPage({ locale: 'en-US' });
		await page.setContent('<!doctype html><html><body></body></html>');
		await page.addScriptTag({ content: script });
		await page.evaluate((list) => window.bench.runBench(list, 20), searches); // warm-up
		report(await page.evaluate((list) => window.bench.runBench(list, 200), searches));
	} finally {
		await browser.close();
	}
} finally {
	rmSync(out, { recursive: true, force: true });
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
