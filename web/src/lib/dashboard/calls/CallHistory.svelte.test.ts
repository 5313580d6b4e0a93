import { fireEvent, render, screen, within } from '@testing-library/svelte';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { CallsBackend, callRecord, liveCall, platformContext } from '../testing/calls-backend';
import { CALLS_REFRESH_MS, CallHistoryState, SEARCH_DELAY_MS } from './call-history.svelte';
import CallHistory from './CallHistory.svelte';
import CallLogPanel from './CallLogPanel.svelte';

let backend: CallsBackend;

beforeEach(() => {
	vi.useFakeTimers();
	backend = new CallsBackend();
	let made = 0;
	vi.stubGlobal('URL', Object.assign(URL, { createObjectURL: vi.fn(() => `blob:recording-${++made}`), revokeObjectURL: vi.fn() }));
	// Side panels fly in; jsdom has no Web Animations.
	Element.prototype.animate ??= function () {
		return { cancel() {}, finished: Promise.resolve(), onfinish: null } as unknown as Animation;
	};
});
afterEach(() => {
	vi.useRealTimers();
});

/** Lets answered requests run to their end. */
const settle = () => vi.advanceTimersByTimeAsync(0);

function show(props: Record<string, unknown> = {}, options: Parameters<typeof platformContext>[1] = {}) {
	const { platform, context } = platformContext(backend, options);
	const view = render(CallHistory, { props, context });
	return { ...view, platform };
}

function entry(id: string): HTMLElement {
	const element = document.querySelector<HTMLElement>(`[data-call-id="${id}"]`);
	if (!element) throw new Error(`call ${id} is not listed`);
	return element;
}

/** Opens or closes a call by its summary, as a click does. */
async function toggleCall(id: string) {
	await fireEvent.click(entry(id).querySelector('summary')!);
	await settle();
}

const listQuery = (index: number) => new URL(backend.lists()[index].path, 'http://x').searchParams;

