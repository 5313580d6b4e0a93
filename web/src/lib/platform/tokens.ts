// The session token, kept trimmed in the shell's store file "auth.json" (inside the desktop
// shell) and in localStorage. Storage failures never surface: a token may then live in one
// of the two places only.
import { isNative, ShellStore } from './native';

export const TOKEN_KEY = 'tolvaris_auth_token';
const STORE_FILE = 'auth.json';

let cached: string | null = null;
let loaded = false;
let store: Promise<ShellStore> | null = null;

function usable(value: unknown): string | null {
	if (typeof value !== 'string') return null;
	const trimmed = value.trim();
	return trimmed === '' ? null : trimmed;
}

function shellStore(): Promise<ShellStore> {
	if (!store) {
		store = ShellStore.load(STORE_FILE);
		// A failed load is retried on the next use rather than remembered for the page's life.
		store.catch(() => (store = null));
	}
	return store;
}

function readLocal(): string | null {
	try {
		return usable(localStorage.getItem(TOKEN_KEY));
	} catch {
		return null;
	}
}

async function readStorage(): Promise<string | null> {
	try {
		let token: string | null = null;
		if (isNative()) token = usable(await (await shellStore()).get(TOKEN_KEY));
		return token ?? readLocal();
	} catch {
		return readLocal();
	}
}

/** Reads the token once per page life; the shell store wins over localStorage. */
export async function loadToken(): Promise<string | null> {
	if (typeof window === 'undefined') return null;
	if (loaded) return cached;
	const token = await readStorage();
	// A setToken or clearToken that ran while storage was being read holds the newer value.
	if (!loaded) {
		cached = token;
		loaded = true;
	}
	return cached;
}

/** The cached token; until loadToken has finished it also looks in localStorage. */
export function getTokenSync(): string | null {
	if (!loaded && typeof window !== 'undefined') {
		const token = readLocal();
		if (token) cached = token;
	}
	return cached;
}

export async function setToken(token: string): Promise<void> {
	const trimmed = usable(token);
	if (!trimmed) return;
	cached = trimmed;
	loaded = true;
	try {
		localStorage.setItem(TOKEN_KEY, trimmed);
	} catch {
		// Blocked storage: the token lives in memory and the shell store only.
	}
	if (!isNative()) return;
	try {
		const shell = await shellStore();
		await shell.set(TOKEN_KEY, trimmed);
		await shell.save();
	} catch {
		// The shell store is unavailable: localStorage still holds the token.
	}
}

export async function clearToken(): Promise<void> {
	cached = null;
	loaded = true;
	try {
		localStorage.removeItem(TOKEN_KEY);
	} catch {
		// Nothing to remove from a blocked storage.
	}
	if (!isNative()) return;
	try {
		const shell = await shellStore();
		await shell.delete(TOKEN_KEY);
		await shell.save();
	} catch {
		// The shell store is unavailable.
	}
}
