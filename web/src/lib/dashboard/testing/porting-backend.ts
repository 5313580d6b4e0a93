// A stand-in for `request` and `saveBytesToFile` over one agent's porting order, recording
// every call, for the component tests of the porting forms.
import { vi } from 'vitest';
import { defaultPortingForm } from '$lib/data/phone';
import type { DashboardPlatform } from '$lib/platform/dashboard-platform';
import type { PortingOrder, PortingProvider } from '../phone/porting';

export interface PortingCall {
	method: string;
	/** The target without its query. */
	path: string;
	query: URLSearchParams;
	body: unknown;
	headers: Record<string, string>;
	credentials?: RequestCredentials;
}

type Answer = (call: PortingCall) => Response | Promise<Response>;

export const agentPath = '/app/telephony/agent-ava';

export function portingOrder(fields: Partial<PortingOrder> = {}): PortingOrder {
	return {
		id: 'order-1',
		version: 3,
		status: 'draft',
		form: structuredClone(defaultPortingForm) as PortingOrder['form'],
		documents: [],
		secretsSaved: false,
		provider: null,
		...fields
	};
}

export function provider(fields: Partial<PortingProvider> = {}): PortingProvider {
	return { sync: 'ready', prepared: false, requirements: [], actions: [], ...fields };
}

export class PortingBackend {
	readonly calls: PortingCall[] = [];
	readonly saves: { name: string; bytes: Uint8Array; type?: string }[] = [];
	order: PortingOrder | null;
	/** Answers by "METHOD /path" (a final "*" matches any rest), ahead of the defaults. */
	readonly answers = new Map<string, Answer>();
	/** What the save dialog answers: true saved, false cancelled. */
	saveResult: boolean | Error = true;

	constructor(order: PortingOrder | null = null) {
		this.order = order;
	}

	answer(key: string, answer: Answer | Response | 'network'): this {
		this.answers.set(key, (call) => {
			if (answer === 'network') throw new TypeError('Failed to fetch');
			return answer instanceof Response ? answer.clone() : answer(call);
		});
		return this;
	}

	callsTo(method: string, path: string): PortingCall[] {
		return this.calls.filter((call) => call.method === method && call.path === path);
	}

	request = vi.fn(async (target: string | URL, options: RequestInit = {}): Promise<Response> => {
		const url = new URL(target.toString(), 'http://127.0.0.1:8787');
		const method = options.method ?? 'GET';
		const path = /^https?:\/\//.test(target.toString()) && url.origin !== 'http://127.0.0.1:8787' ? `${url.origin}${url.pathname}` : url.pathname;
		const body = typeof options.body === 'string' ? JSON.parse(options.body) : options.body;
		const call: PortingCall = { method, path, query: url.searchParams, body, headers: Object.fromEntries(new Headers(options.headers)), credentials: options.credentials };
		this.calls.push(call);
		const key = `${method} ${path}`;
		const answer = this.answers.get(key) ?? [...this.answers].find(([pattern]) => pattern.endsWith('*') && key.startsWith(pattern.slice(0, -1)))?.[1];
		if (answer) return answer(call);
		if (path === `${agentPath}/porting`) {
			if (method === 'GET') return this.order ? Response.json(this.order) : Response.json({ message: 'None yet.' }, { status: 404 });
			return Response.json({ id: this.order?.id ?? 'order-1', version: (this.order?.version ?? 0) + 1 });
		}
		if (path === `${agentPath}/portability`) return Response.json({ eligible: true, country: 'US', lineType: 'local' });
		if (path.startsWith(`${agentPath}/documents/`)) return new Response(null, { status: method === 'PUT' ? 201 : 204 });
		if (path === `${agentPath}/porting/actions`) return Response.json({});
		if (path === `${agentPath}/porting/loa`) return new Response(new Uint8Array([0x25, 0x50, 0x44, 0x46]), { headers: { 'Content-Type': 'application/pdf' } });
		if (path === `${agentPath}/porting/package`) return new Response(new Uint8Array([0x50, 0x4b, 3, 4]), { headers: { 'Content-Type': 'application/zip' } });
		return new Response(new Uint8Array([1, 2, 3]), { headers: { 'Content-Type': 'image/png' } });
	});

	saveBytesToFile = vi.fn(async (name: string, bytes: Uint8Array, type?: string): Promise<boolean> => {
		if (this.saveResult instanceof Error) throw this.saveResult;
		this.saves.push({ name, bytes, type });
		return this.saveResult;
	});

	platform(): DashboardPlatform {
		return { request: this.request, saveBytesToFile: this.saveBytesToFile } as unknown as DashboardPlatform;
	}
}