describe('loading the list', () => {
	it('sends one request 250 ms after the last of five quick keystrokes, with the current text', async () => {
		show();
		backend.answerList([]);
		await settle();
		const search = screen.getByRole('searchbox', { name: 'Search calls' });
		for (const text of ['m', 'ma', 'mar', 'mari', 'maria']) {
			await fireEvent.input(search, { target: { value: text } });
			await vi.advanceTimersByTimeAsync(100);
		}
		expect(backend.lists()).toHaveLength(1);
		await vi.advanceTimersByTimeAsync(SEARCH_DELAY_MS - 100 - 1);
		expect(backend.lists()).toHaveLength(1);
		await vi.advanceTimersByTimeAsync(1);
		expect(backend.lists()).toHaveLength(2);
		expect(backend.lists()[1].path).toBe('/app/telephony/calls?agentId=&q=maria');
	});

	it('lets only the latest request change the list: a late older reply is dropped', async () => {
		show();
		backend.answerList([callRecord('first')]);
		await settle();
		const search = screen.getByRole('searchbox', { name: 'Search calls' });
		await fireEvent.input(search, { target: { value: 'a' } });
		await vi.advanceTimersByTimeAsync(SEARCH_DELAY_MS);
		await fireEvent.input(search, { target: { value: 'ab' } });
		await vi.advanceTimersByTimeAsync(SEARCH_DELAY_MS);
		const [older, newer] = backend.lists().slice(1);
		newer.answer(Response.json({ calls: [callRecord('newer')], next: null }));
		await settle();
		older.answer(Response.json({ calls: [callRecord('older')], next: 'cursor' }));
		await settle();
		expect(document.querySelectorAll('[data-call-id]')).toHaveLength(1);
		expect(entry('newer')).toBeTruthy();
		expect(screen.queryByRole('button', { name: 'Load earlier calls' })).toBeNull();
		expect(screen.queryByText('Loading call history…')).toBeNull();
	});

	it.each([
		{ what: 'a 500', response: () => new Response('<html>oops</html>', { status: 500 }) },
		{ what: 'a body that is not JSON', response: () => new Response('<html>proxy</html>', { status: 200 }) },
		{ what: 'an answer without calls', response: () => Response.json({ items: [] }) },
		{ what: 'a network failure', response: null }
	])('keeps the list and shows the fallback after $what', async ({ response }) => {
		show();
		backend.answerList([callRecord('kept')]);
		await settle();
		await fireEvent.click(screen.getByRole('button', { name: 'Refresh call history' }));
		const pending = backend.waiting('/app/telephony/calls?');
		if (response) pending.answer(response());
		else pending.fail();
		await settle();
		expect(screen.getByRole('alert').textContent).toBe('Call history could not be loaded.');
		expect(entry('kept')).toBeTruthy();
		expect(screen.queryByText('No calls yet.')).toBeNull();
	});

	it('empties the list for a new agent filter, then loads that agent’s first page', async () => {
		show({ agents: [{ id: 'agent-a', name: 'Alpha' }, { id: 'agent-b', name: 'Beta' }] });
		backend.answerList([callRecord('a1')], 'cursor-a');
		await settle();
		await fireEvent.change(screen.getByRole('combobox', { name: 'Agent' }), { target: { value: 'agent-b' } });
		expect(document.querySelectorAll('[data-call-id]')).toHaveLength(0);
		expect(screen.queryByRole('button', { name: 'Load earlier calls' })).toBeNull();
		expect(backend.lists()[1].path).toBe('/app/telephony/calls?agentId=agent-b&q=');
		backend.answerList([]);
		await settle();
		expect(screen.getByText('No calls yet.')).toBeTruthy();
	});

	it('shows one call from the page parameter: sends it, opens it and offers "All calls" in place of filter and search', async () => {
		const { platform } = show({ agents: [{ id: 'agent-a', name: 'Alpha' }] }, { url: 'http://app.test/app/calls?call=c%201' });
		expect(backend.lists()[0].path).toBe('/app/telephony/calls?agentId=&q=&call=c%201');
		backend.answerList([callRecord('c 1')]);
		await settle();
		expect((entry('c 1') as HTMLDetailsElement).open).toBe(true);
		expect(screen.queryByRole('searchbox')).toBeNull();
		expect(screen.queryByRole('combobox')).toBeNull();
		await fireEvent.click(screen.getByRole('link', { name: 'All calls' }));
		expect(platform.navigate).toHaveBeenCalledWith('/app/calls');
	});

	it('in one agent’s log leaves the page parameter out of the query but opens its call when no initial call is given', async () => {
		show({ agentId: 'agent-a' }, { url: 'http://app.test/app/assistants?call=c2' });
		expect(backend.lists()[0].path).toBe('/app/telephony/calls?agentId=agent-a&q=');
		backend.answerList([callRecord('c1'), callRecord('c2')]);
		await settle();
		expect((entry('c2') as HTMLDetailsElement).open).toBe(true);
		expect((entry('c1') as HTMLDetailsElement).open).toBe(false);
		expect(screen.queryByRole('combobox')).toBeNull();
		expect(screen.getByRole('searchbox', { name: 'Search calls' })).toBeTruthy();
	});
});

describe('after the history is gone', () => {
	it('drops late list and control answers and stops its timers', async () => {
		const history = new CallHistoryState({ request: backend.request, agentId: '', callParameter: '', initialCallId: '' });
		const stop = history.start();
		backend.answerList([liveCall('live')]);
		await settle();
		void history.loadCalls();
		void history.controlCall('live', 'hang-up');
		stop();
		backend.answerList([callRecord('late')], 'cursor');
		backend.waiting('/app/telephony/calls', 'POST').answer(Response.json({ ok: false, outcome: 'unavailable', message: 'Too late.' }));
		await settle();
		expect(history.calls.map((call) => call.id)).toEqual(['live']);
		expect(history.cursor).toBeNull();
		expect(history.errorText).toBe('');
		await vi.advanceTimersByTimeAsync(CALLS_REFRESH_MS * 2);
		expect(backend.lists()).toHaveLength(2);
	});
});

