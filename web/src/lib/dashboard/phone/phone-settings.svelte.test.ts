import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { flushSync } from 'svelte';
import { defaultPhoneSettings, type PhoneSettings } from '$lib/data/phone';
import { conflictMessage, createDashboardRepository } from '$lib/data/repository';
import { validateWorkspace, type Agent, type WorkspaceDocument } from '$lib/data/workspace';
import { FakeBackend } from '../testing/fake-backend';
import { agent, workspace } from '../testing/fixtures';
import { recordingHooks } from '../testing/workspace-hooks';
import { WorkspaceState } from '../workspace-state.svelte';
import { ASSIGN_FAILED, PhoneSettingsState, SAVE_FAILED, SAVE_INVALID, SAVED } from './phone-settings.svelte';

const stored: PhoneSettings = {
	...structuredClone(defaultPhoneSettings),
	businessNumber: '+12025550143',
	handoffNumber: '+12025550199',
	carrier: 'Verizon',
	quietHours: true,
	timezone: 'America/New_York'
} as PhoneSettings;

/** The Ava agent's phone record is `stored` unless given; null: she has none. */
function setup(phone: PhoneSettings | null = stored) {
	const ava = agent('agent-ava', { name: 'Ava', ...(phone && { phone }) });
	const backend = new FakeBackend({ workspace: workspace([ava, agent('agent-bo')]), product: { version: 2 } });
	const repository = createDashboardRepository(backend.snapshot(), backend.request);
	const hooks = recordingHooks();
	const state = new WorkspaceState({ repository, document: repository.read('workspace', validateWorkspace), hooks });
	state.ready = true;
	const stopAutosave = state.startAutosave();
	state.openAgentEditor('agent-ava');
	const onchange = vi.fn((record: PhoneSettings | undefined) => state.updateEditedAgent({ phone: record }));
	const onmigrated = vi.fn(async () => {
		await repository.refresh('workspace');
		const document = repository.read('workspace', validateWorkspace)!;
		state.agents = document.agents;
		state.baseline = JSON.stringify(state.workspaceDocumentFromState());
	});
	const refreshTools = vi.fn();
	const phoneState = new PhoneSettingsState({
		request: backend.request,
		agent: () => state.editorAgent!,
		onchange,
		flushWorkspace: () => state.writeWorkspaceNow(),
		onmigrated,
		refreshTools,
		settle: async () => flushSync()
	});
	const storedPhone = () => (backend.documents.get('workspace')!.value as WorkspaceDocument).agents[0].phone;
	/** What the panel's effect does whenever the agent's record or the saving flag changes. */
	const absorb = () => phoneState.absorb(JSON.stringify(state.editorAgent!.phone ?? null));
	return { backend, repository, state, phone: phoneState, onchange, onmigrated, refreshTools, storedPhone, absorb, stopAutosave };
}

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe('saving phone settings', () => {
	it.each([
		{ name: 'equal business and handoff numbers', edit: { businessNumber: '+1 202 555 0199' } },
		{ name: 'a number no rule can read', edit: { handoffNumber: 'front desk' } },
		{ name: 'an invalid time', edit: { quietStart: '25:00' } },
		{ name: 'a time zone the runtime rejects', edit: { timezone: 'Mars/Olympus' } }
	])('refuses $name before handing anything to the editor', async ({ edit }) => {
		const { phone, onchange, backend } = setup();
		Object.assign(phone.working, edit);
		await phone.save();
		expect(phone.errorText).toBe(SAVE_INVALID);
		expect(phone.statusText).toBe('');
		expect(phone.saving).toBe(false);
		expect(onchange).not.toHaveBeenCalled();
		expect(backend.puts()).toEqual([]);
	});

	it('stores the numbers in E.164 and makes the candidate the saved copy', async () => {
		const { phone, onchange, storedPhone, backend, absorb, refreshTools } = setup();
		phone.working.businessNumber = '202 555 0123';
		phone.working.handoffNumber = '';
		phone.working.method = 'porting';
		// The sub-forms follow the saved copy, not the working copy.
		expect(phone.subForms).toMatchObject({ businessCallerId: true, portingDetails: false });
		const saving = phone.save();
		expect(phone.saving).toBe(true);
		await saving;
		expect(phone.statusText).toBe(SAVED);
		expect(phone.errorText).toBe('');
		expect(onchange).toHaveBeenCalledOnce();
		expect(storedPhone()).toMatchObject({ businessNumber: '+12025550123', handoffNumber: '', method: 'porting' });
		expect(backend.puts('workspace')).toHaveLength(1);
		expect(phone.saved).toMatchObject({ businessNumber: '+12025550123', method: 'porting' });
		expect(phone.working.businessNumber).toBe('+12025550123');
		expect(phone.subForms).toMatchObject({ businessCallerId: false, portingDetails: true });
		// The panel's own save comes back through the rebase with nothing left to merge.
		absorb();
		expect(phone.working).toEqual({ ...structuredClone(defaultPhoneSettings), ...phone.saved });
		expect(refreshTools).toHaveBeenCalledOnce();
	});

	it.each([
		{ name: 'a refused write', failure: { status: 500, body: { message: 'Disk full.' } }, shown: 'Disk full.' },
		{ name: 'a refusal without a message', failure: { status: 500, body: {} }, shown: 'Changes could not be saved. Please retry.' },
		{ name: 'a network failure', failure: 'network' as const, shown: SAVE_FAILED }
	])('after $name keeps the saved copy, the typed text and the sub-forms', async ({ failure, shown }) => {
		const { phone, state, backend, storedPhone, absorb } = setup();
		backend.putFailures.push(failure);
		phone.working.businessNumber = '202 555 0123';
		phone.working.method = 'porting';
		await phone.save();
		expect(phone.errorText).toBe(shown);
		expect(phone.statusText).toBe('');
		expect(phone.working.businessNumber).toBe('202 555 0123');
		expect(phone.saved).toEqual(stored);
		expect(phone.subForms).toMatchObject({ businessCallerId: true, incomingCallSetup: true, portingDetails: false });
		// The record the server does not hold is off the agent again: neither the rebase nor
		// the autosave takes it up.
		expect(state.editorAgent!.phone).toEqual(stored);
		absorb();
		expect(phone.working.method).toBe('porting');
		flushSync();
		await vi.advanceTimersByTimeAsync(1000);
		expect(backend.puts('workspace')).toHaveLength(1);
		expect(storedPhone()).toEqual(stored);
		// The layout's own save-error toast is not raised twice for it.
		expect(state.saveError).toBe('');
	});

	it('takes an agent without a record back to none when its first save fails', async () => {
		const { phone, state, backend } = setup(null);
		backend.putFailures.push('network');
		phone.working.carrier = 'BT';
		await phone.save();
		expect(state.editorAgent!.phone).toBeUndefined();
		expect(phone.saved).toBeNull();
		expect(phone.subForms.followUps).toBe(false);
	});

	it('is not failed by a conflict-locked product document', async () => {
		const { phone, repository, backend, storedPhone } = setup();
		// The product panel's flush hook: its document is locked after a version conflict.
		repository.onFlush(() => repository.write('product', { version: 2, edited: true }));
		backend.putFailures.push({ status: 409 });
		await expect(repository.write('product', { version: 2, changed: true })).rejects.toThrow();
		await expect(repository.flush()).rejects.toThrow(conflictMessage);
		phone.working.carrier = 'AT&T';
		await phone.save();
		expect(phone.errorText).toBe('');
		expect(phone.statusText).toBe(SAVED);
		expect(storedPhone()?.carrier).toBe('AT&T');
	});
});

