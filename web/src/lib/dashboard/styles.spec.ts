import { existsSync, readdirSync, readFileSync, statSync } from 'node:fs';
import { dirname, join, relative, resolve } from 'node:path';
import { describe, expect, it } from 'vitest';

// The static imports of the interface's modules, read from their sources.
const lib = resolve(import.meta.dirname, '..');
const importPattern = /^\s*import\s+(type\s+)?(?:([^'";]*?)\s+from\s+)?['"]([^'"]+)['"]/gm;

function resolveImport(request: string, from: string): string | null {
	const specifier = request.replace(/\?.*$/, ''); // Vite's ?url and the like
	const base = specifier.startsWith('$lib/')
		? join(lib, specifier.slice('$lib/'.length))
		: specifier.startsWith('.')
			? resolve(dirname(from), specifier)
			: null;
	if (base === null) return null; // a package
	const file = [base, `${base}.ts`, `${base}.js`, join(base, 'index.ts')].find((candidate) => existsSync(candidate) && statSync(candidate).isFile());
	if (!file) throw new Error(`${relative(lib, from)}: cannot resolve ${specifier}`);
	return file;
}

function staticImports(file: string): string[] {
	let source = readFileSync(file, 'utf8');
	if (file.endsWith('.svelte')) source = [...source.matchAll(/<script[^>]*>([\s\S]*?)<\/script>/g)].map((match) => match[1]).join('\n');
	const imports: string[] = [];
	for (const [, typeOnly, clause, specifier] of source.matchAll(importPattern)) {
		if (typeOnly) continue;
		const names = clause?.trim();
		if (names?.startsWith('{') && names.slice(1, -1).split(',').every((name) => /^\s*(type\s|$)/.test(name))) continue;
		const target = resolveImport(specifier, file);
		if (target) imports.push(target);
	}
	return imports;
}

/** Every module reached from the roots by static imports, without entering `skip`. */
function reach(roots: string[], skip = new Set<string>()): Set<string> {
	const seen = new Set<string>();
	const pending = [...roots];
	while (pending.length > 0) {
		const file = pending.pop()!;
		if (seen.has(file) || skip.has(file)) continue;
		seen.add(file);
		if (!file.endsWith('.css')) pending.push(...staticImports(file));
	}
	return seen;
}

/** The first screen's modules, the panels loaded on demand, and what the other pages load. */
function dashboardModules(): { firstScreen: Set<string>; onDemand: string[]; otherPages: Set<string> } {
	const firstScreen = reach([join(lib, 'dashboard/DashboardLayout.svelte')]);
	const routes = resolve(lib, '../routes');
	const pages = readdirSync(routes, { recursive: true, encoding: 'utf8' })
		.filter((file) => /(^|\/)\+(page|layout)\.svelte$/.test(file) && file !== '(dashboard)/+layout.svelte')
		.map((file) => join(routes, file));
	const otherPages = reach(pages);
	const panels = join(lib, 'dashboard/panels.ts');
	const onDemand = [...readFileSync(panels, 'utf8').matchAll(/import\(['"]([^'"]+)['"]\)/g)].map(([, specifier]) =>
		resolveImport(specifier, panels)!
	);
	return { firstScreen, onDemand, otherPages };
}

describe('the dashboard stylesheets and panels', () => {
	it('keep every stylesheet with the first screen, so a panel opened later cannot reorder the cascade', () => {
		const { firstScreen, onDemand, otherPages } = dashboardModules();
		expect(onDemand.length).toBeGreaterThan(5);
		// A module of the first screen may import a stylesheet. One that only panels load may import
		// only a stylesheet that another page imports too and the first screen lists: that one is in
		// a file shared with the other page, which comes before the dashboard's own.
		const late = [...reach(onDemand, firstScreen)].filter((file) => !file.endsWith('.css'));
		const stylesheetImports = late.flatMap((file) =>
			staticImports(file)
				.filter((target) => target.endsWith('.css') && !(otherPages.has(target) && firstScreen.has(target)))
				.map((target) => `${relative(lib, file)} imports ${relative(lib, target)}`)
		);
		expect(stylesheetImports).toEqual([]);
	});

	it('leave the panels and the phone number library out of the first screen', () => {
		const { firstScreen, onDemand } = dashboardModules();
		expect(onDemand.filter((file) => firstScreen.has(file)).map((file) => relative(lib, file))).toEqual([]);
		expect([...firstScreen].some((file) => file.endsWith('phone-input.ts'))).toBe(false);
	});
});
