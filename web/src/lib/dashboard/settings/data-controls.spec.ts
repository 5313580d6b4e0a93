import { afterEach, describe, expect, it, vi } from 'vitest';
import type { DashboardSnapshot } from '$lib/data/repository';
import {
	calendarAuthorizationUrl,
	clearCalls,
	dataControlTexts,
	exportFileName,
	exportWorkspace,
	importWorkspace,
	MAX_BACKUP_BYTES,
	type DataControlDeps
} from './data-controls';

function snapshotWith(version: number): DashboardSnapshot {
	const document = { value: null, version };
	return { workspace: { ...document }, product: { ...document }, contacts: { ...document }, recurring: { ...document }, memories: { ...document } };
}

/** Deps that record the order of what happened; `flush` raises the held versions, as a pending save would. */
function fakeDeps(answer: () => Response | Promise<Response> = () => Response.json({ versions: {} })) {
	const events: string[] = [];
	let version = 3;
	const deps = {
		repository: {
			flush: vi.fn(async () => {
				events.push('flush');
				version = 4;
			}),
			snapshot: vi.fn(() => snapshotWith(version))
		},
		request: vi.fn(async (path: string | URL, init?: RequestInit) => {
			events.push(`${init?.method ?? 'GET'} ${path}`);
			return answer();
		}),
		saveBytesToFile: vi.fn(async () => true),
		reload: vi.fn(() => events.push('reload')),
		now: () => new Date('2026-01-31T12:00:00Z')
	} satisfies DataControlDeps;
	return { deps, events };
}

function backupFile(content: string): File {
	return new File([content], 'backup.json', { type: 'application/json' });
}

describe('importWorkspace', () => {
	it('sends the parsed backup with the versions held after the flush, then reloads', async () => {
		const { deps, events } = fakeDeps();
		const backup = { format: 'tolvaris-workspace-export', documents: { contacts: [] } };
		expect(await importWorkspace(backupFile(JSON.stringify(backup)), deps)).toBeNull();
		expect(events).toEqual(['flush', 'POST /app/data-controls', 'reload']);
		const init = deps.request.mock.calls[0][1]!;
		expect(new Headers(init.headers).get('Content-Type')).toBe('application/json');
		expect(JSON.parse(init.body as string)).toEqual({
			action: 'import',
			backup,
			versions: { workspace: 4, product: 4, contacts: 4, recurring: 4, memories: 4 }
		});
	});

	it('reads a file of exactly 5,242,880 bytes and refuses one byte more unread', async () => {
		const exact = backupFile(`"${'a'.repeat(MAX_BACKUP_BYTES - 2)}"`);
		expect(exact.size).toBe(5_242_880);
		const read = vi.spyOn(exact, 'text');
		const first = fakeDeps();
		// The file passes; the request around it is then over the limit.
		expect(await importWorkspace(exact, first.deps)).toBe(dataControlTexts.bodyTooLarge);
		expect(read).toHaveBeenCalled();

		const over = backupFile(`"${'a'.repeat(MAX_BACKUP_BYTES - 1)}"`);
		const unread = vi.spyOn(over, 'text');
		const second = fakeDeps();
		expect(await importWorkspace(over, second.deps)).toBe('Choose a workspace backup smaller than 5 MB.');
		expect(unread).not.toHaveBeenCalled();
		expect(second.events).toEqual([]);
	});

	it('measures the request in UTF-8 bytes, not characters', async () => {
		// 1,747,600 euro signs: 5,242,800 bytes of file, far fewer characters.
		const file = backupFile(`"${'€'.repeat(1_747_600)}"`);
		expect(file.size).toBeLessThanOrEqual(MAX_BACKUP_BYTES);
		const { deps, events } = fakeDeps();
		expect(await importWorkspace(file, deps)).toBe('Workspace backup exceeds the 5 MB request limit.');
		expect(events).toEqual(['flush']);
	});

	it('shows the parser message for a file that is not JSON, and neither flushes nor sends', async () => {
		const { deps, events } = fakeDeps();
		const text = await importWorkspace(backupFile('{"documents": '), deps);
		expect(text).toMatch(/JSON/);
		expect(text).not.toBe(dataControlTexts.importFailed);
		expect(events).toEqual([]);
	});

	it.each([
		{ case: 'the server message of a refusal', answer: () => Response.json({ message: 'Your workspace changed.' }, { status: 409 }), text: 'Your workspace changed.' },
		{ case: 'the fallback for an HTML refusal', answer: () => new Response('<html>Bad gateway</html>', { status: 502 }), text: 'Import failed.' },
		{ case: 'the fallback for a network failure', answer: () => Promise.reject(new TypeError('Failed to fetch')), text: 'Import failed.' }
	])('shows $case and reloads nothing', async ({ answer, text }) => {
		const { deps } = fakeDeps(answer);
		expect(await importWorkspace(backupFile('{}'), deps)).toBe(text);
		expect(deps.reload).not.toHaveBeenCalled();
	});

	it('stops at a failed flush with its message', async () => {
		const { deps } = fakeDeps();
		deps.repository.flush.mockRejectedValueOnce(new Error('Data changed in another tab. Reload before saving.'));
		expect(await importWorkspace(backupFile('{}'), deps)).toBe('Data changed in another tab. Reload before saving.');
		expect(deps.request).not.toHaveBeenCalled();
	});
});

