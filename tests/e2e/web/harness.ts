// Starts what the web suites need: a static server for the interface (with the single-page
// fallback), the stand-in service in memory mode, and a build of the interface that talks
// to that service. Everything listens on 127.0.0.1 ports the system picks.
import { spawn, type ChildProcess } from 'node:child_process';
import { cpSync, existsSync, mkdtempSync, readFileSync, rmSync, statSync, symlinkSync } from 'node:fs';
import { createServer, type Server } from 'node:http';
import type { AddressInfo } from 'node:net';
import { tmpdir } from 'node:os';
import { extname, join, normalize, resolve, sep } from 'node:path';

const root = resolve(import.meta.dirname, '../../..');

const types: Record<string, string> = {
	'.html': 'text/html; charset=utf-8',
	'.js': 'text/javascript; charset=utf-8',
	'.css': 'text/css; charset=utf-8',
	'.json': 'application/json',
	'.svg': 'image/svg+xml',
	'.png': 'image/png',
	'.woff2': 'font/woff2',
	'.woff': 'font/woff',
	'.ico': 'image/x-icon',
	'.txt': 'text/plain; charset=utf-8',
	'.webmanifest': 'application/manifest+json'
};

function staticServer(folder: () => string): Promise<{ server: Server; origin: string }> {
	const server = createServer((req, res) => {
		const base = folder();
		const path = decodeURIComponent(new URL(req.url ?? '/', 'http://localhost').pathname);
		let file = normalize(join(base, path));
		if (!file.startsWith(base + sep) && file !== base) file = join(base, 'index.html');
		if (!existsSync(file) || statSync(file).isDirectory()) file = join(base, 'index.html');
		res.writeHead(200, { 'Content-Type': types[extname(file)] ?? 'application/octet-stream', 'Cache-Control': 'no-store' });
		res.end(readFileSync(file));
	});
	return new Promise((ready) =>
		server.listen(0, '127.0.0.1', () => ready({ server, origin: `http://127.0.0.1:${(server.address() as AddressInfo).port}` }))
	);
}

function startBackend(allowedOrigin: string): Promise<{ child: ChildProcess; origin: string }> {
	const child = spawn('npx', ['tsx', 'src/main.ts'], {
		cwd: join(root, 'local-backend'),
		env: { ...process.env, TOLVARIS_BACKEND_PORT: '0', TOLVARIS_BACKEND_MEMORY: '1', TOLVARIS_ALLOWED_ORIGINS: allowedOrigin },
		stdio: ['ignore', 'pipe', 'inherit'],
		// Its own process group, so stopping it stops the service behind npx as well.
		detached: true
	});
	return new Promise((ready, fail) => {
		let output = '';
		child.stdout!.on('data', (chunk: Buffer) => {
			output += chunk.toString();
			const match = /listening on (http:\/\/127\.0\.0\.1:\d+)/.exec(output);
			if (match) ready({ child, origin: match[1] });
		});
		child.once('exit', (code) => fail(new Error(`the stand-in service stopped (${code}): ${output}`)));
	});
}

function run(command: string, args: string[], cwd: string, env: NodeJS.ProcessEnv): Promise<void> {
	return new Promise((done, fail) => {
		const child = spawn(command, args, { cwd, env: { ...process.env, ...env }, stdio: 'inherit' });
		child.once('exit', (code) => (code === 0 ? done() : fail(new Error(`${command} ${args.join(' ')} failed (${code})`))));
	});
}

/** A copy of web/ built for this run's service, so the checked-out build stays untouched. */
async function buildInterface(backendOrigin: string): Promise<{ folder: string; cleanUp: () => void }> {
	const work = mkdtempSync(join(tmpdir(), 'tolvaris-web-e2e-'));
	const web = join(root, 'web');
	cpSync(web, work, {
		recursive: true,
		filter: (source) => !/[\\/](node_modules|build|\.svelte-kit)$/.test(source)
	});
	symlinkSync(join(web, 'node_modules'), join(work, 'node_modules'), 'dir');
	await run('npx', ['vite', 'build', '--logLevel', 'warn'], work, {
		VITE_BACKEND_ORIGIN: backendOrigin,
		VITE_GOOGLE_AUTH_ORIGIN: backendOrigin,
		VITE_GOOGLE_TOKEN_ORIGIN: backendOrigin
	});
	return { folder: join(work, 'build'), cleanUp: () => rmSync(work, { recursive: true, force: true }) };
}

export default async function harness(): Promise<() => Promise<void>> {
	let folder = '';
	const site = await staticServer(() => folder);
	const backend = await startBackend(site.origin);
	const built = await buildInterface(backend.origin);
	folder = built.folder;
	process.env.TOLVARIS_E2E_APP = site.origin;
	process.env.TOLVARIS_E2E_BACKEND = backend.origin;
	return async () => {
		if (backend.child.pid) process.kill(-backend.child.pid, 'SIGTERM');
		await new Promise<void>((done) => site.server.close(() => done()));
		built.cleanUp();
	};
}
