import { describe, expect, it, vi } from 'vitest';
import { agent } from '../testing/fixtures';
import { CallPreparation, PREPARE_FAILED, type CallPreparationHooks } from './call-preparation.svelte';
import type { CallDirection } from './types';

const alpha = agent('agent-alpha');

function prepare(overrides: Partial<CallPreparationHooks> & { status?: () => Response | Promise<Response> } = {}) {
	const statusRequests: unknown[] = [];
	const hooks: CallPreparationHooks = {
		request: vi.fn(async (_target: string, init?: RequestInit) => {
			statusRequests.push(JSON.parse(init?.body as string));
			return overrides.status ? overrides.status() : Response.json({ hasKnowledge: true });
		}),
		flush: vi.fn(async () => {}),
		selectedAgentId: () => alpha.id,
		onAssistantsPage: () => true,
		askForKnowledge: vi.fn(),
		showToast: vi.fn(),
		focusPurpose: vi.fn(),
		...overrides
	};
	return { calls: new CallPreparation(hooks), hooks, statusRequests };
}

describe('prepareCall', () => {
	it.each([
		{ name: 'an in-app call', direction: undefined, purpose: undefined, simulation: null, statusChecks: 0 },
		{ name: 'a simulated inbound call', direction: 'inbound', purpose: undefined, simulation: { direction: 'inbound' }, statusChecks: 1 },
		{ name: 'an outbound call with a purpose', direction: 'outbound', purpose: '  Confirm Friday  ', simulation: { direction: 'outbound', purpose: 'Confirm Friday' }, statusChecks: 1 }
	] as const)('$name saves first, then opens the call', async ({ direction, purpose, simulation, statusChecks }) => {
		const { calls, hooks, statusRequests } = prepare();
		calls.purposeAgentId = alpha.id;
		const preparing = calls.prepareCall(alpha, direction as CallDirection | undefined, purpose);
		expect(calls.preparing).toBe(true);
		await preparing;
		expect(hooks.flush).toHaveBeenCalledOnce();
		expect(statusRequests).toEqual(Array.from({ length: statusChecks }, () => ({ agentId: alpha.id, action: 'simulation-status' })));
		expect([calls.callAgent, calls.simulation, calls.purposeAgentId, calls.preparing]).toEqual([alpha, simulation, null, false]);
	});

	it('asks for the purpose of an outbound call, focusing it, before any call', async () => {
		const { calls, hooks } = prepare();
		calls.purposeText = 'stale';
		await calls.prepareCall(alpha, 'outbound', '   ');
		expect([calls.purposeAgentId, calls.purposeText, calls.callAgent]).toEqual([alpha.id, '', null]);
		expect(hooks.focusPurpose).toHaveBeenCalledOnce();
	});

	it('sends an agent without knowledge to "Create knowledge first", with no call and no form', async () => {
		const { calls, hooks } = prepare({ status: () => Response.json({ hasKnowledge: false }) });
		calls.purposeAgentId = alpha.id;
		await calls.prepareCall(alpha, 'outbound');
		expect(hooks.askForKnowledge).toHaveBeenCalledOnce();
		expect([calls.callAgent, calls.purposeAgentId]).toEqual([null, null]);
	});

	it.each([
		{ name: 'another agent selected during the save', at: 'flush' },
		{ name: 'another page opened during the save', at: 'flush', page: true },
		{ name: 'another agent selected during the check', at: 'status' }
	])('stops without a word: $name', async ({ at, page }) => {
		let selected = alpha.id;
		let assistants = true;
		const leave = () => {
			if (page) assistants = false;
			else selected = 'agent-bravo';
		};
		const { calls, hooks } = prepare({
			selectedAgentId: () => selected,
			onAssistantsPage: () => assistants,
			flush: async () => void (at === 'flush' && leave()),
			status: () => {
				if (at === 'status') leave();
				return Response.json({ hasKnowledge: false });
			}
		});
		await calls.prepareCall(alpha, 'inbound');
		expect([calls.callAgent, calls.preparing]).toEqual([null, false]);
		expect(hooks.askForKnowledge).not.toHaveBeenCalled();
		expect(hooks.showToast).not.toHaveBeenCalled();
	});

	it.each([
		{ name: 'the save fails', flush: () => Promise.reject(new Error('Data changed in another tab. Reload before saving.')) },
		{ name: 'the check is refused', status: () => Response.json({ message: 'No.' }, { status: 500 }) },
		{ name: 'the check is not JSON', status: () => new Response('<html>') },
		{ name: 'the check has no answer', status: () => Response.json({ hasKnowledge: 'yes' }) },
		{ name: 'the check fails on the network', status: () => Promise.reject(new TypeError('Failed to fetch')) }
	])('shows the toast when $name', async ({ flush, status }) => {
		const { calls, hooks } = prepare({ ...(flush && { flush }), ...(status && { status }) });
		await calls.prepareCall(alpha, 'inbound');
		expect(hooks.showToast).toHaveBeenCalledWith(PREPARE_FAILED);
		expect([calls.callAgent, calls.preparing]).toEqual([null, false]);
	});

	it('does nothing without an agent or while a preparation runs', async () => {
		let release!: () => void;
		const { calls, hooks } = prepare({ flush: vi.fn(() => new Promise<void>((resolve) => (release = resolve))) });
		await calls.prepareCall(null);
		expect(hooks.flush).not.toHaveBeenCalled();
		const first = calls.prepareCall(alpha);
		await calls.prepareCall(alpha, 'inbound');
		expect(hooks.flush).toHaveBeenCalledOnce();
		release();
		await first;
		expect(calls.simulation).toBeNull();
	});
});
