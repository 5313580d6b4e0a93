// The only module that touches the desktop shell's IPC bridge. Everything else reaches the
// shell through the small wrappers below, so a plain browser build never sees the bridge.

export type ShellEvent<T> = { event: string; id: number; payload: T };

interface Bridge {
	invoke(command: string, args?: object): Promise<unknown>;
	transformCallback(callback: (payload: unknown) => void, once?: boolean): number;
	unregisterCallback(id: number): void;
}

const BRIDGE_GLOBAL = '__TOLVARIS_IPC__';

function bridge(): Bridge | null {
	if (typeof window === 'undefined') return null;
	return ((window as unknown as Record<string, Bridge | undefined>)[BRIDGE_GLOBAL] ?? null) as Bridge | null;
}

/** True inside the desktop shell: the shell injects its bridge global before any script runs. */
export function isNative(): boolean {
	return typeof window !== 'undefined' && BRIDGE_GLOBAL in window;
}

/**
 * Calls a shell command (`plugin:NAME|COMMAND` or a bare application command). The shell
 * rejects with a plain string; that string is passed on as it is, so callers can show it.
 */
export function invoke<T = unknown>(command: string, args?: object): Promise<T> {
	const shell = bridge();
	if (!shell) return Promise.reject(new Error('The desktop shell is not available.'));
	return shell.invoke(command, args) as Promise<T>;
}

/** The text of a shell rejection (a string) or of any thrown value. */
export function shellErrorText(thrown: unknown): string {
	if (typeof thrown === 'string') return thrown;
	if (thrown instanceof Error) return thrown.message;
	return String(thrown);
}

/** One store file of the shell's key-value store, addressed by its resource id. */
export class ShellStore {
	readonly rid: number;

	constructor(rid: number) {
		this.rid = rid;
	}

	static async load(path: string): Promise<ShellStore> {
		return new ShellStore(await invoke<number>('plugin:store|load', { path }));
	}

	async get<T>(key: string): Promise<T | undefined> {
		const [value, exists] = await invoke<[T | null, boolean]>('plugin:store|get', { rid: this.rid, key });
		return exists ? (value as T) : undefined;
	}

	async set(key: string, value: unknown): Promise<void> {
		await invoke('plugin:store|set', { rid: this.rid, key, value });
	}

	async delete(key: string): Promise<boolean> {
		return invoke<boolean>('plugin:store|delete', { rid: this.rid, key });
	}

	async save(): Promise<void> {
		await invoke('plugin:store|save', { rid: this.rid });
	}
}

export function openUrl(url: string): Promise<unknown> {
	return invoke('plugin:opener|open_url', { url });
}

export interface SaveDialogOptions {
	defaultPath?: string;
	title?: string;
	filters?: { name: string; extensions: string[] }[];
}

/** The path the user chose, or null when the dialog was cancelled. */
export async function showSaveDialog(options: SaveDialogOptions): Promise<string | null> {
	return (await invoke<string | null>('plugin:dialog|save', { options })) ?? null;
}

/** Bytes travel as base64: typed arrays do not cross the bridge intact. */
export async function writeFile(path: string, bytes: Uint8Array): Promise<void> {
	await invoke('plugin:fs|write_file', { path, data: bytesToBase64(bytes) });
}

export function bytesToBase64(bytes: Uint8Array): string {
	let binary = '';
	const chunk = 0x8000;
	for (let start = 0; start < bytes.length; start += chunk) {
		binary += String.fromCharCode(...bytes.subarray(start, start + chunk));
	}
	return btoa(binary);
}

/** Subscribes to a shell event; the answer releases the subscription. */
export async function listen<T>(event: string, handler: (event: ShellEvent<T>) => void): Promise<() => Promise<void>> {
	const shell = bridge();
	if (!shell) throw new Error('The desktop shell is not available.');
	const handlerId = shell.transformCallback((payload) => handler(payload as ShellEvent<T>));
	let eventId: number;
	try {
		eventId = await invoke<number>('plugin:event|listen', { event, handler: handlerId });
	} catch (thrown) {
		shell.unregisterCallback(handlerId);
		throw thrown;
	}
	return async () => {
		shell.unregisterCallback(handlerId);
		await invoke('plugin:event|unlisten', { event, eventId });
	};
}

/** The deep-link URLs this program was started with (empty when none). */
export async function getCurrentDeepLinks(): Promise<string[]> {
	const urls = await invoke<string[] | null>('plugin:deep-link|get_current', {});
	return Array.isArray(urls) ? urls : [];
}

/** Deep links that arrive while the program runs, as lists of URL strings. */
export function onOpenUrl(handler: (urls: string[]) => void): Promise<() => Promise<void>> {
	return listen<string[]>('deep-link://new-url', (event) => {
		if (Array.isArray(event.payload)) handler(event.payload);
	});
}
