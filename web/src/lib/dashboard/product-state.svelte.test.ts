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

describe('calendar connector', () => {
	const calendarPath = '/app/connectors/calendar';

	function withCalendar(connection: unknown = { connected: false, email: null, configured: true }) {
		const backend = new FakeBackend({ product: storedProduct });
		const answers: (() => Response | Promise<Response>)[] = [];
		backend.routes.set(calendarPath, () => (answers.shift() ?? (() => Response.json(connection)))());
		const openExternal = vi.fn(async (_url: string) => {});
		const platform = { variant: 'native' as const, request: backend.request, openExternal, saveBytesToFile: vi.fn(async () => true) };
		const repository = createDashboardRepository(backend.snapshot(), backend.request);
		const state = new ProductState({ repository, platform });
		const loads = () => backend.calls.filter((call) => call.path === calendarPath && call.method === 'GET').length;
		return { backend, answers, openExternal, state, loads };
	}

	it('loads at start and polls every 2 s only while the Calendar preview is open', async () => {
		const { state, loads } = withCalendar({ connected: true, email: 'owner@example.test', configured: true });
		const stop = state.startCalendar();
		await vi.advanceTimersByTimeAsync(0);
		expect(loads()).toBe(1);
		expect([state.calendar.email, state.calendarLoading]).toEqual(['owner@example.test', false]);
		await vi.advanceTimersByTimeAsync(6000);
		expect(loads()).toBe(1);

		state.preview = 'Calendar';
		await vi.advanceTimersByTimeAsync(4000);
		expect(loads()).toBe(3);
		state.preview = '';
		await vi.advanceTimersByTimeAsync(4000);
		expect(loads()).toBe(3);
		state.preview = 'Calendar';
		await vi.advanceTimersByTimeAsync(2000);
		expect(loads()).toBe(4);
		stop();
		await vi.advanceTimersByTimeAsync(4000);
		expect(loads()).toBe(4);
	});

	it('keeps the last connection when a load is refused, and only the latest answer of two counts', async () => {
		const { state, answers } = withCalendar();
		let slow!: (response: Response) => void;
		answers.push(
			() => new Promise<Response>((resolve) => (slow = resolve)),
			() => Response.json({ connected: true, email: 'new@example.test', configured: true }),
			() => Response.json({ message: 'Down.' }, { status: 503 })
		);
		const first = state.loadCalendarConnection();
		await state.loadCalendarConnection();
		slow(Response.json({ connected: false, email: null, configured: true }));
		await first;
		expect(state.calendar.connected).toBe(true);
		await state.loadCalendarConnection();
		expect(state.calendar.email).toBe('new@example.test');
		expect(state.calendarError).toBe('Calendar connection could not be loaded.');
	});

	it('saves pending edits, starts the authorization and opens its address', async () => {
		const { backend, answers, state, openExternal } = withCalendar();
		answers.push(() => Response.json({ url: 'http://127.0.0.1:8787/connectors/calendar/authorize?state=abc' }));
		state.connections.Calendar = 'Connected';
		await state.connectCalendar();
		const order = backend.calls.map((call) => `${call.method} ${call.path}`);
		expect(order).toEqual(['PUT /app/data/product', `POST ${calendarPath}`]);
		expect(backend.calls[1].body).toEqual({ native: true });
		expect(openExternal).toHaveBeenCalledWith('http://127.0.0.1:8787/connectors/calendar/authorize?state=abc');
		expect([state.calendarConnecting, state.calendarError]).toEqual([false, '']);
	});

	it.each([
		{ case: 'a refused start', answer: () => Response.json({ message: 'No.' }, { status: 500 }), text: 'Calendar authorization could not start. Please try again.' },
		{ case: 'an address that is not https', answer: () => Response.json({ url: 'http://accounts.example.com/auth' }), text: 'Calendar authorization could not start. Please try again.' },
		{ case: 'an answer without an address', answer: () => new Response('<html></html>'), text: 'Calendar authorization could not start. Please try again.' },
		{ case: 'a network failure', answer: () => Promise.reject(new TypeError('Failed to fetch')), text: 'Calendar authorization failed.' }
	])('shows $case and opens nothing', async ({ answer, text }) => {
		const { answers, state, openExternal } = withCalendar();
		answers.push(answer);
		await state.connectCalendar();
		expect(state.calendarError).toBe(text);
		expect(openExternal).not.toHaveBeenCalled();
	});

	it('does not start when the pending edits cannot be saved', async () => {
		const { backend, state } = withCalendar();
		backend.putFailures.push({ status: 500, body: { message: 'Storage is offline.' } });
		state.connections.Browser = 'Disconnected';
		await state.connectCalendar();
		expect(state.calendarError).toBe('Storage is offline.');
		expect(state.statusText).toBe('Storage is offline.');
		expect(backend.calls.some((call) => call.method === 'POST')).toBe(false);
	});
});
