// The state of one tasks panel: the agent's call tasks and follow-ups (loaded, then polled
// every 5 s while no action runs and the page is shown), every agent's recurring tasks from the
// document store, the one expanded entry, and the actions on all three.
import type { DashboardRepository } from '$lib/data/repository';
import { validateRecurringTasks, type RecurringTask } from '$lib/data/records';
import { failureText, refusalMessage } from '../failure';
import { DELETE_FAILED, FOLLOW_UP_ACTION_FAILED, GROUP_ACTION_FAILED, TASKS_POLL_MS, isActiveGroup } from './task-rules';
import { readTasksAnswer, type FollowUpAction, type FollowUpTask, type GroupAction, type TaskGroup } from './types';

type Request = (target: string, options?: RequestInit) => Promise<Response>;

export interface TasksPanelOptions {
	request: Request;
	repository: Pick<DashboardRepository, 'read' | 'refresh' | 'write'>;
	agentId: string;
	initialTaskId: string | null;
	/** Called once per load in which a group turned "completed". */
	oncompleted: () => void;
	/** Focuses the panel's heading. */
	focusHeading: () => void;
}

export class TasksPanelState {
	/** Every agent's recurring tasks, as the store holds them. */
	recurring = $state.raw<RecurringTask[]>([]);
	followUps = $state.raw<FollowUpTask[]>([]);
	groups = $state.raw<TaskGroup[]>([]);
	/** One id for groups and recurring tasks together. */
	expanded = $state<string | null>(null);
	deleting = $state(false);
	/** The group or follow-up whose action is in flight ('' when none). */
	busy = $state('');
	error = $state('');

	readonly agentId: string;
	agentRecurring = $derived(this.recurring.filter((task) => task.agentId === this.agentId));
	activeGroupCount = $derived(this.groups.filter(isActiveGroup).length);
	openFollowUpCount = $derived(this.followUps.filter((task) => task.status === 'open').length);

	readonly #request: Request;
	readonly #repository: TasksPanelOptions['repository'];
	readonly #oncompleted: () => void;
	readonly #focusHeading: () => void;
	#counter = 0;

	constructor({ request, repository, agentId, initialTaskId, oncompleted, focusHeading }: TasksPanelOptions) {
		this.#request = request;
		this.#repository = repository;
		this.agentId = agentId;
		this.expanded = initialTaskId;
		this.#oncompleted = oncompleted;
		this.#focusHeading = focusHeading;
		this.#readRecurring();
	}

	/** The mount: recurring tasks refreshed, the first load, then the poll. Answers the clean-up. */
	start(): () => void {
		void this.#repository
			.refresh('recurring')
			.catch(() => undefined)
			.then(() => this.#readRecurring());
		void this.load();
		const timer = setInterval(() => {
			if (this.busy === '' && document.visibilityState !== 'hidden') void this.load();
		}, TASKS_POLL_MS);
		return () => {
			clearInterval(timer);
			this.#counter += 1;
		};
	}

	/** The store's recurring list; kept as it was when the store holds none it can read. */
	#readRecurring(): void {
		try {
			this.recurring = this.#repository.read('recurring', validateRecurringTasks) ?? [];
		} catch {
			// An unreadable document: keep the list shown.
		}
	}

	async load(): Promise<void> {
		const request = ++this.#counter;
		try {
			const response = await this.#request(`/app/telephony/tasks?agentId=${encodeURIComponent(this.agentId)}`);
			if (!response.ok) return;
			const answer = readTasksAnswer(await response.json());
			if (request !== this.#counter || !answer) return;
			const previous = this.groups;
			this.followUps = answer.tasks;
			this.groups = answer.taskGroups;
			if (previous.length === 0 && this.expanded === null) {
				this.expanded = answer.taskGroups.find((group) => group.status === 'running')?.id ?? null;
			}
			const before = new Map(previous.map((group) => [group.id, group.status]));
			const completed = answer.taskGroups.some(
				(group) => group.status === 'completed' && before.has(group.id) && before.get(group.id) !== 'completed'
			);
			this.#readRecurring();
			if (completed) this.#oncompleted();
		} catch {
			// Offline or not JSON: the lists stay; the next poll retries.
		}
	}

	toggle(id: string): void {
		this.expanded = this.expanded === id ? null : id;
	}

	async #act(id: string, body: Record<string, unknown>, fallback: string): Promise<void> {
		this.busy = id;
		this.error = '';
		try {
			const response = await this.#request('/app/telephony/tasks', {
				method: 'POST',
				headers: { 'Content-Type': 'application/json' },
				body: JSON.stringify(body)
			});
			if (!response.ok) throw new Error(await refusalMessage(response, fallback));
			// A success that is not JSON is a failure, shown with the fallback.
			await response.json().catch(() => Promise.reject(new Error(fallback)));
			await this.load();
		} catch (error) {
			this.error = failureText(error, fallback);
		} finally {
			this.busy = '';
		}
	}

	groupAction(group: TaskGroup, action: GroupAction, extra: Record<string, string> = {}): Promise<void> {
		return this.#act(group.id, { kind: 'group', id: group.id, action, ...extra }, GROUP_ACTION_FAILED);
	}

	followUpAction(task: FollowUpTask, action: FollowUpAction): Promise<void> {
		return this.#act(task.id, { id: task.id, version: task.version, action }, FOLLOW_UP_ACTION_FAILED);
	}

	/**
	 * Removes the task from the store's own recurring list (not this panel's copy), so tasks that
	 * reached the store meanwhile, this agent's or another's, are kept.
	 */
	async deleteRecurring(task: RecurringTask): Promise<void> {
		if (this.deleting) return;
		this.deleting = true;
		try {
			const current = this.#repository.read('recurring', validateRecurringTasks) ?? [];
			const next = current.filter((entry) => entry.id !== task.id);
			await this.#repository.write('recurring', next);
			this.recurring = next;
			this.expanded = null;
			this.error = '';
			this.#focusHeading();
		} catch (error) {
			this.error = failureText(error, DELETE_FAILED);
		} finally {
			this.deleting = false;
		}
	}
}
