import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { flushSync } from 'svelte';
import { createDashboardRepository } from '$lib/data/repository';
import { validateWorkspace, type WorkspaceDocument } from '$lib/data/workspace';
import type { DashboardSection } from './section';
import { FakeBackend } from './testing/fake-backend';
import { agent, workspace } from './testing/fixtures';
import { recordingHooks } from './testing/workspace-hooks';
import { WorkspaceState } from './workspace-state.svelte';

function setup(stored: WorkspaceDocument | null, section: DashboardSection = 'Assistants') {
	const backend = new FakeBackend(stored ? { workspace: stored } : {});
	const repository = createDashboardRepository(backend.snapshot(), backend.request);
	const hooks = recordingHooks(section);
	const document = repository.read('workspace', validateWorkspace);
	const state = new WorkspaceState({ repository, document, hooks });
	const stops: (() => void)[] = [];
	function start() {
		state.ready = true;
		stops.push(state.startAutosave());
		flushSync();
	}
	return { backend, repository, hooks, state, start, stop: () => stops.splice(0).forEach((stop) => stop()) };
}

const frontDesk = agent('agent-front', { phone: undefined });
const scheduler = agent('agent-scheduler');

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe('workspace autosave', () => {
	it('saves once, 450 ms after the last of a burst of edits', async () => {
		const { backend, state, start } = setup(workspace([frontDesk, scheduler]));
		start();
		state.openAgentEditor('agent-front');
		for (const name of ['R', 'Re', 'Reception']) {
			state.updateEditedAgent({ name });
			flushSync();
			await vi.advanceTimersByTimeAsync(300);
		}
		expect(backend.puts()).toHaveLength(0);
		await vi.advanceTimersByTimeAsync(150);
		expect(backend.puts('workspace')).toHaveLength(1);
		expect((backend.puts()[0].body as { value: WorkspaceDocument }).value.agents[0].name).toBe('Reception');
		await vi.advanceTimersByTimeAsync(2000);
		expect(backend.puts()).toHaveLength(1);
	});

	it('does not save an unchanged workspace, nor before the layout is ready', async () => {
		const { backend, state } = setup(workspace([frontDesk]));
		const stop = state.startAutosave();
		state.openAgentEditor('agent-front');
		state.updateEditedAgent({ name: 'Changed' });
		flushSync();
		await vi.advanceTimersByTimeAsync(1000);
		expect(backend.puts()).toHaveLength(0);
		stop();
	});

	it('rewrites stored messages as {} with the first autosave', async () => {
		const stored = workspace([frontDesk], {
			messages: { 'agent-front': [{ id: 'm1', role: 'assistant', text: 'Hello there' }] }
		});
		const { backend, state, start } = setup(stored);
		expect(state.previewOf('agent-front')).toBe('Hello there');
		start();
		await vi.advanceTimersByTimeAsync(450);
		expect(backend.puts()).toHaveLength(1);
		expect((backend.puts()[0].body as { value: WorkspaceDocument }).value.messages).toEqual({});
	});

	it('writes the empty workspace when none is stored', async () => {
		const { backend, state, start } = setup(null);
		expect(state.creationOpen).toBe(true);
		start();
		await vi.advanceTimersByTimeAsync(450);
		expect(backend.puts()[0].body).toEqual({
			value: { agents: [], messages: {}, customVoices: [], active: '', editor: null, model: 'Auto', permission: 'Ask before actions' },
			version: 0
		});
	});

	it.each([
		{ failure: { status: 500, body: { message: 'Disk full.' } }, shown: 'Disk full.' },
		{ failure: { status: 500, body: {} }, shown: 'Changes could not be saved. Please retry.' },
		{ failure: 'network' as const, shown: 'Unable to save. Please retry.' }
	])('shows a failed save ($shown) and saves again on retry', async ({ failure, shown }) => {
		const { backend, state, start } = setup(workspace([frontDesk]));
		start();
		backend.putFailures.push(failure);
		state.openAgentEditor('agent-front');
		state.updateEditedAgent({ name: 'Renamed' });
		flushSync();
		await vi.advanceTimersByTimeAsync(450);
		expect(state.saveError).toBe(shown);
		expect(state.agents[0].name).toBe('Renamed');

		await state.saveWorkspace();
		expect(state.saveError).toBe('');
		expect(backend.puts()).toHaveLength(2);
		expect((backend.documents.get('workspace')!.value as WorkspaceDocument).agents[0].name).toBe('Renamed');
	});

	it('a flush saves at once and fails with the save error', async () => {
		const { backend, repository, state, start } = setup(workspace([frontDesk]));
		start();
		state.openAgentEditor('agent-front');
		state.updateEditedAgent({ name: 'Now' });
		flushSync();
		await repository.flush();
		expect(backend.puts()).toHaveLength(1);

		state.updateEditedAgent({ name: 'Later' });
		flushSync();
		backend.putFailures.push({ status: 409, body: { message: 'Someone else saved.' } });
		await expect(repository.flush()).rejects.toThrow('Someone else saved.');
		// The conflict lock holds: the next flush fails with the store's text.
		await expect(repository.flush()).rejects.toThrow('Data changed in another tab. Reload before saving.');
	});

	it('an edit undone after a failed save leaves nothing to report: Retry and flush succeed', async () => {
		const { backend, repository, state, start } = setup(workspace([frontDesk]));
		start();
		backend.putFailures.push({ status: 500, body: { message: 'Disk full.' } });
		state.openAgentEditor('agent-front');
		state.updateEditedAgent({ name: 'Renamed' });
		flushSync();
		await vi.advanceTimersByTimeAsync(450);
		expect(state.saveError).toBe('Disk full.');

		state.updateEditedAgent({ name: frontDesk.name });
		flushSync();
		await repository.flush();
		expect(state.saveError).toBe('');
		expect(backend.puts()).toHaveLength(1);
	});

	it('leaving saves unsaved edits at once instead of dropping them', async () => {
		const { backend, state, start, stop } = setup(workspace([frontDesk]));
		start();
		state.openAgentEditor('agent-front');
		state.updateEditedAgent({ name: 'Before leaving' });
		flushSync();
		stop();
		await vi.advanceTimersByTimeAsync(0);
		expect(backend.puts()).toHaveLength(1);
		await vi.advanceTimersByTimeAsync(1000);
		expect(backend.puts()).toHaveLength(1);
	});
});

