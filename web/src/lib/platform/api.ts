// The API client and the shell services the dashboard uses: opening links in the system
// browser and saving bytes to a file the user picks.
import { isNative, openUrl, shellErrorText, showSaveDialog, writeFile } from './native';
import { getTokenSync, loadToken, setToken } from './tokens';

const DEFAULT_BACKEND_ORIGIN = 'http://127.0.0.1:8787';

/** A build setting read as an origin: trimmed, the fallback when empty, no trailing "/". */
export function originSetting(value: string | undefined, fallback: string): string {
	const trimmed = (value ?? '').trim();
	return (trimmed === '' ? fallback : trimmed).replace(/\/+$/, '');
}

export const backendOrigin = originSetting(import.meta.env.VITE_BACKEND_ORIGIN, DEFAULT_BACKEND_ORIGIN);
export const websiteOrigin = originSetting(import.meta.env.VITE_WEBSITE_ORIGIN, backendOrigin);

function originOf(address: string): string | null {
	try {
		return new URL(address).origin;
	} catch {
		return null;
	}
}

const backendUrlOrigin = originOf(backendOrigin);

/** Absolute http(s) addresses pass unchanged; anything else is a path on the backend. */
export function resolveBackendUrl(target: string): string {
	if (/^https?:\/\//i.test(target)) return target;
	return backendOrigin + (target.startsWith('/') ? target : `/${target}`);
}

/**
 * Fetch with the session: the Bearer token goes only to the backend's origin and never
 * replaces a caller's own Authorization; a renewed token from the backend is stored before
 * the caller sees the answer. HTTP error statuses are answered, never thrown.
 */
export async function request(target: string | URL, options: RequestInit = {}): Promise<Response> {
	await loadToken();
	const address = typeof target === 'string' ? resolveBackendUrl(target) : target.toString();
	const toBackend = backendUrlOrigin !== null && originOf(address) === backendUrlOrigin;
	const headers = new Headers(options.headers);
	const token = getTokenSync();
	if (token && toBackend && !headers.has('Authorization')) headers.set('Authorization', `Bearer ${token}`);
	const response = await fetch(address, { ...options, headers, credentials: options.credentials ?? 'include' });
	const renewed = toBackend ? response.headers.get('set-auth-token') : null;
	if (renewed && renewed.trim() !== '') await setToken(renewed);
	return response;
}

const OPENABLE_SCHEMES = new Set(['http:', 'https:', 'mailto:', 'tel:']);

export const UNOPENABLE_LINK = 'Only web, e-mail and phone links can be opened.';

/** Opens an address (or a path on the product website) in the system browser. */
export async function openExternal(target: string): Promise<void> {
	const address = target.startsWith('/') ? websiteOrigin + target : target;
	let scheme: string | null = null;
	try {
		scheme = new URL(address).protocol.toLowerCase();
	} catch {
		// Not an absolute address: refused below.
	}
	// Anything else (javascript:, file:, custom schemes) could run code or reach local files.
	if (scheme === null || !OPENABLE_SCHEMES.has(scheme)) throw new Error(UNOPENABLE_LINK);
	if (isNative()) {
		try {
			await openUrl(address);
			return;
		} catch {
			// Fall back to a new window, which the shell hands to the system browser as well.
		}
	}
	if (typeof window !== 'undefined') window.open(address, '_blank', 'noopener,noreferrer');
}

const RESERVED_DEVICE_NAME = /^(con|prn|aux|nul|com[0-9]|lpt[0-9])(\..*)?$/i;

/**
 * A file name safe to suggest in a save dialog: the last path segment only, without control
 * characters, leading or trailing dots and spaces; a reserved device name gets a "_" prefix.
 * "download" when nothing is left.
 */
export function safeFileName(name: string): string {
	const base = name.split(/[/\\:]/).pop() ?? '';
	const cleaned = base
		.replace(/[\u0000-\u001f\u007f]/g, '')
		.trim()
		.replace(/^\.+/, '')
		.replace(/[. ]+$/, '');
	if (cleaned === '') return 'download';
	return RESERVED_DEVICE_NAME.test(cleaned) ? `_${cleaned}` : cleaned;
}

function extensionOf(name: string): string {
	const dot = name.lastIndexOf('.');
	return dot === -1 ? '' : name.slice(dot + 1);
}

function toBytes(bytes: Uint8Array | ArrayBuffer): Uint8Array {
	return bytes instanceof Uint8Array ? bytes : new Uint8Array(bytes);
}

/**
 * Saves through the native dialog; false when the user cancels. Without the shell's dialog
 * the bytes become a browser download. A failed write to the chosen path rejects with the
 * system's text, so the user is never told a file was saved that was not.
 */
export async function saveBytesToFile(
	fileName: string,
	bytes: Uint8Array | ArrayBuffer,
	mimeType = 'application/octet-stream'
): Promise<boolean> {
	const name = safeFileName(fileName);
	if (!isNative()) return saveBytesBrowser(name, bytes, mimeType);
	const extension = extensionOf(name);
	let path: string | null;
	try {
		path = await showSaveDialog({
			defaultPath: name,
			...(extension && { filters: [{ name: extension.toUpperCase(), extensions: [extension] }] })
		});
	} catch {
		return saveBytesBrowser(name, bytes, mimeType);
	}
	if (path === null) return false;
	try {
		await writeFile(path, toBytes(bytes));
	} catch (thrown) {
		throw new Error(shellErrorText(thrown));
	}
	return true;
}

export async function saveBytesBrowser(
	fileName: string,
	bytes: Uint8Array | ArrayBuffer,
	mimeType = 'application/octet-stream'
): Promise<true> {
	const url = URL.createObjectURL(new Blob([toBytes(bytes) as Uint8Array<ArrayBuffer>], { type: mimeType }));
	const link = document.createElement('a');
	link.href = url;
	link.download = fileName;
	link.click();
	setTimeout(() => URL.revokeObjectURL(url), 1000);
	return true;
}

export const DOWNLOAD_FAILED = 'File could not be downloaded. Please try again.';

interface DownloadPlatform {
	request(target: string | URL, options?: RequestInit): Promise<Response>;
	saveBytesToFile(fileName: string, bytes: Uint8Array, mimeType?: string): Promise<boolean>;
}

/** Fetches a shared file and saves it; a cancelled dialog ends silently. */
export async function downloadFile(platform: DownloadPlatform, fileId: string, fileName: string): Promise<void> {
	const response = await platform.request(`/app/files/${encodeURIComponent(fileId)}`);
	if (!response.ok) throw new Error(DOWNLOAD_FAILED);
	await platform.saveBytesToFile(fileName, new Uint8Array(await response.arrayBuffer()));
}
