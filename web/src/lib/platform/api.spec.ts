// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeShell, memoryStore, type FakeShell } from './testing/fake-shell';

type Api = typeof import('./api');
type Tokens = typeof import('./tokens');

const BACKEND = 'http://127.0.0.1:8787';

let api: Api;
let tokens: Tokens;
let shell: FakeShell | null = null;
let fetchMock: ReturnType<typeof vi.fn>;

function answer(status: number, headers: Record<string, string> = {}, body = '{}'): Response {
	return new Response(status === 204 ? null : body, { status, headers });
}

function sent(index = 0): { url: string; init: RequestInit; headers: Headers } {
	const [url, init] = fetchMock.mock.calls[index] as [string, RequestInit];
	return { url, init, headers: new Headers(init.headers) };
}

beforeEach(async () => {
	localStorage.clear();
	vi.resetModules();
	fetchMock = vi.fn(async () => answer(200));
	vi.stubGlobal('fetch', fetchMock);
	api = await import('./api');
	tokens = await import('./tokens');
});

afterEach(() => {
	shell?.remove();
	shell = null;
	vi.unstubAllGlobals();
	vi.restoreAllMocks();
	vi.useRealTimers();
});

describe('originSetting', () => {
	it.each([
		{ value: undefined, origin: 'http://fallback.test' },
		{ value: '', origin: 'http://fallback.test' },
		{ value: '   ', origin: 'http://fallback.test' },
		{ value: ' https://api.tolvaris.test ', origin: 'https://api.tolvaris.test' },
		{ value: 'https://api.tolvaris.test///', origin: 'https://api.tolvaris.test' },
		{ value: ' https://api.tolvaris.test/ ', origin: 'https://api.tolvaris.test' }
	])('reads $value as $origin', ({ value, origin }) => {
		expect(api.originSetting(value, 'http://fallback.test')).toBe(origin);
	});

	it('defaults the backend to the local stand-in and the website to the backend', () => {
		expect(api.backendOrigin).toBe(BACKEND);
		expect(api.websiteOrigin).toBe(BACKEND);
	});
});

describe('resolveBackendUrl', () => {
	it.each([
		{ target: '/app/bootstrap', url: `${BACKEND}/app/bootstrap` },
		{ target: 'app/bootstrap', url: `${BACKEND}/app/bootstrap` },
		{ target: `${BACKEND}/app/bootstrap`, url: `${BACKEND}/app/bootstrap` },
		{ target: 'HTTPS://files.example.test/a', url: 'HTTPS://files.example.test/a' },
		{ target: 'Http://files.example.test/a', url: 'Http://files.example.test/a' },
		{ target: '/app/chat?after=3', url: `${BACKEND}/app/chat?after=3` },
		{ target: '', url: `${BACKEND}/` },
		// Not an http(s) address: treated as a path, never fetched as another scheme.
		{ target: 'ftp://example.test/x', url: `${BACKEND}/ftp://example.test/x` }
	])('$target', ({ target, url }) => {
		expect(api.resolveBackendUrl(target)).toBe(url);
	});
});

