// A stand-in for `request` that keeps versioned documents in memory and records every
// call, so state modules can be tested over the real document store.
import type { DashboardSnapshot, DocumentKey } from '$lib/data/repository';

export interface RecordedCall {
	method: string;
	path: string;
	body: unknown;
	headers: Record<string, string>;
}

/** A refusal with a JSON body, or with `text` as a body that is not JSON; or a failed fetch. */
type Failure = { status: number; body?: unknown; text?: string } | 'network';

export class FakeBackend {
	readonly calls: RecordedCall[] = [];
	readonly documents = new Map<string, { value: unknown; version: number }>();
	/** Failures handed out to the next PUTs, in order. */
	readonly putFailures: Failure[] = [];
	/** Failures handed out to the next document GETs, in order. */
	readonly getFailures: Failure[] = [];
	/** Answers of other paths, by path. */
	readonly routes = new Map<string, () => Response | Promise<Response>>();

	constructor(values: Partial<Record<DocumentKey, unknown>> = {}) {
		for (const key of ['workspace', 'product', 'contacts', 'recurring', 'memories'] as const) {
			this.documents.set(key, { value: values[key] ?? null, version: values[key] === undefined ? 0 : 1 });
		}
	}

	snapshot(): DashboardSnapshot {
		return Object.fromEntries([...this.documents].map(([key, document]) => [key, structuredClone(document)])) as DashboardSnapshot;
	}

	puts(key?: DocumentKey): RecordedCall[] {
		return this.calls.filter((call) => call.method === 'PUT' && (key === undefined || call.path === `/app/data/${key}`));
	}

	request = async (target: string | URL, options: RequestInit = {}): Promise<Response> => {
		const path = target.toString();
		const method = options.method ?? 'GET';
		const body = typeof options.body === 'string' ? JSON.parse(options.body) : undefined;
		this.calls.push({ method, path, body, headers: Object.fromEntries(new Headers(options.headers)) });
		const route = this.routes.get(path);
		if (route) return route();
		const match = /^\/app\/data\/(\w+)$/.exec(path);
		if (!match) return Response.json({ message: 'Not found.' }, { status: 404 });
		const document = this.documents.get(match[1]);
		if (!document) return Response.json({ message: 'Not found.' }, { status: 404 });
		const failure = (method === 'GET' ? this.getFailures : this.putFailures).shift();
		if (failure === 'network') throw new TypeError('Failed to fetch');
		if (failure?.text !== undefined) return new Response(failure.text, { status: failure.status });
		if (failure) return Response.json(failure.body ?? {}, { status: failure.status });
		if (method === 'GET') return Response.json(document);
		const { value, version } = body as { value: unknown; version: number };
		if (version !== document.version) return Response.json({ message: 'Version conflict.' }, { status: 409 });
		document.value = value;
		document.version += 1;
		return Response.json({ version: document.version });
	};
}