describe('paging and the 15 s refresh', () => {
	it('appends older pages without repeats, and a refresh merges the first page while pages, cursor and open calls stay', async () => {
		show();
		backend.answerList([callRecord('c5'), callRecord('c4', { status: 'in-progress', endedAt: '' })], 'after-c4');
		await settle();
		await fireEvent.click(screen.getByRole('button', { name: 'Load earlier calls' }));
		expect(listQuery(1).get('before')).toBe('after-c4');
		backend.answerList([callRecord('c4'), callRecord('c3'), callRecord('c2')], 'after-c2');
		await settle();
		const ids = () => [...document.querySelectorAll('[data-call-id]')].map((element) => element.getAttribute('data-call-id'));
		expect(ids()).toEqual(['c5', 'c4', 'c3', 'c2']);
		await toggleCall('c2');

		await vi.advanceTimersByTimeAsync(CALLS_REFRESH_MS);
		expect(backend.lists()).toHaveLength(3);
		expect(listQuery(2).has('before')).toBe(false);
		backend.answerList([callRecord('c6'), callRecord('c5'), callRecord('c4', { status: 'completed' })], 'after-c4');
		await settle();
		expect(ids()).toEqual(['c6', 'c5', 'c4', 'c3', 'c2']);
		expect(within(entry('c4')).getByText('completed')).toBeTruthy();
		expect((entry('c2') as HTMLDetailsElement).open).toBe(true);
		await fireEvent.click(screen.getByRole('button', { name: 'Load earlier calls' }));
		expect(listQuery(3).get('before')).toBe('after-c2');
	});

	it('skips a refresh while a load runs', async () => {
		show();
		await vi.advanceTimersByTimeAsync(CALLS_REFRESH_MS * 2);
		expect(backend.lists()).toHaveLength(1);
		backend.answerList([]);
		await vi.advanceTimersByTimeAsync(CALLS_REFRESH_MS);
		expect(backend.lists()).toHaveLength(2);
	});
});

