// A fetch stand-in for the auth tests: routes by method and URL, records every call.
export interface RecordedCall {
	method: string;
	url: string;
	headers: Record<string, string>;
	body: string;
	credentials?: RequestCredentials;
}

export type Route = (call: RecordedCall) => Response | Promise<Response>;

export function json(body: unknown, init: ResponseInit & { headers?: Record<string, string> } = {}): Response {
	return new Response(JSON.stringify(body), {
		status: init.status ?? 200,
		headers: { 'content-type': 'application/json', ...init.headers }
	});
}

export class FakeFetch {
	calls: RecordedCall[] = [];
	#routes = new Map<string, Route>();

	/** `key` is "METHOD url"; the url without its query. */
	on(key: string, route: Route): this {
		this.#routes.set(key, route);
		return this;
	}

	fetch = async (input: RequestInfo | URL, init: RequestInit = {}): Promise<Response> => {
		const request = input instanceof Request ? input : undefined;
		const url = request ? request.url : input.toString();
		const headers: Record<string, string> = {};
		new Headers(init.headers ?? request?.headers).forEach((value, name) => (headers[name] = value));
		const body = typeof init.body === 'string' ? init.body : init.body == null ? '' : String(init.body);
		const call: RecordedCall = {
			method: (init.method ?? request?.method ?? 'GET').toUpperCase(),
			url,
			headers,
			body,
			credentials: init.credentials
		};
		this.calls.push(call);
		const route = this.#routes.get(`${call.method} ${url.split('?')[0]}`);
		if (!route) throw new TypeError(`Failed to fetch ${call.method} ${url}`);
		return route(call);
	};

	to(urlPrefix: string): RecordedCall[] {
		return this.calls.filter((call) => call.url.startsWith(urlPrefix));
	}
}

/** An in-memory stand-in of the session token store. */
export function fakeTokenStore() {
	const state = { token: null as string | null };
	return {
		state,
		module: {
			loadToken: async () => state.token,
			getTokenSync: () => state.token,
			setToken: async (token: string) => {
				if (token.trim()) state.token = token.trim();
			},
			clearToken: async () => {
				state.token = null;
			}
		}
	};
}
