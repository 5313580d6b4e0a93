// A fake backend for the tasks panel and the customer follow-ups: the task endpoint answers
// what the test set, task actions answer in the order the test queued (or wait for it), and
// every other path goes to the in-memory document store.
import { createDashboardRepository, type DocumentKey } from '$lib/data/repository';
import { dashboardRepositoryKey } from '$lib/data/context';
import { DASHBOARD_PLATFORM_KEY } from '$lib/platform/dashboard-platform';
import type { FollowUpTask, TaskGroup, TaskGroupItem } from '../tasks/types';
import { FakeBackend } from './fake-backend';

/** What a task action answers: a response, a network failure, or a response the test releases later. */
export type ActionAnswer = Response | 'network' | Promise<Response>;

export class TasksBackend {
	readonly documents: FakeBackend;
	tasks: unknown[] = [];
	taskGroups: unknown[] = [];
	/** Paths of the task loads, oldest first. */
	readonly loads: string[] = [];
	/** Bodies of the task actions, oldest first. */
	readonly actions: Record<string, unknown>[] = [];
	readonly actionAnswers: ActionAnswer[] = [];
	/** When set, the next task loads fail with this answer. */
	loadFailure: Response | 'network' | null = null;
	/** While true, loads answer what was set when they were sent, once released. */
	holdLoads = false;
	readonly heldLoads: (() => void)[] = [];

	constructor(values: Partial<Record<DocumentKey, unknown>> = {}) {
		this.documents = new FakeBackend(values);
	}

	request = async (target: string | URL, options: RequestInit = {}): Promise<Response> => {
		const path = target.toString();
		if (!path.startsWith('/app/telephony/tasks')) return this.documents.request(target, options);
		if ((options.method ?? 'GET') === 'GET') {
			this.loads.push(path);
			if (this.loadFailure === 'network') throw new TypeError('Failed to fetch');
			if (this.loadFailure) return this.loadFailure.clone();
			const answer = Response.json(structuredClone({ tasks: this.tasks, taskGroups: this.taskGroups }));
			if (this.holdLoads) await new Promise<void>((release) => this.heldLoads.push(release));
			if (options.signal?.aborted) throw new DOMException('The operation was aborted.', 'AbortError');
			return answer;
		}
		this.actions.push(JSON.parse(String(options.body)));
		const answer = this.actionAnswers.shift() ?? Response.json({ ok: true });
		if (answer === 'network') throw new TypeError('Failed to fetch');
		return answer;
	};

	/** The render context: the platform (request, url) and a document store over this backend. */
	context(url = 'http://app.test/app/assistants'): Map<unknown, unknown> {
		const platform = { request: this.request, url: new URL(url) };
		const repository = createDashboardRepository(this.documents.snapshot(), (input, init) => this.request(input, init));
		return new Map<unknown, unknown>([
			[DASHBOARD_PLATFORM_KEY, platform],
			[dashboardRepositoryKey, repository]
		]);
	}
}

/** An action answer the test releases later. */
export function heldAnswer(): { answer: Promise<Response>; release: (response?: Response) => void } {
	let release!: (response?: Response) => void;
	const answer = new Promise<Response>((resolve) => (release = (response = Response.json({ ok: true })) => resolve(response)));
	return { answer, release };
}

export function taskItem(position: number, status: string, fields: Partial<TaskGroupItem> = {}): TaskGroupItem {
	return {
		id: `item-${position}`,
		position,
		contactName: `Target ${position + 1}`,
		externalNumber: `+1202555010${position}`,
		purpose: 'Ask for a quote.',
		status,
		alertRequested: false,
		holdSeconds: 0,
		...fields
	};
}

export function taskGroup(id: string, status: string, items: TaskGroupItem[], fields: Partial<TaskGroup> = {}): TaskGroup {
	return { id, title: `Task ${id}`, status, category: 'quotes', goal: 'Compare quotes.', totalSteps: items.length, items, ...fields };
}

export function followUpTask(id: string, fields: Partial<FollowUpTask> = {}): FollowUpTask {
	return {
		id,
		version: 1,
		category: 'callback',
		status: 'open',
		actionStatus: 'pending',
		urgentFlagged: false,
		timezone: 'UTC',
		contactName: `Customer ${id}`,
		externalNumber: '+12025550100',
		...fields
	};
}