describe('step-in controls', () => {
	async function showLive(calls = [liveCall('live')]) {
		const view = show({ initialCallId: calls[0].id });
		backend.answerList(calls);
		await settle();
		return view;
	}

	it('sends each control of a running call with its body', async () => {
		await showLive([liveCall('live', { holdState: 'on-hold' })]);
		const sent: unknown[] = [];
		for (const name of ['Join via human handoff number', 'Take over', 'Resume AI', 'Press 1', 'Hang up']) {
			await fireEvent.click(screen.getByRole('button', { name }));
			const control = backend.waiting('/app/telephony/calls', 'POST');
			expect(new Headers(control.init?.headers).get('content-type')).toBe('application/json');
			sent.push(control.body);
			control.answer(Response.json({ ok: true, outcome: 'done' }));
			await settle();
			backend.answerList([liveCall('live', { holdState: 'on-hold' })]);
			await settle();
		}
		expect(sent).toEqual([
			{ sessionId: 'live', action: 'join' },
			{ sessionId: 'live', action: 'take-over' },
			{ sessionId: 'live', action: 'resume' },
			{ sessionId: 'live', action: 'send-dtmf', digits: '1' },
			{ sessionId: 'live', action: 'hang-up' }
		]);
	});

	it.each([
		{ what: '"dialing"', answer: () => Response.json({ ok: true, outcome: 'dialing' }), status: 'Calling the human handoff number. Answer and press 1 to connect.', alert: null, reloads: 1 },
		{ what: 'a silent success', answer: () => Response.json({ ok: true, outcome: 'on-hold' }), status: null, alert: null, reloads: 1 },
		{ what: '200 "unavailable" with a message', answer: () => Response.json({ ok: false, outcome: 'unavailable', message: 'No handoff number.' }), status: null, alert: 'No handoff number.', reloads: 0 },
		{ what: '200 "unavailable" with ok true', answer: () => Response.json({ ok: true, outcome: 'unavailable', message: 'Line busy.' }), status: null, alert: 'Line busy.', reloads: 0 },
		{ what: 'ok false without a message', answer: () => Response.json({ ok: false, outcome: 'refused' }), status: null, alert: 'Call control could not be applied.', reloads: 0 },
		{ what: 'a 500 with an HTML body', answer: () => new Response('<html>Bad gateway</html>', { status: 500 }), status: null, alert: 'Call control could not be applied.', reloads: 0 },
		{ what: 'a 403 with a message', answer: () => Response.json({ message: 'Not your call.' }, { status: 403 }), status: null, alert: 'Not your call.', reloads: 0 },
		{ what: 'a 200 that is not JSON', answer: () => new Response('ok'), status: null, alert: 'Call control could not be applied.', reloads: 0 },
		{ what: 'a network failure', answer: null, status: null, alert: 'Call control failed.', reloads: 0 }
	])('answered with $what', async ({ answer, status, alert, reloads }) => {
		await showLive();
		await fireEvent.click(screen.getByRole('button', { name: 'Wait on hold' }));
		const buttons = within(entry('live')).getAllByRole('button').filter((button) => button.closest('.live-actions'));
		expect(buttons).toHaveLength(5);
		expect(buttons.every((button) => (button as HTMLButtonElement).disabled)).toBe(true);
		const control = backend.waiting('/app/telephony/calls', 'POST');
		if (answer) control.answer(answer());
		else control.fail();
		await settle();
		expect(screen.queryByRole('alert')?.textContent ?? null).toBe(alert);
		expect(screen.queryAllByRole('status').find((element) => element.textContent !== 'Loading call history…')?.textContent ?? null).toBe(status);
		expect(backend.lists()).toHaveLength(1 + reloads);
		expect(buttons.every((button) => !(button as HTMLButtonElement).disabled)).toBe(true);
	});

	it('runs controls of two calls side by side; each answer touches only its own call', async () => {
		await showLive([liveCall('a'), liveCall('b')]);
		await toggleCall('b');
		await fireEvent.click(within(entry('a')).getByRole('button', { name: 'Wait on hold' }));
		await fireEvent.click(within(entry('b')).getByRole('button', { name: 'Join via human handoff number' }));
		const [holdA, joinB] = backend.requests.filter((request) => request.init?.method === 'POST');
		const disabled = (id: string) => (within(entry(id)).getByRole('button', { name: 'Take over' }) as HTMLButtonElement).disabled;
		expect([disabled('a'), disabled('b')]).toEqual([true, true]);

		holdA.answer(Response.json({ ok: false, outcome: 'unavailable', message: 'A could not hold.' }));
		await settle();
		expect([disabled('a'), disabled('b')]).toEqual([false, true]);
		expect(screen.getByRole('alert').textContent).toBe('A could not hold.');

		joinB.answer(Response.json({ ok: true, outcome: 'dialing' }));
		await settle();
		expect(disabled('b')).toBe(false);
		expect(screen.getByRole('alert').textContent).toBe('A could not hold.');
		backend.answerList([liveCall('a'), liveCall('b')]);
		await settle();
		expect(screen.getByRole('alert').textContent).toBe('A could not hold.');
		expect(screen.getByText('Calling the human handoff number. Answer and press 1 to connect.')).toBeTruthy();

		// B's next control leaves A's text; A's next control clears it; once B has ended its hint goes.
		await fireEvent.click(within(entry('b')).getByRole('button', { name: 'Press 1' }));
		expect(screen.getByRole('alert').textContent).toBe('A could not hold.');
		backend.waiting('/app/telephony/calls', 'POST').answer(Response.json({ ok: true, outcome: 'sent' }));
		await settle();
		backend.answerList([liveCall('a'), liveCall('b')]);
		await settle();
		await fireEvent.click(within(entry('a')).getByRole('button', { name: 'Take over' }));
		expect(screen.queryByRole('alert')).toBeNull();
		backend.waiting('/app/telephony/calls', 'POST').answer(Response.json({ ok: true, outcome: 'taken' }));
		await settle();
		backend.answerList([liveCall('a'), callRecord('b')]);
		await settle();
		expect(screen.queryByText(/Calling the human handoff number/)).toBeNull();
	});
});

