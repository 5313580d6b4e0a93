// A fake backend for the call history's tests: every request waits until the test answers it,
// so tests decide the order in which answers arrive. Aborted requests reject as fetch does.
import { vi } from 'vitest';
import { DASHBOARD_PLATFORM_KEY } from '$lib/platform/dashboard-platform';
import type { CallRecord } from '../calls/types';

export interface PendingRequest {
	path: string;
	init?: RequestInit;
	body: Record<string, unknown> | null;
	answer(response: Response): void;
	fail(error?: unknown): void;
	settled: boolean;
}

export class CallsBackend {
	readonly requests: PendingRequest[] = [];

	request = vi.fn((path: string, init?: RequestInit) => {
		return new Promise<Response>((resolve, reject) => {
			const entry: PendingRequest = {
				path,
				init,
				body: typeof init?.body === 'string' ? JSON.parse(init.body) : null,
				settled: false,
				answer: (response) => {
					entry.settled = true;
					resolve(response);
				},
				fail: (error = new TypeError('Failed to fetch')) => {
					entry.settled = true;
					reject(error);
				}
			};
			init?.signal?.addEventListener('abort', () => entry.fail(new DOMException('The operation was aborted.', 'AbortError')));
			this.requests.push(entry);
		});
	});

	/** Requests of the call list (not the alerts), oldest first. */
	lists(): PendingRequest[] {
		return this.requests.filter((entry) => entry.path.startsWith('/app/telephony/calls?') && !entry.init?.method);
	}

	/** The oldest unanswered request whose path starts with the prefix. */
	waiting(prefix: string, method = 'GET'): PendingRequest {
		const entry = this.requests.find((candidate) => !candidate.settled && candidate.path.startsWith(prefix) && (candidate.init?.method ?? 'GET') === method);
		if (!entry) throw new Error(`no waiting ${method} ${prefix}; requests: ${this.requests.map((r) => r.path).join(', ')}`);
		return entry;
	}

	/** Answers the oldest waiting list request with these calls. */
	answerList(calls: CallRecord[], next: string | null = null): PendingRequest {
		const entry = this.waiting('/app/telephony/calls?');
		entry.answer(Response.json({ calls, next }));
		return entry;
	}
}

export function platformContext(backend: CallsBackend, { url = 'http://app.test/app/calls', variant = 'native' as 'native' | 'web' } = {}) {
	const platform = { request: backend.request, url: new URL(url), variant, navigate: vi.fn(async () => {}) };
	return { platform, context: new Map<unknown, unknown>([[DASHBOARD_PLATFORM_KEY, platform]]) };
}

export function callRecord(id: string, fields: Partial<CallRecord> = {}): CallRecord {
	return {
		id,
		agentId: 'agent-a',
		agentName: 'Alpha',
		contactName: `Contact ${id}`,
		externalNumber: '+12025550100',
		direction: 'incoming',
		startedAt: '2026-03-02T15:04:00.000Z',
		timezone: 'UTC',
		connectedSeconds: 125,
		status: 'completed',
		connectedAt: '2026-03-02T15:04:05.000Z',
		endedAt: '2026-03-02T15:06:10.000Z',
		urgentFlagged: false,
		dtmfHistory: [],
		actions: [],
		hasRecording: false,
		hasTranscript: false,
		hasSummary: false,
		...fields
	};
}

export function liveCall(id: string, fields: Partial<CallRecord> = {}): CallRecord {
	return callRecord(id, { status: 'in-progress', endedAt: '', connectedSeconds: 0, ...fields });
}
