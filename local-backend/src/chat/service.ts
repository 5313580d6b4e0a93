// Chat jobs of the stand-in: stored in SQLite, run one after another per agent by the
// scripted agent, and reported to followers as numbered events.
import { randomUUID } from 'node:crypto';
import type { Statement } from 'better-sqlite3';
import type { DB } from '../db.ts';
import type { DocumentStore } from '../documents.ts';
import { HttpError, isPlainObject } from '../http.ts';
import type { ChatJob, ChatJobStatus, FileRecord } from '../../../web/src/lib/dashboard/chat/types.ts';
import { replyPieces, scriptReply, type ChatIntent, type ChatQuestion, type Responder } from './agent.ts';

export type { ChatJob, ChatJobStatus, FileRecord };

/** One event of a job's stream: "data" is sent as it is. */
export interface JobEvent {
	id: number;
	data: string;
}

/** Finds a stored file of the user for an attachment; null when the user has none by that id. */
export type FileLookup = (userId: string, fileId: string) => FileRecord | null;

export interface ChatOptions {
	/** Pause between two steps of a job, in milliseconds. */
	stepMs?: number;
	/** Ways of answering tried before the built-in script (proposals, for example). */
	responders?: Responder[];
	/** Resolves attached file ids; without it a message cannot carry files. */
	lookupFile?: FileLookup;
	/** Called when a job has finished (completed or failed, stopped included). */
	onFinished?: (userId: string, agentId: string, job: ChatJob) => void;
}

export const maxMessageLength = 20_000;
export const maxFilesPerMessage = 8;
export const STOPPED_TEXT = 'Response stopped.';
export const RESTARTED_TEXT = 'The agent stopped when the service restarted. Please try again.';

const intentTypes = new Set(['agent', 'knowledge', 'contacts', 'calendar', 'recurring']);
const postKeys = new Set(['id', 'agentId', 'text', 'fileIds', 'debug', 'intent']);
const jobIdPattern = /^[A-Za-z0-9][A-Za-z0-9_-]{0,99}$/;

interface NewMessage {
	id: string;
	agentId: string;
	text: string;
	fileIds: string[];
	debug: boolean;
	intent?: ChatIntent;
}

function fail(message: string): never {
	throw new HttpError(400, message, 'INVALID_MESSAGE');
}

function optionalId(value: unknown, name: string): string | undefined {
	if (value === undefined) return undefined;
	if (typeof value !== 'string' || value === '' || value.length > 200) fail(`intent.${name} must be an id.`);
	return value;
}

/** The body of POST /app/chat, checked field by field. */
export function readNewMessage(body: unknown): NewMessage {
	if (!isPlainObject(body)) fail('Expected a message object.');
	const unknown = Object.keys(body).find((key) => !postKeys.has(key));
	if (unknown) fail(`Unknown field: ${unknown}.`);
	const { id, agentId, text, fileIds = [], debug = false, intent } = body;
	if (typeof id !== 'string' || !jobIdPattern.test(id) || id.startsWith('recurring-')) fail('id must be a new message id.');
	if (typeof agentId !== 'string' || agentId === '') fail('agentId must name an agent.');
	if (typeof text !== 'string' || text.trim() === '') fail('Write a message first.');
	if (text.length > maxMessageLength) throw new HttpError(413, 'This message is too long.', 'MESSAGE_TOO_LONG');
	if (!Array.isArray(fileIds) || fileIds.some((fileId) => typeof fileId !== 'string' || fileId === '')) {
		fail('fileIds must be a list of file ids.');
	}
	if (fileIds.length > maxFilesPerMessage) fail(`Attach at most ${maxFilesPerMessage} files per message.`);
	if (new Set(fileIds).size !== fileIds.length) fail('A file is attached twice.');
	if (typeof debug !== 'boolean') fail('debug must be true or false.');
	let checkedIntent: ChatIntent | undefined;
	if (intent !== undefined) {
		if (!isPlainObject(intent) || typeof intent.type !== 'string' || !intentTypes.has(intent.type)) {
			fail('intent.type is not a known intent.');
		}
		const extra = Object.keys(intent).find((key) => key !== 'type' && key !== 'memoryId' && key !== 'taskId');
		if (extra) fail(`Unknown intent field: ${extra}.`);
		const memoryId = optionalId(intent.memoryId, 'memoryId');
		const taskId = optionalId(intent.taskId, 'taskId');
		if (memoryId !== undefined && intent.type !== 'knowledge') fail('Only a knowledge intent names a memory.');
		if (taskId !== undefined && intent.type !== 'recurring') fail('Only a task intent names a task.');
		checkedIntent = {
			type: intent.type as ChatIntent['type'],
			...(memoryId !== undefined && { memoryId }),
			...(taskId !== undefined && { taskId }),
		};
	}
	return { id, agentId, text: text.trim(), fileIds: fileIds as string[], debug, ...(checkedIntent && { intent: checkedIntent }) };
}

