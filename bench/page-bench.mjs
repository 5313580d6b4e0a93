// What the benchmarks that run in a page share: Debian's Chromium as Playwright drives it, a
// bench entry built with the interface's own Vite into one script, and the median.
import { createRequire } from 'node:module';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';

export const root = resolve(import.meta.dirname, '..');
export const web = join(root, 'web');
export const fromWeb = createRequire(join(web, 'package.json'));
export const fromE2e = createRequire(join(root, 'tests/e2e/package.json'));
const { chromium } = fromE2e('playwright-core');

/** Headless Chromium without its background traffic, with `extraArgs` added. */
export function launchChromium(extraArgs = []) {
	return chromium.launch({
		executablePath: '/usr/bin/chromium',
		args: ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking', '--disable-component-update', '--disable-sync', ...extraArgs]
	});
}

/**
 * The bench entry `entry` (a file of the folder `here`) built as one minified script that sets
 * the global `bench`; `$lib` is the interface's library. `plugins`, `alias` (more aliases, after
 * `$lib`), `conditions`, `define` and `cssFileName` go to Vite as they are.
 */
export async function buildBenchScript(here, entry, { plugins = [], alias = [], conditions, define, cssFileName } = {}) {
	const { build } = await import(fromWeb.resolve('vite'));
	const out = mkdtempSync(join(tmpdir(), 'tolvaris-bench-'));
	try {
		await build({
			configFile: false,
			logLevel: 'warn',
			root: here,
			plugins,
			resolve: { alias: [{ find: '$lib', replacement: join(web, 'src/lib') }, ...alias], ...(conditions && { conditions }) },
			build: {
				outDir: out,
				emptyOutDir: true,
				minify: true,
				lib: { entry: join(here, entry), formats: ['iife'], name: 'bench', fileName: () => 'bench.js', ...(cssFileName && { cssFileName }) }
			},
			...(define && { define })
		});
		return readFileSync(join(out, 'bench.js'), 'utf8');
	} finally {
		rmSync(out, { recursive: true, force: true });
	}
}

export function median(values) {
	const sorted = [...values].sort((a, b) => a - b);
	return sorted[Math.floor(sorted.length / 2)];
}