describe('request', () => {
	it('sends the Bearer token, cookies and the caller options to the backend', async () => {
		await tokens.setToken('tok');
		await api.request('app/chat', { method: 'POST', body: '{}', headers: { 'Content-Type': 'application/json' } });
		const { url, init, headers } = sent();
		expect(url).toBe(`${BACKEND}/app/chat`);
		expect(init.method).toBe('POST');
		expect(init.credentials).toBe('include');
		expect(headers.get('authorization')).toBe('Bearer tok');
		expect(headers.get('content-type')).toBe('application/json');
	});

	it.each([
		{ case: 'a caller Authorization is kept', token: 'tok', target: '/app/x', options: { headers: { Authorization: 'Basic abc' } }, authorization: 'Basic abc' },
		{ case: 'no token sends no Authorization', token: null, target: '/app/x', options: {}, authorization: null },
		{ case: 'another origin gets no token', token: 'tok', target: 'https://cdn.example.test/file', options: {}, authorization: null },
		{ case: 'a URL object of the backend gets the token', token: 'tok', target: new URL(`${BACKEND}/app/x`), options: {}, authorization: 'Bearer tok' }
	])('$case', async ({ token, target, options, authorization }) => {
		if (token) await tokens.setToken(token);
		await api.request(target, options);
		expect(sent().headers.get('authorization')).toBe(authorization);
	});

	it('keeps credentials the caller chose', async () => {
		await api.request('/app/x', { credentials: 'omit' });
		expect(sent().init.credentials).toBe('omit');
	});

	it.each([200, 401, 403, 500])('stores a renewed token from a %i answer of the backend', async (status) => {
		await tokens.setToken('old');
		fetchMock.mockResolvedValueOnce(answer(status, { 'set-auth-token': ' renewed ' }));
		const response = await api.request('/app/x');
		expect(response.status).toBe(status);
		expect(tokens.getTokenSync()).toBe('renewed');
		expect(localStorage.getItem('tolvaris_auth_token')).toBe('renewed');
	});

	it('sends the renewed token with the next request', async () => {
		await tokens.setToken('old');
		fetchMock.mockResolvedValueOnce(answer(200, { 'set-auth-token': 'renewed' }));
		await api.request('/app/x');
		await api.request('/app/y');
		expect(sent(1).headers.get('authorization')).toBe('Bearer renewed');
	});

	it.each([
		{ case: 'from another origin', target: 'https://cdn.example.test/file', header: 'foreign' },
		{ case: 'when blank', target: '/app/x', header: '   ' }
	])('ignores set-auth-token $case', async ({ target, header }) => {
		await tokens.setToken('mine');
		fetchMock.mockResolvedValueOnce(answer(200, { 'set-auth-token': header }));
		await api.request(target);
		expect(tokens.getTokenSync()).toBe('mine');
	});

	it('reads the stored token before the first request', async () => {
		localStorage.setItem('tolvaris_auth_token', 'from storage');
		await api.request('/app/x');
		expect(sent().headers.get('authorization')).toBe('Bearer from storage');
	});

	it('rejects with the fetch error when the network fails, and answers error statuses', async () => {
		fetchMock.mockRejectedValueOnce(new TypeError('Failed to fetch'));
		await expect(api.request('/app/x')).rejects.toThrow('Failed to fetch');
		fetchMock.mockResolvedValueOnce(answer(404));
		await expect(api.request('/app/x')).resolves.toHaveProperty('status', 404);
	});
});

describe('safeFileName', () => {
	it.each([
		{ name: 'backup.json', safe: 'backup.json' },
		{ name: '../../etc/passwd', safe: 'passwd' },
		{ name: 'C:\\Users\\me\\evil.exe', safe: 'evil.exe' },
		{ name: 'C:evil.exe', safe: 'evil.exe' },
		{ name: '..', safe: 'download' },
		{ name: 'reports/', safe: 'download' },
		{ name: '', safe: 'download' },
		{ name: '   ', safe: 'download' },
		{ name: 'a\u0000b\u001f\u007f.txt', safe: 'ab.txt' },
		{ name: 'line\nbreak.txt', safe: 'linebreak.txt' },
		{ name: '..hidden', safe: 'hidden' },
		{ name: 'report.pdf. . ', safe: 'report.pdf' },
		{ name: 'CON', safe: '_CON' },
		{ name: 'nul.txt', safe: '_nul.txt' },
		{ name: 'lpt1', safe: '_lpt1' },
		{ name: 'console.log', safe: 'console.log' },
		{ name: 'Angebot März 2026.pdf', safe: 'Angebot März 2026.pdf' }
	])('$name -> $safe', ({ name, safe }) => {
		expect(api.safeFileName(name)).toBe(safe);
	});
});