describe('outside changes of the record', () => {
	function approveChange(state: WorkspaceState, change: Partial<PhoneSettings>) {
		const index = state.agents.findIndex((entry) => entry.id === 'agent-ava');
		state.agents[index] = { ...state.agents[index], phone: { ...state.agents[index].phone!, ...change } } as Agent;
	}

	it('keep an edited carrier and bring every other field', () => {
		const { phone, state, absorb, refreshTools } = setup();
		phone.working.carrier = 'Northgate Telecom';
		approveChange(state, { quietHours: false, carrier: 'Verizon Business', callbacks: false });
		absorb();
		expect(phone.working).toMatchObject({ carrier: 'Northgate Telecom', quietHours: false, callbacks: false });
		expect(phone.saved).toMatchObject({ carrier: 'Verizon Business', quietHours: false });
		expect(refreshTools).toHaveBeenCalledOnce();
		// The same record again changes nothing.
		absorb();
		expect(refreshTools).toHaveBeenCalledOnce();
	});

	it('wait while a save runs', async () => {
		const { phone, state, absorb } = setup();
		let release!: () => void;
		const pending = new Promise<void>((resolve) => (release = resolve));
		const original = state.writeWorkspaceNow.bind(state);
		vi.spyOn(state, 'writeWorkspaceNow').mockImplementation(async () => {
			await pending;
			await original();
		});
		phone.working.carrier = 'AT&T';
		const saving = phone.save();
		await vi.waitFor(() => expect(state.editorAgent!.phone?.carrier).toBe('AT&T'));
		absorb();
		expect(phone.saved?.carrier).toBe('Verizon');
		release();
		await saving;
		absorb();
		expect(phone.saved?.carrier).toBe('AT&T');
		expect(phone.working.carrier).toBe('AT&T');
	});
});

