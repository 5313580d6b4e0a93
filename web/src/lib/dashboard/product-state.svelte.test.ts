import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { flushSync } from 'svelte';
import { createDashboardRepository } from '$lib/data/repository';
import { FakeBackend } from './testing/fake-backend';
import { ProductState } from './product-state.svelte';

const storedProduct = {
	version: 1,
	calls: [{ id: 'c1', name: 'Maria', phone: '+1202', goal: 'Book', status: 'Completed' }],
	tasks: [],
	connections: { Phone: 'Connected', Browser: 'Connected', WhatsApp: 'Connected', Calendar: 'Disconnected' },
	permission: 'Always',
	notifications: true
};

function setup(product: unknown = storedProduct) {
	const backend = new FakeBackend(product === null ? {} : { product });
	const repository = createDashboardRepository(backend.snapshot(), backend.request);
	const state = new ProductState({ repository });
	return { backend, repository, state };
}

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe('product document', () => {
	it('keeps only the Browser and Calendar connections and rewrites the document at the first change, not before', async () => {
		const { backend, state } = setup();
		const stop = state.start();
		flushSync();
		await vi.advanceTimersByTimeAsync(1000);
		expect(backend.puts()).toHaveLength(0);
		expect(state.connections).toEqual({
			Phone: 'Disconnected',
			Browser: 'Connected',
			iMessage: 'Disconnected',
			WhatsApp: 'Disconnected',
			Gmail: 'Disconnected',
			Calendar: 'Disconnected'
		});

		state.notifications = false;
		flushSync();
		await vi.advanceTimersByTimeAsync(399);
		expect(backend.puts()).toHaveLength(0);
		await vi.advanceTimersByTimeAsync(1);
		const saved = backend.puts('product')[0].body as { value: Record<string, unknown> };
		expect(Object.keys(saved.value)).toEqual([
			'version', 'calls', 'tasks', 'connections', 'permission', 'incoming', 'notifications', 'memories', 'connectorPermissions', 'preferences'
		]);
		expect(saved.value).toMatchObject({ version: 2, calls: [], tasks: [], permission: 'Always', incoming: 'Answer missed calls', notifications: false });
		stop();
	});

	it('saves once after a burst of changes', async () => {
		const { backend, state } = setup(null);
		const stop = state.start();
		for (const name of ['A', 'Al', 'Alex']) {
			state.preferences.account.name = name;
			flushSync();
			await vi.advanceTimersByTimeAsync(200);
		}
		await vi.advanceTimersByTimeAsync(200);
		expect(backend.puts()).toHaveLength(1);
		expect((backend.puts()[0].body as { value: { preferences: { account: { name: string } } } }).value.preferences.account.name).toBe('Alex');
		stop();
	});

	it('shows a failed save, keeps the change, and fails a flush with the same text', async () => {
		const { backend, repository, state } = setup();
		const stop = state.start();
		backend.putFailures.push('network', { status: 500, body: { message: 'Storage is offline.' } });
		state.memories = false;
		flushSync();
		await vi.advanceTimersByTimeAsync(400);
		expect(state.statusText).toBe('Changes could not be saved.');
		expect(state.unsaved).toBe(true);
		await expect(repository.flush()).rejects.toThrow('Storage is offline.');
		expect(await state.saveProductDocument()).toBe(true);
		expect([state.statusText, state.unsaved]).toEqual(['', false]);
		stop();
	});

	it('saves unsaved changes at once when the panel goes away', async () => {
		const { backend, state } = setup();
		const stop = state.start();
		state.notifications = false;
		flushSync();
		stop();
		await vi.advanceTimersByTimeAsync(0);
		expect(backend.puts()).toHaveLength(1);
	});

	it('opens the calendar preview when asked at creation', () => {
		const backend = new FakeBackend({});
		const state = new ProductState({ repository: createDashboardRepository(backend.snapshot(), backend.request), calendarRequested: true });
		expect(state.preview).toBe('Calendar');
	});
});