describe('creating and deleting agents', () => {
	it('creating writes one document with the agent appended and active, and no autosave follows', async () => {
		const { backend, hooks, state, start } = setup(workspace([frontDesk]));
		start();
		state.openCreationDialog();
		const created = agent('agent-new', { name: 'New one' });
		await state.addAgent(created);
		flushSync();
		await vi.advanceTimersByTimeAsync(1000);
		expect(backend.puts()).toHaveLength(1);
		const saved = (backend.puts()[0].body as { value: WorkspaceDocument }).value;
		expect(saved.agents.map((a) => a.id)).toEqual(['agent-front', 'agent-new']);
		expect(saved.active).toBe('agent-new');
		expect(state.selectedAgent?.id).toBe('agent-new');
		expect(state.creationOpen).toBe(false);
		expect(state.editorAgentId).toBe('agent-new');
		expect(state.editorTab).toBe('profile');
		expect(state.chatViews).toEqual({ 'agent-new': [] });
		expect(hooks.clearSearch).toHaveBeenCalled();
	});

	it('a failed creation rejects and changes nothing', async () => {
		const { backend, state } = setup(workspace([frontDesk]));
		backend.putFailures.push({ status: 422, body: { message: 'The document is not valid.' } });
		await expect(state.addAgent(agent('agent-new'))).rejects.toThrow('The document is not valid.');
		expect(state.agents.map((a) => a.id)).toEqual(['agent-front']);
	});

	it('deleting a group member removes it from the group, so the workspace stays readable', async () => {
		const group = agent('agent-group', { members: ['agent-front', 'agent-scheduler'] });
		const { backend, state } = setup(workspace([group, frontDesk, scheduler], { active: 'agent-front' }));
		state.openLayoutDialog('delete', 'agent-front');
		await state.deleteAgent();
		const saved = (backend.documents.get('workspace')!.value as WorkspaceDocument);
		expect(saved.agents.map((a) => a.id)).toEqual(['agent-group', 'agent-scheduler']);
		expect(saved.agents[0].members).toEqual(['agent-scheduler']);
		expect(saved.active).toBe('agent-group');
		expect(validateWorkspace(saved)).not.toBeNull();
		expect(state.dialogMode).toBeNull();
		expect(state.selectedAgent?.id).toBe('agent-group');
	});

	it('deleting the last agent writes an empty active id', async () => {
		const { backend, state } = setup(workspace([frontDesk]));
		state.openAgentEditor('agent-front');
		await state.deleteAgent();
		expect((backend.documents.get('workspace')!.value as WorkspaceDocument).active).toBe('');
		expect(state.selectedAgent).toBeNull();
		expect(state.editorAgentId).toBeNull();
	});

	it.each([
		{ failure: { status: 500, body: { message: 'Try later.' } }, shown: 'Try later.' },
		{ failure: 'network' as const, shown: 'Unable to delete agent' }
	])('a failed deletion shows "$shown" and changes nothing', async ({ failure, shown }) => {
		const { backend, state } = setup(workspace([frontDesk, scheduler]));
		backend.putFailures.push(failure);
		state.openLayoutDialog('delete', 'agent-scheduler');
		await state.deleteAgent();
		expect(state.toastText).toBe(shown);
		expect(state.agents).toHaveLength(2);
		expect(state.dialogMode).toBe('delete');
	});
});