describe('a call’s details', () => {
	it('shows what the call did: keys, handoff, alert, actions with their task links', async () => {
		const { platform } = show();
		backend.answerList([
			callRecord('c1', {
				agentId: 'agent a',
				taskTitle: 'Quotes',
				dtmfHistory: ['1', '3', '#'],
				handoffNumber: '+12025550199',
				alertReason: '<b>Tooth pain</b>',
				urgentFlagged: true,
				holdState: 'on-hold',
				actions: [
					{ id: 'x1', kind: 'follow-up', status: 'open', reference: 'task/1' },
					{ id: 'x2', kind: 'approval', status: 'awaiting-approval' },
					{ id: 'x3', kind: 'booking', status: 'scheduled', scheduledAt: '2026-03-03T14:00:00.000Z' }
				]
			}),
			callRecord('c2', { direction: 'outgoing', contactName: undefined, externalNumber: '+12025550111' })
		]);
		await settle();
		const first = entry('c1');
		expect(first.querySelector('summary strong')?.textContent).toBe('Contact c1');
		expect(first.querySelector('.call-meta')?.textContent).toMatch(/2\.1 min\s*completed\s*Urgent/);
		expect(entry('c2').querySelector('summary strong')?.textContent).toBe('+12025550111');
		expect(entry('c2').querySelector('.direction')?.textContent?.trim()).toBe('Outgoing');
		expect(first.querySelector('.call-content')).toBeNull();

		await toggleCall('c1');
		const content = first.querySelector('.call-content')!;
		expect(content.querySelector('.call-agent')?.textContent).toBe('Alpha · Quotes');
		const terms = [...content.querySelectorAll('dt')].map((term) => [term.textContent, term.nextElementSibling?.textContent?.replace(/\s+/g, ' ').trim()]);
		expect(terms.slice(0, 3)).toEqual([
			['Phone menu keypad', 'Pressed 1, 3, #'],
			['Human handoff', '+12025550199'],
			['Urgent alert', '<b>Tooth pain</b>']
		]);
		expect(content.querySelector('b')).toBeNull();
		expect(terms[3][0]).toBe('Actions / tasks');
		const actions = [...content.querySelectorAll('.task-action')];
		expect(actions.map((action) => action.querySelectorAll('button').length)).toEqual([1, 0, 0]);
		expect(actions[2].textContent?.trim()).toMatch(/^booking · scheduled · \S.*2026/);
		await fireEvent.click(within(first).getByRole('button', { name: 'View task' }));
		expect(platform.navigate).toHaveBeenCalledWith('/app/assistants?phone=setup&agent=agent%20a&task=task%2F1');

		await toggleCall('c2');
		expect(within(entry('c2')).getByText('None')).toBeTruthy();
	});
});