interface Follower {
	send(event: JobEvent): void;
	end(): void;
}

interface LiveJob {
	events: JobEvent[];
	followers: Set<Follower>;
	ended: boolean;
	stop: AbortController;
}

function sleep(ms: number, signal: AbortSignal): Promise<void> {
	return new Promise((resolve, reject) => {
		if (signal.aborted) return reject(signal.reason);
		const timer = setTimeout(() => {
			signal.removeEventListener('abort', onAbort);
			resolve();
		}, ms);
		const onAbort = () => {
			clearTimeout(timer);
			reject(signal.reason);
		};
		signal.addEventListener('abort', onAbort, { once: true });
	});
}

export class ChatService {
	readonly #documents: DocumentStore;
	readonly #stepMs: number;
	readonly #responders: Responder[];
	readonly #lookupFile?: FileLookup;
	readonly #onFinished?: ChatOptions['onFinished'];
	readonly #insert: Statement;
	readonly #update: Statement;
	readonly #select: Statement;
	readonly #list: Statement;
	readonly #remove: Statement;
	/** Jobs that are queued or running, and finished ones whose events are still kept. */
	readonly #live = new Map<string, LiveJob>();
	/** The end of each agent's queue: a new job starts when the one before it has ended. */
	readonly #queues = new Map<string, Promise<void>>();
	readonly #timers = new Set<ReturnType<typeof setTimeout>>();
	#closed = false;

