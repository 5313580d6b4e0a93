// WebSocket addresses of the backend's sockets. A socket path is resolved against an http(s)
// address the backend answered from (else the page), and the scheme switched: "wss" for
// https, and for plain http too unless the host is this machine, so a ticket in the query
// never crosses a network in the clear.

const LOOPBACK_HOSTS = new Set(['localhost', '[::1]']);

/** True for localhost, ::1 and the whole 127.0.0.0/8 block. */
export function isLoopbackHost(hostname: string): boolean {
	const host = hostname.toLowerCase();
	return LOOPBACK_HOSTS.has(host) || host.endsWith('.localhost') || /^127(\.\d{1,3}){3}$/.test(host);
}

/**
 * The socket URL of `path` (with its query keys) against `base`, or null when `base` is
 * not an http(s) address. Callers turn null into their own set-up failure.
 */
export function socketUrl(path: string, base: string | URL, query: Record<string, string> = {}): URL | null {
	let url: URL;
	try {
		url = new URL(path, base);
	} catch {
		return null;
	}
	if (url.protocol !== 'http:' && url.protocol !== 'https:') return null;
	url.protocol = url.protocol === 'http:' && isLoopbackHost(url.hostname) ? 'ws:' : 'wss:';
	url.hash = '';
	for (const [key, value] of Object.entries(query)) url.searchParams.set(key, value);
	return url;
}
