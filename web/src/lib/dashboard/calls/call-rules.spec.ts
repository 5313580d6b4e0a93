import { describe, expect, it } from 'vitest';
import {
	appendPage,
	callsQuery,
	canControl,
	canListen,
	formatCallTime,
	formatPlayerTime,
	mergeFirstPage,
	readCallPage,
	statusText,
	stepInControls
} from './call-rules';
import type { CallRecord } from './types';

function call(id: string, fields: Partial<CallRecord> = {}): CallRecord {
	return {
		id,
		agentId: 'agent-a',
		agentName: 'Alpha',
		externalNumber: '+12025550100',
		direction: 'incoming',
		startedAt: '2026-03-02T15:04:00.000Z',
		timezone: 'UTC',
		connectedSeconds: 0,
		status: 'completed',
		connectedAt: '',
		endedAt: '',
		urgentFlagged: false,
		dtmfHistory: [],
		actions: [],
		hasRecording: false,
		hasTranscript: false,
		hasSummary: false,
		...fields
	};
}

const at = '2026-03-02T15:04:00.000Z';

describe('step-in gating', () => {
	it.each([
		// status, connectedAt, endedAt, holdState → controls, hold button, live listening, status text
		{ status: 'in-progress', connectedAt: at, endedAt: '', holdState: undefined, controls: true, hold: 'Wait on hold', listen: true, text: 'in progress' },
		{ status: 'in-progress', connectedAt: '', endedAt: '', holdState: undefined, controls: true, hold: 'Wait on hold', listen: false, text: 'in progress' },
		{ status: 'in-progress', connectedAt: at, endedAt: '', holdState: 'on-hold', controls: true, hold: 'Resume AI', listen: true, text: 'On hold' },
		{ status: 'connecting', connectedAt: '', endedAt: '', holdState: undefined, controls: true, hold: 'Wait on hold', listen: false, text: 'connecting' },
		{ status: 'connecting', connectedAt: at, endedAt: '', holdState: undefined, controls: true, hold: 'Wait on hold', listen: false, text: 'connecting' },
		{ status: 'in-progress', connectedAt: at, endedAt: at, holdState: undefined, controls: false, hold: null, listen: false, text: 'in progress' },
		{ status: 'completed', connectedAt: at, endedAt: at, holdState: 'on-hold', controls: false, hold: null, listen: false, text: 'completed' },
		{ status: 'completed', connectedAt: at, endedAt: '', holdState: undefined, controls: false, hold: null, listen: false, text: 'completed' },
		{ status: 'no-answer', connectedAt: '', endedAt: at, holdState: undefined, controls: false, hold: null, listen: false, text: 'no answer' },
		{ status: 'voicemail-left', connectedAt: '', endedAt: '', holdState: 'on-hold', controls: false, hold: null, listen: false, text: 'On hold' }
	])('$status, connected "$connectedAt", ended "$endedAt", hold $holdState', ({ controls, hold, listen, text, ...fields }) => {
		const record = call('c', fields);
		expect(canControl(record)).toBe(controls);
		expect(canListen(record)).toBe(listen);
		expect(statusText(record)).toBe(text);
		if (hold) {
			const controlsShown = stepInControls(record);
			expect(controlsShown.map((control) => control.label)).toEqual(['Join via human handoff number', 'Take over', hold, 'Press 1', 'Hang up']);
			expect(controlsShown[2].action).toBe(hold === 'Resume AI' ? 'resume' : 'hold');
			expect(controlsShown[3]).toEqual({ label: 'Press 1', action: 'send-dtmf', digits: '1' });
		}
	});
});

describe('player times', () => {
	it.each([
		[0, '0:00'],
		[0.99, '0:00'],
		[59.999, '0:59'],
		[61.9, '1:01'],
		[600, '10:00'],
		[3725, '62:05'],
		[Infinity, '–:––'],
		[NaN, '–:––'],
		[-1, '–:––']
	])('%s s reads %s', (seconds, text) => expect(formatPlayerTime(seconds)).toBe(text));
});

describe('call times', () => {
	it('reads the start in the call’s zone, and falls back for an unknown zone or date', () => {
		expect(formatCallTime(at, 'America/New_York', 'en-US')).toBe('Mar 2, 2026, 10:04 AM');
		expect(formatCallTime(at, 'Asia/Tokyo', 'en-US')).toBe('Mar 3, 2026, 12:04 AM');
		expect(formatCallTime(at, 'Not/AZone', 'en-US')).toMatch(/^Mar [23], 2026/);
		expect(formatCallTime('yesterday', 'UTC', 'en-US')).toBe('yesterday');
	});
});

describe('the list query', () => {
	it.each([
		[{ agentId: '', q: '' }, 'agentId=&q='],
		[{ agentId: 'agent a', q: 'Maria & Tom' }, 'agentId=agent%20a&q=Maria%20%26%20Tom'],
		[{ agentId: '', q: '', call: 'call/1', before: 'abc=' }, 'agentId=&q=&call=call%2F1&before=abc%3D'],
		[{ agentId: 'a', q: 'x', before: 'cursor' }, 'agentId=a&q=x&before=cursor']
	])('%j → %s', (query, text) => expect(callsQuery(query)).toBe(text));
});

describe('reading a page', () => {
	it('needs a calls array; drops entries without an id and repeats; the cursor is a text or none', () => {
		expect(readCallPage({ next: 'x' })).toBeNull();
		expect(readCallPage(null)).toBeNull();
		expect(readCallPage([])).toBeNull();
		const page = readCallPage({ calls: [{ id: 'a', status: 'completed' }, { id: 'a' }, { name: 'no id' }, 'text', { id: 'b', actions: 'none' }], next: 7 });
		expect(page?.calls.map((entry) => entry.id)).toEqual(['a', 'b']);
		expect(page?.next).toBeNull();
		expect(page?.calls[1]).toMatchObject({ actions: [], dtmfHistory: [], connectedSeconds: 0, status: '' });
		expect(readCallPage({ calls: [], next: 'cursor' })?.next).toBe('cursor');
	});
});

describe('folding pages into the list', () => {
	const ids = (calls: CallRecord[]) => calls.map((entry) => entry.id);

	it('appends older calls, skipping the ones already listed', () => {
		expect(ids(appendPage([call('c3'), call('c2')], [call('c2'), call('c1'), call('c0')]))).toEqual(['c3', 'c2', 'c1', 'c0']);
	});

	it('merges a fresh first page: known calls updated in place, new ones on top in page order, older pages kept', () => {
		const loaded = [call('c5'), call('c4', { status: 'in-progress' }), call('c3'), call('c2'), call('c1')];
		const merged = mergeFirstPage(loaded, [call('c7'), call('c6'), call('c5'), call('c4', { status: 'completed' })]);
		expect(ids(merged)).toEqual(['c7', 'c6', 'c5', 'c4', 'c3', 'c2', 'c1']);
		expect(merged[3].status).toBe('completed');
		// A call gone from the first page stays where it was.
		expect(ids(mergeFirstPage(loaded, [call('c4')]))).toEqual(ids(loaded));
		expect(ids(mergeFirstPage([], [call('a'), call('b')]))).toEqual(['a', 'b']);
	});
});
