// The watch for urgent live phone calls: asked now, every 5 s and whenever the page's
// visibility changes, while alerts can be shown at all.
import type { Agent } from '$lib/data/workspace';
import type { LiveCallAlert } from './workspace-state.svelte';

export const URGENT_POLL_INTERVAL = 5000;
export const URGENT_CALLS_PATH = '/app/telephony/calls?urgent=live';

export type RequestFunction = (target: string, options?: RequestInit) => Promise<Response>;

export interface LiveAlertsOptions {
	request: RequestFunction;
	/** The current agent list. */
	agents(): readonly Agent[];
	/** The `notifications` switch of the product document as the repository holds it. */
	notificationsEnabled(): boolean;
	/** Defaults to the document's visibility. */
	isVisible?(): boolean;
}

function agentQualifies(agent: Agent): boolean {
	return agent.notifications && (agent.phone?.businessNumber ?? '').trim() !== '';
}

export class LiveAlerts {
	alerts = $state.raw<LiveCallAlert[]>([]);
	inFlight = false;
	#destroyed = false;
	#options: LiveAlertsOptions;

	constructor(options: LiveAlertsOptions) {
		this.#options = options;
	}

	/** The alerts the strip shows: only those of agents whose notifications are on, in list order. */
	visibleAlerts(agents: readonly Agent[]): LiveCallAlert[] {
		const notifying = new Set(agents.filter((agent) => agent.notifications).map((agent) => agent.id));
		return this.alerts.filter((alert) => notifying.has(alert.agentId));
	}

	async poll(): Promise<void> {
		if (this.inFlight || this.#destroyed) return;
		const visible = this.#options.isVisible?.() ?? (typeof document === 'undefined' || document.visibilityState === 'visible');
		if (!visible) return;
		if (!this.#options.notificationsEnabled() || !this.#options.agents().some(agentQualifies)) {
			this.alerts = [];
			return;
		}
		this.inFlight = true;
		try {
			const response = await this.#options.request(URGENT_CALLS_PATH);
			if (!response.ok) return;
			const body = (await response.json()) as { alerts?: unknown } | null;
			const alerts = body?.alerts;
			if (Array.isArray(alerts) && !this.#destroyed) this.alerts = alerts as LiveCallAlert[];
		} catch {
			// Offline or not JSON: the previous alerts stay.
		} finally {
			this.inFlight = false;
		}
	}

	/** Polls now, then every 5 s and on every visibility change; answers the clean-up. */
	start(): () => void {
		const poll = () => void this.poll();
		poll();
		const timer = setInterval(poll, URGENT_POLL_INTERVAL);
		document.addEventListener('visibilitychange', poll);
		return () => {
			clearInterval(timer);
			document.removeEventListener('visibilitychange', poll);
			this.#destroyed = true;
		};
	}
}

/** The strip's line for one alert: the caller's name, else the number, else nothing. */
export function alertTitle(alert: LiveCallAlert): string {
	return `Urgent call · ${alert.contactName || alert.externalNumber || ''}`;
}