	constructor(db: DB, documents: DocumentStore, options: ChatOptions = {}) {
		this.#documents = documents;
		this.#stepMs = options.stepMs ?? 250;
		this.#responders = options.responders ?? [];
		this.#lookupFile = options.lookupFile;
		this.#onFinished = options.onFinished;
		this.#insert = db.prepare(
			'INSERT INTO app_chat_job (id, user_id, agent_id, record, created_at) VALUES (?, ?, ?, ?, ?)',
		);
		this.#update = db.prepare('UPDATE app_chat_job SET record = ? WHERE id = ? AND user_id = ?');
		this.#select = db.prepare('SELECT agent_id, record FROM app_chat_job WHERE id = ? AND user_id = ?');
		this.#list = db.prepare('SELECT record FROM app_chat_job WHERE user_id = ? AND agent_id = ? ORDER BY seq');
		this.#remove = db.prepare('DELETE FROM app_chat_job WHERE user_id = ? AND agent_id = ?');
		// Nothing runs any more after a restart: say so instead of leaving jobs that never end.
		for (const row of db.prepare("SELECT id, user_id, record FROM app_chat_job WHERE json_extract(record, '$.status') IN ('queued', 'running')").all() as { id: string; user_id: string; record: string }[]) {
			const job = JSON.parse(row.record) as ChatJob;
			this.#update.run(JSON.stringify({ ...job, status: 'failed', error: RESTARTED_TEXT }), row.id, row.user_id);
		}
	}

	#agentExists(userId: string, agentId: string): boolean {
		const agents = (this.#documents.get(userId, 'workspace').value as { agents?: unknown } | null)?.agents;
		return Array.isArray(agents) && agents.some((agent) => (agent as { id?: unknown })?.id === agentId);
	}

	/** The agent's conversation, oldest first. */
	list(userId: string, agentId: string): ChatJob[] {
		return (this.#list.all(userId, agentId) as { record: string }[]).map((row) => JSON.parse(row.record) as ChatJob);
	}

	#get(userId: string, jobId: string): { agentId: string; job: ChatJob } {
		const row = this.#select.get(jobId, userId) as { agent_id: string; record: string } | undefined;
		if (!row) throw new HttpError(404, 'There is no such message.', 'UNKNOWN_JOB');
		return { agentId: row.agent_id, job: JSON.parse(row.record) as ChatJob };
	}

	#save(userId: string, job: ChatJob): void {
		this.#update.run(JSON.stringify(job), job.id, userId);
	}

	#emit(live: LiveJob, data: unknown): void {
		const event = { id: live.events.length + 1, data: JSON.stringify(data) };
		live.events.push(event);
		for (const follower of live.followers) follower.send(event);
	}

	/** Stores the message as a queued job and starts it after the agent's earlier jobs. */
	create(userId: string, body: unknown): ChatJob {
		if (this.#closed) throw new HttpError(503, 'The service is shutting down.', 'UNAVAILABLE');
		const message = readNewMessage(body);
		if (!this.#agentExists(userId, message.agentId)) throw new HttpError(404, 'There is no such agent.', 'UNKNOWN_AGENT');
		const files: FileRecord[] = [];
		for (const fileId of message.fileIds) {
			const file = this.#lookupFile?.(userId, fileId) ?? null;
			if (!file) throw new HttpError(400, 'An attached file could not be found.', 'UNKNOWN_FILE');
			files.push(file);
		}
		const job: ChatJob = { id: message.id, input: message.text, ...(files.length > 0 && { files }), status: 'queued' };
		try {
			this.#insert.run(job.id, userId, message.agentId, JSON.stringify(job), new Date().toISOString());
		} catch (error) {
			if ((error as { code?: string }).code?.startsWith('SQLITE_CONSTRAINT')) {
				throw new HttpError(409, 'This message was sent already.', 'DUPLICATE_MESSAGE');
			}
			throw error;
		}
		const previous = this.list(userId, message.agentId).at(-2);
		const live: LiveJob = { events: [], followers: new Set(), ended: false, stop: new AbortController() };
		this.#live.set(job.id, live);
		const key = `${userId}\n${message.agentId}`;
		const before = this.#queues.get(key) ?? Promise.resolve();
		const run = before.then(() =>
			this.#run(userId, message.agentId, job, live, {
				userId,
				agentId: message.agentId,
				text: message.text,
				intent: message.intent,
				fileNames: files.map((file) => file.name),
				previousQuestion: previous?.status === 'completed' ? previous.question : undefined,
			}),
		);
		this.#queues.set(key, run);
		void run.finally(() => {
			if (this.#queues.get(key) === run) this.#queues.delete(key);
		});
		return job;
	}

	async #run(
		userId: string,
		agentId: string,
		job: ChatJob,
		live: LiveJob,
		message: Parameters<typeof scriptReply>[0],
	): Promise<void> {
		if (live.ended) return; // stopped while it waited for its turn
		const signal = live.stop.signal;
		let current = job;
		const update = (changes: Partial<ChatJob>) => {
			current = { ...current, ...changes };
			this.#save(userId, current);
			this.#emit(live, { type: 'changed', status: current.status });
		};
		try {
			await sleep(this.#stepMs, signal);
			update({ status: 'running' });
			const reply = scriptReply(message, this.#responders);
			for (const description of reply.progress) {
				await sleep(this.#stepMs, signal);
				this.#emit(live, { type: 'progress', description });
			}
			if (reply.error) {
				update({ status: 'failed', error: reply.error });
				return;
			}
			let output = '';
			for (const piece of replyPieces(reply.output)) {
				await sleep(Math.max(1, Math.round(this.#stepMs / 4)), signal);
				output += piece;
				update({ output });
			}
			update({
				status: 'completed',
				...(reply.output !== '' && { output: reply.output }),
				...(reply.sources && { sources: reply.sources }),
				...(reply.taskId && { taskId: reply.taskId }),
				...(reply.question && { question: reply.question }),
			});
		} catch (error) {
			if (!signal.aborted) {
				console.error(error);
				update({ status: 'failed', error: 'The agent ran into a problem. Please try again.' });
			} else if (!this.#closed && signal.reason !== 'cleared') {
				update({ status: 'failed', error: STOPPED_TEXT });
			}
		} finally {
			this.#finish(live);
			if (current.status === 'completed' || current.status === 'failed') {
				try {
					this.#onFinished?.(userId, agentId, current);
				} catch (error) {
					console.error(error);
				}
			}
		}
	}

	/**
	 * Adds a finished reply of the agent that answers no message of the user, such as the result
	 * of a call task. Jobs whose ids begin with "recurring-" carry no user turn.
	 */
	postReply(userId: string, agentId: string, reply: { output: string; taskId?: string }): ChatJob {
		const job: ChatJob = {
			id: `recurring-${randomUUID()}`,
			input: '',
			output: reply.output,
			...(reply.taskId && { taskId: reply.taskId }),
			status: 'completed',
		};
		this.#insert.run(job.id, userId, agentId, JSON.stringify(job), new Date().toISOString());
		return job;
	}

	#finish(live: LiveJob): void {
		live.ended = true;
		for (const follower of live.followers) follower.end();
		live.followers.clear();
		// Keep the events a little, so a follower that reconnects late still ends cleanly.
		const timer = setTimeout(() => {
			this.#timers.delete(timer);
			for (const [id, entry] of this.#live) if (entry === live) this.#live.delete(id);
		}, 60_000);
		timer.unref();
		this.#timers.add(timer);
	}

	/** Stops a queued or running job of the user; 409 when it has ended already. */
	stop(userId: string, jobId: string): void {
		const { job } = this.#get(userId, jobId);
		const live = this.#live.get(jobId);
		if ((job.status !== 'queued' && job.status !== 'running') || !live || live.ended) {
			throw new HttpError(409, 'This response has already finished.', 'JOB_FINISHED');
		}
		live.stop.abort('stopped');
		if (job.status === 'queued') {
			// Still waiting behind another job: it ends now, not when its turn comes.
			const stopped: ChatJob = { ...job, status: 'failed', error: STOPPED_TEXT };
			this.#save(userId, stopped);
			this.#emit(live, { type: 'changed', status: stopped.status });
			this.#finish(live);
		}
	}

	/** Removes the agent's whole conversation, stopping what still runs. */
	clear(userId: string, agentId: string): void {
		for (const job of this.list(userId, agentId)) this.#live.get(job.id)?.stop.abort('cleared');
		this.#remove.run(userId, agentId);
	}

	/**
	 * Follows a job of the user: every kept event after `after` at once, then each new one
	 * until the job ends. Answers a function that stops following.
	 */
	follow(userId: string, jobId: string, after: number, follower: Follower): () => void {
		this.#get(userId, jobId);
		const live = this.#live.get(jobId);
		for (const event of live?.events ?? []) if (event.id > after) follower.send(event);
		if (!live || live.ended) {
			follower.end();
			return () => {};
		}
		live.followers.add(follower);
		return () => live.followers.delete(follower);
	}

	/** Stops every job and timer; the database stays as it is. */
	close(): void {
		this.#closed = true;
		for (const live of this.#live.values()) live.stop.abort('closed');
		for (const timer of this.#timers) clearTimeout(timer);
		this.#timers.clear();
	}
}