describe('saveBytesToFile', () => {
	const bytes = new Uint8Array([0, 1, 127, 128, 254, 255]);

	function nativeSave(handlers: Record<string, (args: Record<string, unknown>) => unknown> = {}) {
		shell = installFakeShell({ 'plugin:dialog|save': () => '/home/me/chosen', ...handlers });
		const objectUrl = vi.fn(() => 'blob:fake');
		vi.stubGlobal('URL', Object.assign(URL, { createObjectURL: objectUrl, revokeObjectURL: vi.fn() }));
		return { shell, objectUrl };
	}

	it.each([
		{ name: 'backup.json', options: { defaultPath: 'backup.json', filters: [{ name: 'JSON', extensions: ['json'] }] } },
		{ name: 'archive.tar.gz', options: { defaultPath: 'archive.tar.gz', filters: [{ name: 'GZ', extensions: ['gz'] }] } },
		{ name: 'Report.PDF', options: { defaultPath: 'Report.PDF', filters: [{ name: 'PDF', extensions: ['PDF'] }] } },
		{ name: 'notes', options: { defaultPath: 'notes' } },
		{ name: '../secret/plan.txt', options: { defaultPath: 'plan.txt', filters: [{ name: 'TXT', extensions: ['txt'] }] } }
	])('offers $name in the save dialog', async ({ name, options }) => {
		const { shell } = nativeSave();
		await expect(api.saveBytesToFile(name, bytes)).resolves.toBe(true);
		expect(shell.calls[0]).toEqual({ command: 'plugin:dialog|save', args: { options } });
	});

	it('writes the bytes intact, as base64, to the chosen path', async () => {
		const { shell } = nativeSave();
		await api.saveBytesToFile('data.bin', bytes);
		const write = shell.calls.find((call) => call.command === 'plugin:fs|write_file');
		expect(write?.args.path).toBe('/home/me/chosen');
		const decoded = Uint8Array.from(atob(write?.args.data as string), (c) => c.charCodeAt(0));
		expect([...decoded]).toEqual([...bytes]);
	});

	it('answers false for a cancelled dialog and downloads nothing', async () => {
		const { shell, objectUrl } = nativeSave({ 'plugin:dialog|save': () => null });
		await expect(api.saveBytesToFile('backup.json', bytes)).resolves.toBe(false);
		expect(shell.commands()).toEqual(['plugin:dialog|save']);
		expect(objectUrl).not.toHaveBeenCalled();
	});

	it('rejects with the system text when the write fails, and downloads nothing', async () => {
		const { objectUrl } = nativeSave({
			'plugin:fs|write_file': () => Promise.reject('Failed to write /home/me/chosen: Permission denied')
		});
		await expect(api.saveBytesToFile('backup.json', bytes)).rejects.toThrow(
			'Failed to write /home/me/chosen: Permission denied'
		);
		expect(objectUrl).not.toHaveBeenCalled();
	});

	it('falls back to a browser download when the dialog is not available', async () => {
		const { objectUrl } = nativeSave({
			'plugin:dialog|save': () => Promise.reject('plugin:dialog|save is not allowed for window main')
		});
		const click = vi.spyOn(HTMLAnchorElement.prototype, 'click').mockImplementation(() => {});
		await expect(api.saveBytesToFile('backup.json', bytes)).resolves.toBe(true);
		expect(objectUrl).toHaveBeenCalledOnce();
		expect(click).toHaveBeenCalledOnce();
	});

	it('downloads through the browser outside the shell, under the safe name', async () => {
		const objectUrl = vi.fn(() => 'blob:fake');
		vi.stubGlobal('URL', Object.assign(URL, { createObjectURL: objectUrl, revokeObjectURL: vi.fn() }));
		let link: HTMLAnchorElement | null = null;
		vi.spyOn(HTMLAnchorElement.prototype, 'click').mockImplementation(function (this: HTMLAnchorElement) {
			link = this;
		});
		await expect(api.saveBytesToFile('../x/report.csv', bytes, 'text/csv')).resolves.toBe(true);
		expect(link!.download).toBe('report.csv');
		expect((objectUrl.mock.calls[0] as unknown as [Blob])[0].type).toBe('text/csv');
	});
});

