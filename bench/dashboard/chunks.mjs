// node bench/dashboard/chunks.mjs: how much of the interface's code the dashboard's first screen
// (the chat of the selected agent, /app/assistants) loads at start, and how much waits until a
// panel, dialog or section is first opened. Reads the build the program embeds: the static
// imports of the start entry, the root layout, the dashboard layout and the assistants page,
// followed through every chunk; everything else in the build is loaded on demand.
// BENCH_BUILD sets the build folder of the program (default build).
import { readdirSync, readFileSync } from 'node:fs';
import { dirname, join, relative, resolve } from 'node:path';
import { gzipSync } from 'node:zlib';

const root = resolve(import.meta.dirname, '../..');
const cache = readFileSync(resolve(root, process.env.BENCH_BUILD ?? 'build', 'CMakeCache.txt'), 'utf8');
const web = /^TOLVARIS_WEB_BUILD:PATH=(.*)$/m.exec(cache)?.[1] ?? join(root, 'web/build');
const immutable = join(web, '_app/immutable');

const entry = readdirSync(join(immutable, 'entry'));
const app = join(immutable, 'entry', entry.find((name) => name.startsWith('app.')));
const start = join(immutable, 'entry', entry.find((name) => name.startsWith('start.')));

// The route's nodes: its page and layouts as the router's table lists them, and the root layout.
const route = /"\/\(dashboard\)\/app\/assistants":\[(\d+),\[([\d,]*)\]/.exec(readFileSync(app, 'utf8'));
if (!route) throw new Error(`chunks: no /app/assistants route in ${app}`);
const nodeNumbers = [0, ...route[2].split(',').filter(Boolean).map(Number), Number(route[1])];
const nodeFiles = readdirSync(join(immutable, 'nodes'));
const nodeFile = (number) => join(immutable, 'nodes', nodeFiles.find((name) => name.startsWith(`${number}.`)));

// Static imports of a built module: `import{…}from"./x.js"` and `import"./x.js"`, not `import(`.
const staticImport = /(?:^|[;\s})])import\s*(?:[\w$*{}\s,]+?from\s*)?["']([^"']+\.js)["']/g;
const firstScreen = new Set();
const pending = [start, app, ...nodeNumbers.map(nodeFile)];
while (pending.length > 0) {
	const file = pending.pop();
	if (firstScreen.has(file)) continue;
	firstScreen.add(file);
	for (const [, target] of readFileSync(file, 'utf8').matchAll(staticImport)) pending.push(resolve(dirname(file), target));
}

const everything = ['entry', 'nodes', 'chunks'].flatMap((folder) =>
	readdirSync(join(immutable, folder))
		.filter((name) => name.endsWith('.js'))
		.map((name) => join(immutable, folder, name))
);
const size = (file) => {
	const bytes = readFileSync(file);
	return { raw: bytes.length, gzip: gzipSync(bytes, { level: 9 }).length };
};
const sum = (files) =>
	files.map(size).reduce((total, one) => ({ raw: total.raw + one.raw, gzip: total.gzip + one.gzip }), { raw: 0, gzip: 0 });
const kb = ({ raw, gzip }) => `${(raw / 1024).toFixed(0)} KB (${(gzip / 1024).toFixed(0)} KB gzip)`;

const loaded = [...firstScreen];
// Loaded on demand: the route nodes of other pages (SvelteKit loads them on navigation) and the
// chunks that the dashboard, its panels and the response renderer import dynamically.
const later = everything.filter((file) => !firstScreen.has(file));
const largest = (files) =>
	files
		.map((file) => ({ file, ...size(file) }))
		.sort((a, b) => b.raw - a.raw)
		.slice(0, 4)
		.map((one) => `${relative(immutable, one.file)} ${(one.raw / 1024).toFixed(0)} KB`)
		.join(', ');

console.log(`Interface code of the dashboard's first screen (/app/assistants), from ${web.startsWith(root) ? relative(root, web) : web}`);
console.log(`  loaded at start        ${kb(sum(loaded)).padStart(24)}   ${loaded.length} files; largest: ${largest(loaded)}`);
console.log(`  the dashboard's chunk  ${kb(size(nodeFile(nodeNumbers[1] ?? 0))).padStart(24)}   ${relative(immutable, nodeFile(nodeNumbers[1] ?? 0))}`);
console.log(`  loaded when needed     ${kb(sum(later)).padStart(24)}   ${later.length} files; largest: ${largest(later)}`);
