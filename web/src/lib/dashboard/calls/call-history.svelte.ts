// The state of one call history: the loaded pages, search and agent filter, the 15 s refresh,
// the step-in controls (one in flight per call) and, in the desktop shell, the one recording
// fetched for playing.
import { SvelteSet } from 'svelte/reactivity';
import { appendPage, callsQuery, canControl, mergeFirstPage, readCallPage } from './call-rules';
import type { CallControlAction, CallRecord } from './types';

export const CALLS_REFRESH_MS = 15_000;
export const SEARCH_DELAY_MS = 250;
export const SEARCH_LIMIT = 200;

export const LOAD_FAILED = 'Call history could not be loaded.';
export const CONTROL_REFUSED = 'Call control could not be applied.';
export const CONTROL_FAILED = 'Call control failed.';
export const HANDOFF_HINT = 'Calling the human handoff number. Answer and press 1 to connect.';

type Request = (target: string, options?: RequestInit) => Promise<Response>;

/** The recording held: loading (call id alone), loaded (`url`) or failed (`error`). */
export interface HeldRecording {
	callId: string;
	url?: string;
	error?: boolean;
}

export interface CallHistoryOptions {
	request: Request;
	/** The list is this agent's (the call log); empty: every agent, with the filter. */
	agentId: string;
	/** The page parameter `call`, empty when absent. */
	callParameter: string;
	/** The call that starts open; empty: the page parameter's. */
	initialCallId: string;
}

/** A text shown above the list and the call it is about ('' for the list itself). */
interface ShownText {
	text: string;
	callId: string;
}

const none: ShownText = { text: '', callId: '' };

export class CallHistoryState {
	calls = $state.raw<CallRecord[]>([]);
	agentFilter = $state('');
	search = $state('');
	loading = $state(false);
	cursor = $state<string | null>(null);
	readonly open = new SvelteSet<string>();
	/** Calls whose step-in control is in flight. */
	readonly controlling = new SvelteSet<string>();
	recording = $state.raw<HeldRecording | null>(null);

