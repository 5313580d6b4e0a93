// Serves a built interface on 127.0.0.1 the way the shell does: files by path, and
// index.html for every path that has no file of its own.
// Usage: node static-server.mjs <folder> <port>
import { createReadStream } from 'node:fs';
import { stat } from 'node:fs/promises';
import { createServer } from 'node:http';
import { extname, join, normalize, resolve, sep } from 'node:path';

const [folder, port] = process.argv.slice(2);
const root = resolve(folder);

const types = {
	'.html': 'text/html; charset=utf-8',
	'.js': 'text/javascript; charset=utf-8',
	'.worklet': 'text/javascript; charset=utf-8',
	'.css': 'text/css; charset=utf-8',
	'.json': 'application/json',
	'.svg': 'image/svg+xml',
	'.png': 'image/png',
	'.woff': 'font/woff',
	'.woff2': 'font/woff2',
	'.txt': 'text/plain; charset=utf-8'
};

async function fileFor(pathname) {
	let decoded;
	try {
		decoded = decodeURIComponent(pathname);
	} catch {
		return null;
	}
	const candidate = normalize(join(root, decoded));
	if (candidate !== root && !candidate.startsWith(root + sep)) return null;
	try {
		return (await stat(candidate)).isFile() ? candidate : null;
	} catch {
		return null;
	}
}

const server = createServer(async (req, res) => {
	if (req.method !== 'GET' && req.method !== 'HEAD') {
		res.writeHead(405).end();
		return;
	}
	const pathname = new URL(req.url ?? '/', 'http://localhost').pathname;
	const file = (await fileFor(pathname)) ?? join(root, 'index.html');
	res.writeHead(200, {
		'Content-Type': types[extname(file)] ?? 'application/octet-stream',
		'Cache-Control': 'no-store'
	});
	if (req.method === 'HEAD') res.end();
	else createReadStream(file).pipe(res);
});

server.listen(Number(port), '127.0.0.1', () => {
	console.log(`serving ${root} on http://127.0.0.1:${server.address().port}`);
});
for (const signal of ['SIGINT', 'SIGTERM']) process.once(signal, () => server.close(() => process.exit(0)));
