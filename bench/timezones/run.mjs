// node bench/timezones/run.mjs: builds the time-zone list of the phone settings in Debian's
// Chromium and prints the time per build over every zone the engine knows, beside the plain
// reading of the rule (a new formatter per zone, localeCompare) in the same run.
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
		args: ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking', '--disable-component-update', '--disable-sync']
	});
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
} finally {
	rmSync(out, { recursive: true, force: true });
}

function median(values) {
	const sorted = [...values].sort((a, b) => a - b);
	return sorted[Math.floor(sorted.length / 2)];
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
