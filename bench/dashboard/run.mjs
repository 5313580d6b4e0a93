// node bench/dashboard/run.mjs: the program on the dashboard of a demo account, beside a bare
// WebKitGTK window that loads the same interface build from files, signed in the same way.
// Prints the start-up to the agent list being shown with a stored session, and the memory of
// the whole process tree (the sum of Pss from /proc/PID/smaps_rollup over the program and every
// process it started: web, network, sandbox helpers) on the dashboard and after one chat reply.
// Pss shares each page of a shared library among every process on the machine that maps it, so
// the figure moves with other WebKit programs running beside the bench; the private memory
// (Private_Clean + Private_Dirty) printed with it does not.
//
// Needs the stand-in build (make shell) and port 8787 to itself: scripts/bench.sh runs it in a
// network namespace of its own. BENCH_RUNS sets the number of runs (default 5), BENCH_BUILD the
// build folder (default build).
import { spawn } from 'node:child_process';
import { mkdtempSync, readdirSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';

const root = resolve(import.meta.dirname, '../..');
const build = resolve(root, process.env.BENCH_BUILD ?? 'build');
const bench = join(build, 'bench/tolvaris_shell_bench');
const runs = Number(process.env.BENCH_RUNS ?? 5);
const backend = 'http://127.0.0.1:8787';
const appOrigin = 'tolvaris-app://localhost';
const settleMs = 2000; // after each step, before memory is read
const stepTimeoutMs = 60000;

if (!readFileSync(join(build, 'CMakeCache.txt'), 'utf8').includes('TOLVARIS_STANDIN:BOOL=ON')) {
	console.error('dashboard bench: the build is not a stand-in build; run make shell (STANDIN=ON)');
	process.exit(1);
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

function startBackend() {
	const child = spawn(process.execPath, ['--import', 'tsx', 'src/main.ts'], {
		cwd: join(root, 'local-backend'),
		env: {
			...process.env,
			TOLVARIS_BACKEND_MEMORY: '1',
			TOLVARIS_BACKEND_PORT: new URL(backend).port,
			TOLVARIS_ALLOWED_ORIGINS: `${appOrigin},bare://localhost`
		},
		stdio: ['ignore', 'pipe', 'pipe']
	});
	let output = '';
	const exited = new Promise((resolve) => child.once('exit', resolve));
	const started = new Promise((ready, fail) => {
		const onData = (chunk) => {
			output += chunk;
			if (/^listening on /m.test(output)) ready();
		};
		child.stdout.on('data', onData);
		child.stderr.on('data', onData);
		child.once('exit', (code) => fail(new Error(`the stand-in service exited (${code})\n${output}`)));
	});
	return {
		started,
		async stop() {
			if (child.exitCode !== null || child.signalCode !== null) return;
			child.kill('SIGTERM');
			await exited;
		}
	};
}

// A fresh copy of the demo workspace for every start, so each one opens the same dashboard.
async function demoSession() {
	const made = await fetch(`${backend}/dev/demo-account`, { method: 'POST' });
	if (made.status !== 201) throw new Error(`demo account: ${made.status} ${await made.text()}`);
	const { email, password } = await made.json();
	const signIn = await fetch(`${backend}/api/auth/sign-in/email`, {
		method: 'POST',
		headers: { 'content-type': 'application/json', origin: appOrigin },
		body: JSON.stringify({ email, password })
	});
	const token = signIn.headers.get('set-auth-token');
	if (!signIn.ok || !token) throw new Error(`sign-in: ${signIn.status} ${await signIn.text()}`);
	return token;
}

function processTable() {
	const table = new Map();
	for (const name of readdirSync('/proc')) {
		if (!/^\d+$/.test(name)) continue;
		try {
			const stat = readFileSync(`/proc/${name}/stat`, 'utf8');
			const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
			table.set(Number(name), { parent: Number(fields[1]), name: stat.slice(stat.indexOf('(') + 1, stat.lastIndexOf(')')) });
		} catch {
			// gone meanwhile
		}
	}
	return table;
}

function descendants(pid) {
	const table = processTable();
	const tree = [pid];
	for (let index = 0; index < tree.length; index++) {
		for (const [child, { parent }] of table) if (parent === tree[index]) tree.push(child);
	}
	return tree.map((id) => ({ pid: id, name: table.get(id)?.name ?? '?' }));
}

// Pss and private memory of a process, in kB.
function memoryKb(pid) {
	try {
		const rollup = readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8');
		const field = (name) => Number(new RegExp(`^${name}:\\s+(\\d+) kB`, 'm').exec(rollup)?.[1] ?? 0);
		return { pss: field('Pss'), private: field('Private_Clean') + field('Private_Dirty') };
	} catch {
		return { pss: 0, private: 0 };
	}
}

function kindOf(name) {
	if (name.startsWith('WebKitWebProces')) return 'web';
	if (name.startsWith('WebKitNetworkPr')) return 'network';
	if (name.startsWith('tolvaris')) return 'program';
	return 'other';
}

// The memory of a process tree, in MB: Pss whole and by kind of process, and private memory.
function memoryOf(pid) {
	const parts = { program: 0, web: 0, network: 0, other: 0 };
	let owned = 0;
	const tree = descendants(pid);
	for (const { pid: id, name } of tree) {
		const { pss, private: own } = memoryKb(id);
		parts[kindOf(name)] += pss / 1024;
		owned += own / 1024;
	}
	const total = Object.values(parts).reduce((sum, value) => sum + value, 0);
	return { total, parts, owned, pids: tree.map((entry) => entry.pid) };
}

async function oneStart(mode) {
	const token = await demoSession();
	const profile = mkdtempSync(join(tmpdir(), 'tolvaris-bench-dashboard-'));
	const env = {
		...process.env,
		BENCH_TOKEN: token,
		XDG_DATA_HOME: join(profile, 'data'),
		XDG_CACHE_HOME: join(profile, 'cache'),
		XDG_CONFIG_HOME: join(profile, 'config'),
		XDG_STATE_HOME: join(profile, 'state')
	};
	const child = spawn(bench, [mode], { env, stdio: ['pipe', 'pipe', 'pipe'] });
	const exited = new Promise((resolve) => child.once('exit', resolve));
	let errors = '';
	child.stderr.on('data', (chunk) => (errors += chunk));
	const marks = [];
	let wake = () => {};
	let buffer = '';
	child.stdout.on('data', (chunk) => {
		buffer += chunk;
		for (let end = buffer.indexOf('\n'); end !== -1; end = buffer.indexOf('\n')) {
			const [word, name, ms] = buffer.slice(0, end).split(' ');
			buffer = buffer.slice(end + 1);
			if (word === 'mark') marks.push({ name, ms: Number(ms) });
			wake();
		}
	});
	const step = async (name) => {
		const deadline = Date.now() + stepTimeoutMs;
		while (!marks.some((mark) => mark.name === name)) {
			if (child.exitCode !== null || Date.now() > deadline) throw new Error(`${mode}: no "${name}" step\n${errors}`);
			await Promise.race([new Promise((resolve) => (wake = resolve)), sleep(250)]);
		}
		await sleep(settleMs);
		return marks.find((mark) => mark.name === name).ms;
	};
	const seen = new Set();
	try {
		const shownMs = await step('shown');
		const shown = memoryOf(child.pid);
		shown.pids.forEach((pid) => seen.add(pid));
		child.stdin.write('go on\n');
		await step('replied');
		const replied = memoryOf(child.pid);
		replied.pids.forEach((pid) => seen.add(pid));
		return { shownMs, shown, replied };
	} finally {
		if (child.exitCode === null) child.stdin.write('quit\n');
		await Promise.race([exited, sleep(10000)]);
		if (child.exitCode === null) child.kill('SIGKILL');
		// Wait for the web and network processes of this start to end before the next one.
		for (const deadline = Date.now() + 10000; Date.now() < deadline; await sleep(100)) {
			const table = processTable();
			if (![...seen].some((pid) => table.get(pid))) break;
		}
		for (const pid of seen) {
			try {
				process.kill(pid, 'SIGKILL');
			} catch {
				// ended
			}
		}
		rmSync(profile, { recursive: true, force: true });
	}
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

const server = startBackend();
try {
	await server.started;
	const samples = { ours: [], bare: [] };
	for (let run = 0; run < runs; run++) {
		// Interleaved, so both see the same machine state.
		samples.ours.push(await oneStart('ours-dashboard'));
		samples.bare.push(await oneStart('bare-dashboard'));
	}
	report(samples);
} finally {
	await server.stop();
}

function report({ ours, bare }) {
	const pick = (list, read) => median(list.map(read));
	const line = (label, read, unit) => {
		const a = pick(ours, read);
		const b = pick(bare, read);
		const ratio = b > 0 ? (a / b).toFixed(2) : '-';
		console.log(`${label.padEnd(36)} ${`${a.toFixed(1)} ${unit}`.padStart(12)}   ${`${b.toFixed(1)} ${unit}`.padStart(12)}   ${ratio.padStart(5)}`);
		return a / b;
	};
	console.log(`Dashboard of a demo account with a stored session (median of ${ours.length} starts each)`);
	console.log(`${''.padEnd(36)} ${'tolvaris'.padStart(12)}   ${'reference'.padStart(12)}   ratio`);
	const startup = line('start-up to the agent list shown', (s) => s.shownMs, 'ms');
	const results = { startup };
	for (const [key, label] of [
		['shown', 'memory (PSS) on the dashboard'],
		['replied', 'memory (PSS) after one chat reply']
	]) {
		results[key] = line(label, (s) => s[key].total, 'MB');
		for (const part of ['program', 'web', 'network', 'other']) line(`  ${part === 'program' ? 'program (UI process)' : part}`, (s) => s[key].parts[part], 'MB');
		line('  private memory of the tree', (s) => s[key].owned, 'MB');
	}
	const met = (value) => (value <= 1.05 ? 'met' : 'MISSED');
	console.log(
		`targets (<= 1.05x the reference): start-up ${met(results.startup)}; memory on the dashboard ${met(results.shown)}; after a reply ${met(results.replied)}`
	);
}