describe('the recording in the desktop shell', () => {
	async function showRecorded() {
		const view = show({ initialCallId: 'r1', agents: [{ id: 'agent-b', name: 'Beta' }] });
		backend.answerList([callRecord('r1', { hasRecording: true })]);
		await settle();
		return view;
	}

	it('loads once asked, plays from an object URL, and offers a retry after a failed fetch', async () => {
		await showRecorded();
		await fireEvent.click(screen.getByRole('button', { name: 'Load recording' }));
		expect((screen.getByRole('button', { name: 'Loading recording…' }) as HTMLButtonElement).disabled).toBe(true);
		backend.waiting('/app/telephony/calls/r1/recording').answer(new Response('nope', { status: 500 }));
		await settle();
		await fireEvent.click(screen.getByRole('button', { name: 'Retry recording' }));
		backend.waiting('/app/telephony/calls/r1/recording').answer(new Response(new TextEncoder().encode('RIFF'), { headers: { 'content-type': 'audio/wav' } }));
		await settle();
		expect(screen.getByRole('group', { name: 'Call recording' }).querySelector('audio')?.getAttribute('src')).toBe('blob:recording-1');
	});

	it.each([
		{ what: 'a filter change', act: () => fireEvent.change(screen.getByRole('combobox', { name: 'Agent' }), { target: { value: 'agent-b' } }) },
		{ what: 'closing the call', act: () => toggleCall('r1') },
		{ what: 'unmounting', act: null }
	])('$what aborts a load in flight (which writes nothing) and revokes a loaded one', async ({ act }) => {
		const view = await showRecorded();
		const release = async () => (act ? await act() : view.unmount());

		await fireEvent.click(screen.getByRole('button', { name: 'Load recording' }));
		const loading = backend.waiting('/app/telephony/calls/r1/recording');
		await release();
		expect(loading.init?.signal?.aborted).toBe(true);
		await settle();
		expect(URL.createObjectURL).not.toHaveBeenCalled();
		expect(document.querySelector('.recording')).toBeNull();
		if (!act) return;

		// Again, with the recording loaded this time.
		if (document.querySelector('[data-call-id="r1"]') === null) backend.answerList([callRecord('r1', { hasRecording: true })]);
		await settle();
		if (!(entry('r1') as HTMLDetailsElement).open) await toggleCall('r1');
		await fireEvent.click(screen.getByRole('button', { name: 'Load recording' }));
		backend.waiting('/app/telephony/calls/r1/recording').answer(new Response(new TextEncoder().encode('RIFF')));
		await settle();
		expect(document.querySelector('.recording audio')).toBeTruthy();
		await release();
		expect(URL.revokeObjectURL).toHaveBeenCalledWith('blob:recording-1');
	});

	it('revokes a loaded recording at unmount', async () => {
		const view = await showRecorded();
		await fireEvent.click(screen.getByRole('button', { name: 'Load recording' }));
		backend.waiting('/app/telephony/calls/r1/recording').answer(new Response(new TextEncoder().encode('RIFF')));
		await settle();
		view.unmount();
		expect(URL.revokeObjectURL).toHaveBeenCalledWith('blob:recording-1');
	});

	it('plays straight from the path in the browser variant', async () => {
		show({ initialCallId: 'r 1' }, { variant: 'web' });
		backend.answerList([callRecord('r 1', { hasRecording: true })]);
		await settle();
		expect(document.querySelector('.recording audio')?.getAttribute('src')).toBe('/app/telephony/calls/r%201/recording');
		expect(screen.queryByRole('button', { name: 'Load recording' })).toBeNull();
	});
});

describe('summary and transcript in the list', () => {
	it('asks again when the call’s summary arrives', async () => {
		show({ initialCallId: 'c1' });
		backend.answerList([callRecord('c1', { hasTranscript: true })]);
		await settle();
		backend.waiting('/app/telephony/calls/c1/transcript').answer(Response.json({ text: 'Hello.' }));
		await settle();
		expect(screen.getByText('We’re still working on the summary.')).toBeTruthy();
		await vi.advanceTimersByTimeAsync(CALLS_REFRESH_MS);
		backend.answerList([callRecord('c1', { hasTranscript: true, hasSummary: true })]);
		await settle();
		backend.waiting('/app/telephony/calls/c1/transcript').answer(Response.json({ summary: 'Asked for a call back.', text: 'Hello.' }));
		await settle();
		expect(screen.getByText('Asked for a call back.')).toBeTruthy();
		expect(backend.requests.filter((request) => request.path.endsWith('/transcript'))).toHaveLength(2);
	});

	it('shows no summary part for a running call without either', async () => {
		show({ initialCallId: 'live' });
		backend.answerList([liveCall('live')]);
		await settle();
		expect(screen.queryByText('Summary')).toBeNull();
	});
});

describe('the call log panel', () => {
	it('frames one agent’s history, focuses its heading and closes', async () => {
		const onclose = vi.fn();
		const { context } = platformContext(backend);
		render(CallLogPanel, { props: { agentId: 'agent-a', agentName: 'Alpha', initialCallId: 'c1', onclose }, context });
		const panel = screen.getByRole('complementary', { name: 'Call log for Alpha' });
		expect(panel.id).toBe('agent-call-log');
		expect(document.activeElement).toBe(within(panel).getByRole('heading', { name: 'Call log' }));
		expect(backend.lists()[0].path).toBe('/app/telephony/calls?agentId=agent-a&q=');
		backend.answerList([callRecord('c1')]);
		await settle();
		expect((entry('c1') as HTMLDetailsElement).open).toBe(true);
		await fireEvent.click(within(panel).getByRole('button', { name: 'Close call log' }));
		expect(onclose).toHaveBeenCalledOnce();
	});
});
