// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { deferred, installFakeShell, memoryStore, type FakeShell } from './testing/fake-shell';

type Tokens = typeof import('./tokens');

// Every test starts a fresh page life: new module state, empty storage, no shell.
async function freshTokens(): Promise<Tokens> {
	vi.resetModules();
	return import('./tokens');
}

let shell: FakeShell | null = null;

beforeEach(() => localStorage.clear());
afterEach(() => {
	shell?.remove();
	shell = null;
	vi.restoreAllMocks();
});

describe('in a plain browser', () => {
	it.each([
		{ stored: 'abc', loaded: 'abc' },
		{ stored: '  abc \n', loaded: 'abc' },
		{ stored: '   ', loaded: null },
		{ stored: '', loaded: null },
		{ stored: null, loaded: null }
	])('loads $stored from localStorage as $loaded', async ({ stored, loaded }) => {
		if (stored !== null) localStorage.setItem('tolvaris_auth_token', stored);
		const tokens = await freshTokens();
		expect(await tokens.loadToken()).toBe(loaded);
		expect(tokens.getTokenSync()).toBe(loaded);
	});

	it('stores a token trimmed and ignores one made only of spaces', async () => {
		const tokens = await freshTokens();
		await tokens.setToken('  first  ');
		expect(localStorage.getItem('tolvaris_auth_token')).toBe('first');
		await tokens.setToken('   ');
		expect(tokens.getTokenSync()).toBe('first');
		expect(localStorage.getItem('tolvaris_auth_token')).toBe('first');
	});

	it('sees localStorage before loadToken finished, then only its cache', async () => {
		const tokens = await freshTokens();
		localStorage.setItem('tolvaris_auth_token', 'early');
		expect(tokens.getTokenSync()).toBe('early');
		await tokens.loadToken();
		localStorage.setItem('tolvaris_auth_token', 'written elsewhere');
		expect(tokens.getTokenSync()).toBe('early');
	});

	it('after clearToken answers null, even with a token back in localStorage, until setToken', async () => {
		localStorage.setItem('tolvaris_auth_token', 'old');
		const tokens = await freshTokens();
		await tokens.loadToken();
		await tokens.clearToken();
		expect(localStorage.getItem('tolvaris_auth_token')).toBeNull();
		localStorage.setItem('tolvaris_auth_token', 'stale');
		expect(tokens.getTokenSync()).toBeNull();
		expect(await tokens.loadToken()).toBeNull();
		await tokens.setToken('new');
		expect(tokens.getTokenSync()).toBe('new');
	});

	it('keeps working in memory when localStorage is blocked', async () => {
		const blocked = () => {
			throw new DOMException('blocked', 'SecurityError');
		};
		vi.spyOn(Storage.prototype, 'getItem').mockImplementation(blocked);
		vi.spyOn(Storage.prototype, 'setItem').mockImplementation(blocked);
		vi.spyOn(Storage.prototype, 'removeItem').mockImplementation(blocked);
		const tokens = await freshTokens();
		expect(tokens.getTokenSync()).toBeNull();
		expect(await tokens.loadToken()).toBeNull();
		await tokens.setToken('memory');
		expect(tokens.getTokenSync()).toBe('memory');
		await expect(tokens.clearToken()).resolves.toBeUndefined();
		expect(tokens.getTokenSync()).toBeNull();
	});
});

describe('inside the shell', () => {
	it('prefers the shell store over localStorage', async () => {
		const store = memoryStore({ tolvaris_auth_token: ' shell ' });
		shell = installFakeShell(store.handlers);
		localStorage.setItem('tolvaris_auth_token', 'local');
		const tokens = await freshTokens();
		expect(await tokens.loadToken()).toBe('shell');
		expect(shell.calls[0]).toEqual({ command: 'plugin:store|load', args: { path: 'auth.json' } });
		expect(shell.calls[1]).toEqual({ command: 'plugin:store|get', args: { rid: 7, key: 'tolvaris_auth_token' } });
	});

	it.each([
		{ case: 'no key in the store', values: {} },
		{ case: 'a blank token in the store', values: { tolvaris_auth_token: '  ' } },
		{ case: 'a non-string value in the store', values: { tolvaris_auth_token: 42 } }
	])('falls back to localStorage with $case', async ({ values }) => {
		shell = installFakeShell(memoryStore(values).handlers);
		localStorage.setItem('tolvaris_auth_token', 'local');
		const tokens = await freshTokens();
		expect(await tokens.loadToken()).toBe('local');
	});

	it('falls back to localStorage when the store cannot be opened', async () => {
		shell = installFakeShell({
			'plugin:store|load': () => Promise.reject('plugin:store|load is not allowed for window main')
		});
		localStorage.setItem('tolvaris_auth_token', 'local');
		const tokens = await freshTokens();
		expect(await tokens.loadToken()).toBe('local');
	});

	it('writes and saves the store on set and clear, opening it only once', async () => {
		const store = memoryStore();
		shell = installFakeShell(store.handlers);
		const tokens = await freshTokens();
		await tokens.loadToken();
		await tokens.setToken(' renewed ');
		expect(store.values).toEqual({ tolvaris_auth_token: 'renewed' });
		expect(store.saves).toBe(1);
		await tokens.clearToken();
		expect(store.values).toEqual({});
		expect(store.saves).toBe(2);
		expect(shell.commands().filter((command) => command === 'plugin:store|load')).toHaveLength(1);
	});

	it('keeps localStorage in step when the store refuses writes', async () => {
		const store = memoryStore();
		shell = installFakeShell({ ...store.handlers, 'plugin:store|set': () => Promise.reject('disk full') });
		const tokens = await freshTokens();
		await expect(tokens.setToken('kept')).resolves.toBeUndefined();
		expect(localStorage.getItem('tolvaris_auth_token')).toBe('kept');
		expect(tokens.getTokenSync()).toBe('kept');
	});

	describe('a loadToken still reading storage', () => {
		async function slowStore() {
			const store = memoryStore({ tolvaris_auth_token: 'stored' });
			const gate = deferred();
			shell = installFakeShell({
				...store.handlers,
				// The read happens now; its answer arrives only when the gate opens.
				'plugin:store|get': async (args) => {
					const answer = store.handlers['plugin:store|get'](args);
					await gate.promise;
					return answer;
				}
			});
			return { tokens: await freshTokens(), open: () => gate.resolve() };
		}

		it('does not overwrite a token set meanwhile', async () => {
			const { tokens, open } = await slowStore();
			const loading = tokens.loadToken();
			await tokens.setToken('signed in meanwhile');
			open();
			expect(await loading).toBe('signed in meanwhile');
			expect(tokens.getTokenSync()).toBe('signed in meanwhile');
		});

		it('does not bring back a token cleared meanwhile', async () => {
			const { tokens, open } = await slowStore();
			const loading = tokens.loadToken();
			await tokens.clearToken();
			open();
			expect(await loading).toBeNull();
			expect(tokens.getTokenSync()).toBeNull();
		});

		it('agrees with a second loadToken started at the same time', async () => {
			const { tokens, open } = await slowStore();
			const both = Promise.all([tokens.loadToken(), tokens.loadToken()]);
			open();
			expect(await both).toEqual(['stored', 'stored']);
		});
	});
});
