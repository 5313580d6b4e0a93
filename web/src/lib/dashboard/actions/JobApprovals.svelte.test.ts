import { fireEvent, render, screen } from '@testing-library/svelte';
import { beforeAll, describe, expect, it, vi } from 'vitest';
import { loadResponseStack } from '../render/load.svelte';
import JobApprovals from './JobApprovals.svelte';
import { ProposedActionsState } from './proposed-actions.svelte';
import type { AgentJob } from './types';

const knowledge: AgentJob = {
	id: 'k',
	executionId: 'x',
	status: 'awaiting_approval',
	payload: { type: 'memory', operation: 'add', source: 'chat', title: 'Hours', reason: 'r', content: 'Open 9 to 5.' }
};
const unknown: AgentJob = { id: 'u', executionId: 'x', status: 'awaiting_approval', payload: { type: 'browser-session', title: 'Open portal' } };
const elsewhere: AgentJob = { ...knowledge, id: 'other', executionId: 'y' };

function setup() {
	let release!: (response: Response) => void;
	const request = vi.fn((_path: string, _init?: RequestInit) => new Promise<Response>((resolve) => (release = resolve)));
	const actions = new ProposedActionsState({ request, readAgent: () => null, onapplied: async () => {} });
	actions.jobs = [knowledge, unknown, elsewhere];
	render(JobApprovals, { actions, exchangeId: 'x' });
	return { actions, request, release: (response: Response) => release(response) };
}

describe('approval cards of an exchange', () => {
	// The renderer's own chunk, which the dashboard loads with its first card.
	beforeAll(() => loadResponseStack());

	it('draws the exchange’s cards, newest first, and no approve button for an unknown type', () => {
		setup();
		const cards = screen.getAllByRole('article');
		expect(cards.map((card) => card.querySelector('.json-heading')?.textContent)).toEqual(['Open portal', 'Save this knowledge?']);
		expect(screen.getAllByRole('button', { name: 'Reject' })).toHaveLength(1);
		expect(screen.getAllByRole('button', { name: /Save knowledge/ })).toHaveLength(1);
		expect(screen.getByRole('region', { name: 'Proposed actions' })).toBeTruthy();
	});

	it('sends the share tick with the approval, disables every card meanwhile and then shows the status', async () => {
		const { request, release, actions } = setup();
		await fireEvent.click(screen.getByRole('checkbox', { name: 'Allow the assistant to use this knowledge on calls' }));
		await fireEvent.click(screen.getByRole('button', { name: 'Save knowledge' }));
		expect(JSON.parse(request.mock.calls[0][1]!.body as string)).toEqual({ id: 'k', action: 'approve', shareWithCalls: true });
		expect(actions.busy).toBe(true);
		await vi.waitFor(() => expect((screen.getByRole('button', { name: 'Reject' }) as HTMLButtonElement).disabled).toBe(true));
		release(new Response('{}'));
		await vi.waitFor(() => expect(screen.getByRole('status').textContent).toBe('Applying…'));
	});
});