describe('side panels, dialog and toasts', () => {
	type Opener = (state: WorkspaceState) => void;
	const openers: [string, Opener][] = [
		['editor', (state) => state.openAgentEditor('agent-front')],
		['knowledge', (state) => state.openKnowledge()],
		['tasks', (state) => state.openTasks()],
		['call log', (state) => state.openCallLog()]
	];
	const openFlags = (state: WorkspaceState) => ({
		editor: state.editorAgent !== null,
		knowledge: state.knowledgeOpen,
		tasks: state.tasksOpen,
		'call log': state.callLogOpen
	});

	it.each(openers.flatMap(([first]) => openers.map(([second]) => [first, second] as const)))(
		'opening %s then %s leaves only the second open',
		(first, second) => {
			const { state } = setup(workspace([frontDesk]));
			openers.find(([name]) => name === first)![1](state);
			openers.find(([name]) => name === second)![1](state);
			const flags = openFlags(state);
			expect(Object.entries(flags).filter(([, open]) => open).map(([name]) => name)).toEqual([second]);
		}
	);

	it('opening the editor again keeps its tab unless one is given; another agent resets it', () => {
		const { state } = setup(workspace([frontDesk, scheduler]));
		state.openAgentEditor('agent-front', 'setup');
		state.editorFollowUps = 3;
		state.openAgentEditor('agent-front');
		expect([state.editorTab, state.editorFollowUps]).toEqual(['setup', 3]);
		state.openAgentEditor('agent-scheduler');
		expect([state.editorTab, state.editorFollowUps]).toEqual(['profile', 0]);
		state.openAgentEditor('agent-scheduler', 'follow-ups');
		expect(state.editorTab).toBe('follow-ups');
	});

	it('an urgent alert opens the call log at its call; the plain call log clears it', () => {
		const { state } = setup(workspace([frontDesk]));
		state.openKnowledge();
		const alert = { id: 'call-9', agentId: 'agent-other', agentName: 'Other' };
		state.openAlertCall(alert);
		expect([state.knowledgeOpen, state.callLogOpen, state.alertCall]).toEqual([false, true, alert]);
		state.openCallLog();
		expect(state.alertCall).toBeNull();
	});

	it('the tasks panel opens again at the last badge task', () => {
		const { state } = setup(workspace([frontDesk]));
		state.openTasks('task-7');
		state.closeTasks();
		state.openTasks();
		expect(state.tasksInitialTask).toBe('task-7');
	});

	it('selecting an agent from another section goes to the assistants and keeps the editor on the new agent', () => {
		const { hooks, state } = setup(workspace([frontDesk, scheduler]), 'Calls');
		state.openAgentEditor('agent-front', 'setup');
		state.selectAgent('agent-scheduler');
		expect(hooks.navigate).toHaveBeenCalledWith('/app/assistants');
		expect(state.selectedAgent?.id).toBe('agent-scheduler');
		expect(state.editorAgentId).toBe('agent-scheduler');
		expect(hooks.closeNavigation).toHaveBeenCalled();
		expect(hooks.resetComposer).toHaveBeenCalled();
	});

	it('the files dialog loads the selected agent\'s shared files', () => {
		const { hooks, state } = setup(workspace([frontDesk]));
		state.openLayoutDialog('files');
		expect(state.dialogMode).toBe('files');
		expect(hooks.loadSharedFiles).toHaveBeenCalledWith('agent-front');
		expect(hooks.hideDropdowns).toHaveBeenCalled();
	});

	it('a toast clears itself after 5 s, counted from the latest one', async () => {
		const { state } = setup(workspace([frontDesk]));
		state.showToast('First');
		await vi.advanceTimersByTimeAsync(4000);
		state.showToast('Second');
		await vi.advanceTimersByTimeAsync(4000);
		expect(state.toastText).toBe('Second');
		await vi.advanceTimersByTimeAsync(1000);
		expect(state.toastText).toBe('');
	});
});
