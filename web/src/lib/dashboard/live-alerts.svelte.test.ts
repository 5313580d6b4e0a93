import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { Agent } from '$lib/data/workspace';
import { agent } from './testing/fixtures';
import { alertTitle, LiveAlerts, URGENT_CALLS_PATH } from './live-alerts.svelte';

const withNumber = (id: string, fields: Partial<Agent> = {}) =>
	agent(id, { phone: { businessNumber: '+12025550143' } as Agent['phone'], ...fields });

function setup({ agents = [withNumber('agent-front')], notifications = true, visible = true } = {}) {
	const alerts = [{ id: 'call-1', agentId: 'agent-front', agentName: 'Front', contactName: 'Maria', alertReason: 'Tooth pain' }];
	let answer: () => Response | Promise<Response> = () => Response.json({ alerts });
	const request = vi.fn(async (target: string) => {
		expect(target).toBe(URGENT_CALLS_PATH);
		return answer();
	});
	const state = { agents, notifications, visible };
	const live = new LiveAlerts({
		request,
		agents: () => state.agents,
		notificationsEnabled: () => state.notifications,
		isVisible: () => state.visible
	});
	return { live, request, state, alerts, answer: (next: typeof answer) => (answer = next) };
}

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe('urgent live-call alerts', () => {
	it('polls at once, every 5 s and on visibility changes', async () => {
		const { live, request } = setup();
		const stop = live.start();
		await vi.advanceTimersByTimeAsync(0);
		expect(request).toHaveBeenCalledTimes(1);
		expect(live.alerts).toHaveLength(1);
		await vi.advanceTimersByTimeAsync(5000);
		expect(request).toHaveBeenCalledTimes(2);
		document.dispatchEvent(new Event('visibilitychange'));
		await vi.advanceTimersByTimeAsync(0);
		expect(request).toHaveBeenCalledTimes(3);
		stop();
		await vi.advanceTimersByTimeAsync(20000);
		document.dispatchEvent(new Event('visibilitychange'));
		expect(request).toHaveBeenCalledTimes(3);
	});

	it('keeps the previous alerts when the answer fails, is not OK or has no list', async () => {
		const { live, answer } = setup();
		await live.poll();
		for (const next of [
			() => Response.json({ message: 'Down' }, { status: 503 }),
			() => Response.json({ alerts: 'nope' }),
			() => new Response('<html>', { headers: { 'Content-Type': 'text/html' } }),
			() => Promise.reject(new TypeError('Failed to fetch'))
		]) {
			answer(next);
			await live.poll();
			expect(live.alerts).toHaveLength(1);
		}
	});

	it.each([
		{ name: 'notifications off in the product document', change: (s: ReturnType<typeof setup>['state']) => (s.notifications = false) },
		{ name: 'no agent with notifications and a number', change: (s: ReturnType<typeof setup>['state']) => (s.agents = [agent('agent-front')]) },
		{ name: 'the agent with a number does not notify', change: (s: ReturnType<typeof setup>['state']) => (s.agents = [withNumber('agent-front', { notifications: false })]) }
	])('with $name no request is made and the strip empties', async ({ change }) => {
		const { live, request, state } = setup();
		await live.poll();
		change(state);
		await live.poll();
		expect(request).toHaveBeenCalledTimes(1);
		expect(live.alerts).toEqual([]);
	});

	it('skips while hidden and while a poll is in flight', async () => {
		const { live, request, state, answer } = setup();
		state.visible = false;
		await live.poll();
		expect(request).not.toHaveBeenCalled();
		state.visible = true;
		let release!: () => void;
		answer(() => new Promise<Response>((resolve) => (release = () => resolve(Response.json({ alerts: [] })))));
		const first = live.poll();
		await live.poll();
		expect(request).toHaveBeenCalledTimes(1);
		release();
		await first;
		expect(live.inFlight).toBe(false);
	});

	it('drops an answer that arrives after the layout is gone', async () => {
		const { live, answer } = setup();
		let release!: () => void;
		answer(() => new Promise<Response>((resolve) => (release = () => resolve(Response.json({ alerts: [{ id: 'late' }] })))));
		const stop = live.start();
		stop();
		release();
		await vi.advanceTimersByTimeAsync(0);
		expect(live.alerts).toEqual([]);
	});

	it('shows only alerts of agents whose notifications are on', async () => {
		const { live, answer } = setup({ agents: [withNumber('agent-front'), agent('agent-quiet', { notifications: false })] });
		answer(() =>
			Response.json({
				alerts: [
					{ id: 'a', agentId: 'agent-quiet', agentName: 'Quiet' },
					{ id: 'b', agentId: 'agent-front', agentName: 'Front' }
				]
			})
		);
		await live.poll();
		expect(live.visibleAlerts([withNumber('agent-front'), agent('agent-quiet', { notifications: false })]).map((a) => a.id)).toEqual(['b']);
	});

	it.each([
		[{ contactName: 'Maria', externalNumber: '+1202' }, 'Urgent call · Maria'],
		[{ externalNumber: '+12025550175' }, 'Urgent call · +12025550175'],
		[{}, 'Urgent call · ']
	])('titles %o as "%s"', (fields, title) => {
		expect(alertTitle({ id: 'c', agentId: 'a', agentName: 'A', ...fields })).toBe(title);
	});
});