describe('saveBytesBrowser', () => {
	it('clicks a detached link to an object URL and revokes it 1000 ms later', async () => {
		vi.useFakeTimers();
		const revoke = vi.fn();
		vi.stubGlobal('URL', Object.assign(URL, { createObjectURL: vi.fn(() => 'blob:fake'), revokeObjectURL: revoke }));
		let link: HTMLAnchorElement | null = null;
		vi.spyOn(HTMLAnchorElement.prototype, 'click').mockImplementation(function (this: HTMLAnchorElement) {
			link = this;
		});
		await expect(api.saveBytesBrowser('a.txt', new Uint8Array([65]))).resolves.toBe(true);
		expect(link!.href).toBe('blob:fake');
		expect(link!.isConnected).toBe(false);
		vi.advanceTimersByTime(999);
		expect(revoke).not.toHaveBeenCalled();
		vi.advanceTimersByTime(1);
		expect(revoke).toHaveBeenCalledWith('blob:fake');
	});
});

describe('openExternal', () => {
	it.each([
		{ target: '/download', opened: `${BACKEND}/download` },
		{ target: 'https://example.test/help', opened: 'https://example.test/help' },
		{ target: 'mailto:help@tolvaris.test', opened: 'mailto:help@tolvaris.test' },
		{ target: 'tel:+15550100', opened: 'tel:+15550100' }
	])('opens $target in the system browser from the shell', async ({ target, opened }) => {
		shell = installFakeShell();
		const open = vi.spyOn(window, 'open').mockImplementation(() => null);
		await api.openExternal(target);
		expect(shell.calls).toEqual([{ command: 'plugin:opener|open_url', args: { url: opened } }]);
		expect(open).not.toHaveBeenCalled();
	});

	it('falls back to a new window when the shell opener fails', async () => {
		shell = installFakeShell({ 'plugin:opener|open_url': () => Promise.reject('no browser') });
		const open = vi.spyOn(window, 'open').mockImplementation(() => null);
		await api.openExternal('https://example.test/');
		expect(open).toHaveBeenCalledWith('https://example.test/', '_blank', 'noopener,noreferrer');
	});

	it('opens a new window outside the shell', async () => {
		const open = vi.spyOn(window, 'open').mockImplementation(() => null);
		await api.openExternal('/pricing');
		expect(open).toHaveBeenCalledWith(`${BACKEND}/pricing`, '_blank', 'noopener,noreferrer');
	});

	it.each(['javascript:alert(1)', 'file:///etc/passwd', 'tolvaris://auth/callback?token=x', 'data:text/html,hi', 'help'])(
		'refuses %s everywhere',
		async (target) => {
			shell = installFakeShell();
			const open = vi.spyOn(window, 'open').mockImplementation(() => null);
			await expect(api.openExternal(target)).rejects.toThrow(api.UNOPENABLE_LINK);
			expect(shell.calls).toEqual([]);
			expect(open).not.toHaveBeenCalled();
		}
	);
});

describe('downloadFile', () => {
	function platform(status: number) {
		return {
			request: vi.fn(async () => new Response(new Uint8Array([1, 2, 3]), { status })),
			saveBytesToFile: vi.fn(async () => false)
		};
	}

	it('fetches the file by its encoded id and saves its bytes; a cancel ends silently', async () => {
		const fake = platform(200);
		await expect(api.downloadFile(fake, 'a/b c', 'notes.pdf')).resolves.toBeUndefined();
		expect(fake.request).toHaveBeenCalledWith('/app/files/a%2Fb%20c');
		const [name, saved] = fake.saveBytesToFile.mock.calls[0] as unknown as [string, Uint8Array];
		expect(name).toBe('notes.pdf');
		expect([...saved]).toEqual([1, 2, 3]);
	});

	it('rejects an error status with the fixed text and saves nothing', async () => {
		const fake = platform(404);
		await expect(api.downloadFile(fake, 'f1', 'notes.pdf')).rejects.toThrow(
			'File could not be downloaded. Please try again.'
		);
		expect(fake.saveBytesToFile).not.toHaveBeenCalled();
	});
});

it('keeps the token store of the shell in step with renewed tokens', async () => {
	const store = memoryStore();
	shell = installFakeShell(store.handlers);
	fetchMock.mockResolvedValueOnce(answer(200, { 'set-auth-token': 'renewed' }));
	await api.request('/app/x');
	expect(store.values.tolvaris_auth_token).toBe('renewed');
	expect(store.saves).toBe(1);
});