	#error = $state<ShownText>(none);
	#status = $state<ShownText>(none);
	errorText = $derived(this.#error.text);
	statusText = $derived(this.#status.text);

	readonly agentId: string;
	readonly showsOneCall: boolean;
	readonly #request: Request;
	readonly #callParameter: string;
	#counter = 0;
	/** A first page has been loaded since the list was last emptied, so a refresh can merge. */
	#firstPageLoaded = false;
	#recordingLoad: AbortController | null = null;
	#searchTimer: ReturnType<typeof setTimeout> | undefined;
	#refreshTimer: ReturnType<typeof setInterval> | undefined;
	#destroyed = false;

	constructor({ request, agentId, callParameter, initialCallId }: CallHistoryOptions) {
		this.#request = request;
		this.agentId = agentId;
		this.#callParameter = callParameter;
		this.showsOneCall = callParameter !== '' && agentId === '';
		const startOpen = initialCallId || callParameter;
		if (startOpen) this.open.add(startOpen);
	}

	/** First load and the periodic refresh; answers the clean-up. */
	start(): () => void {
		void this.loadCalls();
		this.#refreshTimer = setInterval(() => this.refresh(), CALLS_REFRESH_MS);
		return () => this.destroy();
	}

	destroy(): void {
		this.#destroyed = true;
		this.#counter += 1;
		clearInterval(this.#refreshTimer);
		clearTimeout(this.#searchTimer);
		this.releaseRecording();
	}

	// ---- The list ----

	/**
	 * Loads the first page and replaces the list, or with `append` the page after the cursor, or
	 * with `merge` the first page folded into what is loaded. Only the latest request may change
	 * the list, the cursor and the loading flag.
	 */
	async loadCalls(mode: 'replace' | 'append' | 'merge' = 'replace'): Promise<void> {
		const request = ++this.#counter;
		this.loading = true;
		if (this.#error.callId === '') this.#error = none;
		const query = callsQuery({
			agentId: this.agentId || this.agentFilter,
			q: this.search,
			call: this.showsOneCall ? this.#callParameter : undefined,
			before: mode === 'append' ? (this.cursor ?? undefined) : undefined
		});
		try {
			const response = await this.#request(`/app/telephony/calls?${query}`);
			if (!response.ok) throw new Error(LOAD_FAILED);
			const page = readCallPage(await response.json());
			if (request !== this.#counter) return;
			if (!page) throw new Error(LOAD_FAILED);
			if (mode === 'append') {
				this.calls = appendPage(this.calls, page.calls);
				this.cursor = page.next;
			} else if (mode === 'merge') {
				this.calls = mergeFirstPage(this.calls, page.calls);
			} else {
				const listed = new Set(page.calls.map((call) => call.id));
				for (const id of [...this.open]) if (!listed.has(id)) this.open.delete(id);
				if (this.recording && !listed.has(this.recording.callId)) this.releaseRecording();
				this.calls = page.calls;
				this.cursor = page.next;
				this.#firstPageLoaded = true;
			}
			this.#dropTextsOfStoppedCalls();
		} catch {
			if (request === this.#counter) this.#error = { text: LOAD_FAILED, callId: '' };
		} finally {
			if (request === this.#counter) this.loading = false;
		}
	}

	/** The periodic refresh: skipped while a load runs; keeps appended pages, cursor and open calls. */
	refresh(): void {
		if (this.loading || this.#destroyed) return;
		void this.loadCalls(this.#firstPageLoaded ? 'merge' : 'replace');
	}

	loadEarlier(): void {
		if (this.cursor && !this.loading) void this.loadCalls('append');
	}

	setSearch(text: string): void {
		this.search = text.slice(0, SEARCH_LIMIT);
		clearTimeout(this.#searchTimer);
		this.#searchTimer = setTimeout(() => void this.loadCalls(), SEARCH_DELAY_MS);
	}

	setAgentFilter(agentId: string): void {
		this.agentFilter = agentId;
		this.calls = [];
		this.cursor = null;
		this.#firstPageLoaded = false;
		this.open.clear();
		this.releaseRecording();
		void this.loadCalls();
	}

	setOpen(callId: string, open: boolean): void {
		if (open) {
			this.open.add(callId);
			return;
		}
		this.open.delete(callId);
		if (this.recording?.callId === callId) this.releaseRecording();
	}

	/** Texts about a call go once it has left the list or can no longer be controlled. */
	#dropTextsOfStoppedCalls(): void {
		const running = new Set(this.calls.filter(canControl).map((call) => call.id));
		if (this.#error.callId && !running.has(this.#error.callId)) this.#error = none;
		if (this.#status.callId && !running.has(this.#status.callId)) this.#status = none;
	}

	// ---- Step-in controls ----

	/**
	 * Sends one control of a running call. Controls of different calls run side by side; each
	 * answer sets or clears only the texts about its own call. Success reloads the first page.
	 */
	async controlCall(callId: string, action: CallControlAction, extra: { digits?: string } = {}): Promise<void> {
		if (this.controlling.has(callId) || this.#destroyed) return;
		this.controlling.add(callId);
		if (this.#error.callId === callId) this.#error = none;
		if (this.#status.callId === callId) this.#status = none;
		try {
			let response: Response;
			try {
				response = await this.#request('/app/telephony/calls', {
					method: 'POST',
					headers: { 'Content-Type': 'application/json' },
					body: JSON.stringify({ sessionId: callId, action, ...extra })
				});
			} catch {
				if (!this.#destroyed) this.#error = { text: CONTROL_FAILED, callId };
				return;
			}
			const answer = await response.json().then(
				(body: unknown) => (typeof body === 'object' && body !== null && !Array.isArray(body) ? (body as Record<string, unknown>) : null),
				() => null
			);
			if (this.#destroyed) return;
			if (!response.ok || !answer || answer.ok === false || answer.outcome === 'unavailable') {
				const message = typeof answer?.message === 'string' ? answer.message.trim() : '';
				this.#error = { text: message || CONTROL_REFUSED, callId };
				return;
			}
			if (answer.outcome === 'dialing') this.#status = { text: HANDOFF_HINT, callId };
			void this.loadCalls();
		} finally {
			this.controlling.delete(callId);
		}
	}

	// ---- The recording (desktop shell) ----

	/** Fetches a call's recording whole and holds it as an object URL; one recording at a time. */
	async loadRecording(callId: string): Promise<void> {
		this.releaseRecording();
		const load = new AbortController();
		this.#recordingLoad = load;
		this.recording = { callId };
		try {
			const response = await this.#request(`/app/telephony/calls/${encodeURIComponent(callId)}/recording`, { signal: load.signal });
			if (!response.ok) throw new Error('Recording could not be loaded.');
			const blob = await response.blob();
			if (load.signal.aborted) return;
			this.recording = { callId, url: URL.createObjectURL(blob) };
		} catch {
			if (!load.signal.aborted) this.recording = { callId, error: true };
		}
	}

	/** Aborts a recording still loading and revokes a loaded one's URL. */
	releaseRecording(): void {
		this.#recordingLoad?.abort();
		this.#recordingLoad = null;
		if (this.recording?.url) URL.revokeObjectURL(this.recording.url);
		this.recording = null;
	}
}
