// A fake telephony service for the phone forms' tests: answers by method and path, keeps
// every request with its parsed body, and logs requests (and whatever the test adds, such as
// the panel's refresh) in the order they happened.
import { vi } from 'vitest';
import { DASHBOARD_PLATFORM_KEY, type DashboardPlatform } from '$lib/platform/dashboard-platform';

/** A fresh answer per request (a Response is read once), or an error to throw as fetch does. */
export type PhoneReply = ((body: Record<string, unknown> | null) => Response | Promise<Response>) | Error;

export interface SentRequest {
	method: string;
	path: string;
	body: Record<string, unknown> | null;
	/** Whether a body was sent at all. */
	hasBody: boolean;
	contentType: string | null;
}

export const offline = (): Error => new TypeError('Failed to fetch');
export const notJson = (status = 200) => () => new Response('<html>gateway</html>', { status, headers: { 'Content-Type': 'text/html' } });
export const json = (value: unknown, status = 200) => () => Response.json(value, { status });

export class PhoneBackend {
	readonly sent: SentRequest[] = [];
	readonly log: string[] = [];
	readonly #replies = new Map<string, PhoneReply[]>();

	/** The answers of "METHOD path", in turn; the last one repeats. */
	on(key: string, ...replies: PhoneReply[]): this {
		this.#replies.set(key, replies);
		return this;
	}

	request = vi.fn(async (path: string, init?: RequestInit): Promise<Response> => {
		const method = init?.method ?? 'GET';
		const key = `${method} ${path}`;
		const body = typeof init?.body === 'string' ? (JSON.parse(init.body) as Record<string, unknown>) : null;
		this.sent.push({ method, path, body, hasBody: init?.body !== undefined, contentType: new Headers(init?.headers).get('Content-Type') });
		this.log.push(key);
		const queue = this.#replies.get(key);
		const reply = queue && queue.length > 1 ? queue.shift()! : queue?.[0];
		if (reply === undefined) return Response.json({ message: 'Not found.' }, { status: 404 });
		if (reply instanceof Error) throw reply;
		return reply(body);
	});

	/** The bodies sent with "METHOD path", oldest first. */
	bodies(key: string): (Record<string, unknown> | null)[] {
		return this.sent.filter((entry) => `${entry.method} ${entry.path}` === key).map((entry) => entry.body);
	}

	count(key: string): number {
		return this.log.filter((entry) => entry === key).length;
	}

	context(): Map<symbol, DashboardPlatform> {
		return new Map([[DASHBOARD_PLATFORM_KEY, { request: this.request, navigate: vi.fn() } as unknown as DashboardPlatform]]);
	}
}

/** A promise the test settles, for requests that must stay in flight for a while. */
export function deferred<T>(): { promise: Promise<T>; resolve(value: T): void } {
	let resolve!: (value: T) => void;
	const promise = new Promise<T>((settle) => (resolve = settle));
	return { promise, resolve };
}