describe('exportWorkspace', () => {
	const originalZone = process.env.TZ;
	afterEach(() => {
		process.env.TZ = originalZone;
	});

	it('names the file after the UTC date, also at 00:30 east of UTC', () => {
		process.env.TZ = 'Asia/Tokyo';
		expect(exportFileName(new Date('2026-01-31T23:59:00Z'))).toBe('tolvaris-workspace-2026-01-31.json');
		// 00:30 on 1 February in Tokyo is still 31 January in UTC.
		expect(exportFileName(new Date('2026-02-01T00:30:00+09:00'))).toBe('tolvaris-workspace-2026-01-31.json');
	});

	it('flushes, then saves the answer bytes as JSON', async () => {
		const { deps, events } = fakeDeps(() => new Response('{"format":"x"}'));
		expect(await exportWorkspace(deps)).toBe('Workspace exported.');
		expect(events).toEqual(['flush', 'GET /app/data-controls']);
		const [name, bytes, type] = deps.saveBytesToFile.mock.calls[0] as unknown as [string, Uint8Array, string];
		expect([name, new TextDecoder().decode(bytes), type]).toEqual(['tolvaris-workspace-2026-01-31.json', '{"format":"x"}', 'application/json']);
	});

	it.each([
		{ case: 'a cancelled save dialog shows nothing', answer: () => new Response('{}'), saved: false, text: null },
		{ case: 'a refusal', answer: () => Response.json({ message: 'No.' }, { status: 500 }), saved: true, text: 'Export failed. Please try again.' },
		{ case: 'a network failure', answer: () => Promise.reject(new TypeError('Failed to fetch')), saved: true, text: 'Export failed.' }
	])('$case', async ({ answer, saved, text }) => {
		const { deps } = fakeDeps(answer);
		deps.saveBytesToFile.mockResolvedValue(saved);
		expect(await exportWorkspace(deps)).toBe(text);
	});
});

describe('clearCalls', () => {
	it.each([
		{ answer: () => Response.json({ cleared: 2 }), text: 'Call data cleared.' },
		{ answer: () => Response.json({ message: 'Server says no.' }, { status: 500 }), text: 'Call data could not be cleared.' },
		{ answer: () => Promise.reject(new TypeError('Failed to fetch')), text: 'Call data could not be cleared.' }
	])('answers "$text"', async ({ answer, text }) => {
		const { deps } = fakeDeps(answer);
		expect(await clearCalls(deps)).toBe(text);
		expect(JSON.parse(deps.request.mock.calls[0][1]!.body as string)).toEqual({ action: 'clear-calls' });
	});
});

describe('calendarAuthorizationUrl', () => {
	const standIn = 'http://127.0.0.1:8787';
	it.each([
		{ url: 'https://accounts.example.com/o/auth?state=1', backend: 'https://api.example.com', opens: true },
		{ url: 'https://accounts.example.com/auth', backend: standIn, opens: true },
		{ url: 'http://127.0.0.1:8787/connectors/calendar/authorize?state=1', backend: standIn, opens: true },
		{ url: 'http://localhost:8787/connectors/calendar/authorize', backend: 'http://localhost:8787', opens: true },
		{ url: 'http://127.0.0.1:9999/authorize', backend: standIn, opens: false },
		{ url: 'http://api.example.com/authorize', backend: 'http://api.example.com', opens: false },
		{ url: 'http://accounts.example.com/auth', backend: 'https://api.example.com', opens: false },
		{ url: 'https://user:secret@accounts.example.com/auth', backend: standIn, opens: false },
		{ url: 'javascript:alert(1)', backend: standIn, opens: false },
		{ url: 'file:///etc/passwd', backend: standIn, opens: false },
		{ url: '/connectors/calendar/authorize', backend: standIn, opens: false },
		{ url: 42, backend: standIn, opens: false },
		{ url: null, backend: standIn, opens: false }
	])('$url from $backend opens: $opens', ({ url, backend, opens }) => {
		const answer = calendarAuthorizationUrl(url, backend);
		expect(answer !== null).toBe(opens);
		if (opens) expect(answer).toBe(new URL(url as string).href);
	});
});