describe('the status and the assignment of earlier settings', () => {
	const path = '/app/telephony?agentId=agent-ava';

	it('shows the prompt while the service asks for it, with the button the agent needs', async () => {
		for (const [record, action] of [
			[stored, 'keep-current'],
			[null, 'assign-legacy']
		] as const) {
			const { phone, backend } = setup(record);
			backend.routes.set(path, () => Response.json({ connection: { status: 'ready' }, migration: { status: 'assignment-required' } }));
			await phone.loadTelephonyStatus();
			expect(phone.assignmentAction).toBe(action);
			expect(phone.numberLocked).toBe(true);
			// A failed load keeps what the panel shows.
			backend.routes.set(path, () => new Response('not json'));
			await phone.loadTelephonyStatus();
			backend.routes.set(path, () => Response.json({ message: 'Down.' }, { status: 503 }));
			await phone.loadTelephonyStatus();
			expect(phone.connection).toEqual({ status: 'ready' });
			expect(phone.assignmentAction).toBe(action);
		}
	});

	it('saves the workspace first, assigns, reloads the documents and the status', async () => {
		const { phone, backend, state, onmigrated } = setup(null);
		const assigned = { ...stored, carrier: 'BT', country: 'GB' } as PhoneSettings;
		let pending = true;
		backend.routes.set(path, () => Response.json(pending ? { connection: null, migration: { status: 'assignment-required' } } : { connection: null }));
		backend.routes.set('/app/telephony', () => {
			pending = false;
			const document = backend.documents.get('workspace')!;
			const value = structuredClone(document.value) as WorkspaceDocument;
			value.agents[0].phone = assigned;
			backend.documents.set('workspace', { value, version: document.version + 1 });
			return Response.json({ action: 'assign-legacy' });
		});
		await phone.loadTelephonyStatus();
		state.updateEditedAgent({ name: 'Ava Prime' });
		await phone.assign('assign-legacy');
		expect(phone.errorText).toBe('');
		// The first status load, then: the edits saved, the assignment, the reload, the status.
		expect(backend.calls.slice(1).map((call) => `${call.method} ${call.path}`)).toEqual([
			'PUT /app/data/workspace',
			'POST /app/telephony',
			'GET /app/data/workspace',
			`GET ${path}`
		]);
		expect(backend.calls.find((call) => call.method === 'POST')?.body).toEqual({ action: 'assign-legacy', agentId: 'agent-ava' });
		expect(onmigrated).toHaveBeenCalledOnce();
		expect(phone.saved).toEqual(assigned);
		expect(phone.working.carrier).toBe('BT');
		expect(phone.assignmentAction).toBeNull();
		expect(state.editorAgent!.name).toBe('Ava Prime');
	});

	it.each([
		{ name: 'a refusal', answer: () => Response.json({ message: 'There are no earlier phone settings to assign.' }, { status: 409 }), shown: 'There are no earlier phone settings to assign.' },
		{ name: 'a refusal without a message', answer: () => new Response('oops', { status: 500 }), shown: ASSIGN_FAILED },
		{ name: 'an answer that is not JSON', answer: () => new Response('<html>'), shown: ASSIGN_FAILED },
		{
			name: 'a network failure',
			answer: (): Response => {
				throw new TypeError('Failed to fetch');
			},
			shown: ASSIGN_FAILED
		}
	])('after $name shows why and leaves the working copy', async ({ answer, shown }) => {
		const { phone, backend, onmigrated } = setup();
		backend.routes.set('/app/telephony', answer);
		phone.working.carrier = 'Typed';
		await phone.assign('keep-current');
		expect(phone.errorText).toBe(shown);
		expect(phone.saving).toBe(false);
		expect(phone.working.carrier).toBe('Typed');
		expect(onmigrated).not.toHaveBeenCalled();
	});

	it('reports a failed save of the workspace before assigning anything', async () => {
		const { phone, backend, state } = setup();
		backend.putFailures.push('network');
		state.updateEditedAgent({ name: 'Renamed' });
		await phone.assign('keep-current');
		expect(phone.errorText).toBe(ASSIGN_FAILED);
		expect(backend.calls.some((call) => call.path === '/app/telephony')).toBe(false);
	});

	it('counts caller-ID reports only for the saved number', () => {
		const { phone } = setup();
		phone.reportCallerId('+12025550100', 'verified');
		expect(phone.verifiedNumber).toBe('');
		phone.reportCallerId('+12025550143', 'verified');
		expect(phone.subForms).toMatchObject({ summary: 'Caller ID verified', outboundCallForm: true });
		phone.reportCallerId('+12025550143', 'pending');
		expect(phone.subForms).toMatchObject({ summary: 'Not connected', outboundCallForm: false });
	});
});
