// The stand-in's in-app calls, kept in memory: each connect makes a call with a ticket for its
// socket, and the call records what happened on it (socket traffic, reply requests, speech)
// for the developer controls. Per account, developer controls also set the transport, the
// knowledge answer of a simulation check and the recognition script of the next calls.
import { createHash, randomBytes, randomUUID } from 'node:crypto';

export const ticketLifetimeMs = 60_000;
const keptCallsPerAccount = 5;

export type Transport = 'pipeline' | 'telnyx-webrtc';

export interface CallSimulation {
	direction: 'inbound' | 'outbound';
	purpose?: string;
}

export interface CallTurn {
	role: 'user' | 'assistant';
	content: string;
}

/** One step of a recognition script: after so many audio chunks or milliseconds, send or close. */
export interface RecognitionStep {
	afterChunks?: number;
	afterMs?: number;
	/** The JSON object sent to the client. */
	message?: Record<string, unknown>;
	/** Close the socket instead. */
	close?: { code: number; reason: string };
}

/** What plays the recognition side of a live listen socket. */
export interface RecognitionPlayer {
	replace(steps: RecognitionStep[]): void;
}

/** What the stand-in saw on a managed call's signalling socket and audio connection. */
export interface ManagedRecord {
	openedAt: number;
	closedAt: number | null;
	policy: IcePolicy;
	/** Types of the client's messages, in order. */
	received: string[];
	offers: number;
	cancels: number;
	peerState: string;
	/** The caller's audio, as far as it came. */
	uplink: () => { packets: number; level: number; frequency: number };
}

export type IcePolicy = 'all' | 'relay';

/** A managed call's service side, set per account: the ICE policy and the script it plays. */
export interface ManagedSettings {
	policy: IcePolicy;
	/** Played once the audio connects; null: a short demo greeting. */
	script: RecognitionStep[] | null;
}

export interface InAppCall {
	id: string;
	userId: string;
	agentId: string;
	simulation: CallSimulation | null;
	transport: Transport;
	startedAt: number;
	ticketUsed: boolean;
	socket: {
		openedAt: number | null;
		closedAt: number | null;
		chunks: number;
		bytes: number;
		keepAlives: number;
		/** The container the first chunk opens. */
		container: 'webm' | 'mp4' | 'unknown' | null;
	};
	replies: { messages: CallTurn[]; script: string; startedAt: number; endedAt: number | null; aborted: boolean }[];
	speaks: { text: string; at: number; ms: number }[];
	backgrounds: { track: string; at: number }[];
	typing: number[];
	/** Until when the agent is busy answering or speaking (for the demo recognition). */
	replying: number;
	speakingUntil: number;
	listener: RecognitionPlayer | null;
	managed: ManagedRecord | null;
}

interface Ticket {
	callId: string;
	expiresAt: number;
}

function hash(ticket: string): string {
	return createHash('sha256').update(ticket).digest('hex');
}

export class InAppCallStore {
	readonly #calls = new Map<string, InAppCall>();
	readonly #byAccount = new Map<string, string[]>();
	readonly #tickets = new Map<string, Ticket>();
	readonly #transports = new Map<string, Transport>();
	readonly #knowledge = new Map<string, boolean>();
	readonly #recognition = new Map<string, RecognitionStep[]>();
	readonly #managed = new Map<string, ManagedSettings>();

	/** A new call and the ticket of its socket (random, kept only as a hash, single use, 60 s). */
	create(userId: string, agentId: string, simulation: CallSimulation | null, now = Date.now()): { call: InAppCall; ticket: string } {
		const call: InAppCall = {
			id: `call-app-${randomUUID()}`,
			userId,
			agentId,
			simulation,
			transport: this.transport(userId),
			startedAt: now,
			ticketUsed: false,
			socket: { openedAt: null, closedAt: null, chunks: 0, bytes: 0, keepAlives: 0, container: null },
			replies: [],
			speaks: [],
			backgrounds: [],
			typing: [],
			replying: 0,
			speakingUntil: 0,
			listener: null,
			managed: null,
		};
		const ticket = randomBytes(32).toString('base64url');
		this.#sweep(now);
		this.#tickets.set(hash(ticket), { callId: call.id, expiresAt: now + ticketLifetimeMs });
		this.#calls.set(call.id, call);
		const ids = [...(this.#byAccount.get(userId) ?? []), call.id];
		for (const old of ids.splice(0, Math.max(0, ids.length - keptCallsPerAccount))) this.#calls.delete(old);
		this.#byAccount.set(userId, ids);
		return { call, ticket };
	}

	/** The call a ticket opens, once: a reused, unknown or expired ticket opens nothing. */
	takeTicket(ticket: string, now = Date.now()): InAppCall | null {
		const key = hash(ticket);
		const entry = this.#tickets.get(key);
		this.#tickets.delete(key);
		if (!entry || entry.expiresAt <= now) return null;
		const call = this.#calls.get(entry.callId) ?? null;
		if (call) call.ticketUsed = true;
		return call;
	}

	#sweep(now: number): void {
		for (const [key, entry] of this.#tickets) if (entry.expiresAt <= now) this.#tickets.delete(key);
	}

	/** The account's newest call, of one agent when given. */
	latest(userId: string, agentId?: string): InAppCall | null {
		const ids = this.#byAccount.get(userId) ?? [];
		for (let i = ids.length - 1; i >= 0; i--) {
			const call = this.#calls.get(ids[i]);
			if (call && (agentId === undefined || call.agentId === agentId)) return call;
		}
		return null;
	}

	transport(userId: string): Transport {
		return this.#transports.get(userId) ?? 'pipeline';
	}

	setTransport(userId: string, transport: Transport): void {
		this.#transports.set(userId, transport);
	}

	/** The knowledge answer set for an agent, or undefined when the documents decide. */
	knowledge(userId: string, agentId: string): boolean | undefined {
		return this.#knowledge.get(`${userId}\n${agentId}`);
	}

	setKnowledge(userId: string, agentId: string, hasKnowledge: boolean | null): void {
		if (hasKnowledge === null) this.#knowledge.delete(`${userId}\n${agentId}`);
		else this.#knowledge.set(`${userId}\n${agentId}`, hasKnowledge);
	}

	/** The recognition script of the account's calls; undefined: the demo conversation. */
	recognition(userId: string): RecognitionStep[] | undefined {
		return this.#recognition.get(userId);
	}

	managed(userId: string): ManagedSettings {
		return this.#managed.get(userId) ?? { policy: 'all', script: null };
	}

	setManaged(userId: string, settings: ManagedSettings): void {
		this.#managed.set(userId, settings);
	}

	setRecognition(userId: string, steps: RecognitionStep[] | null): void {
		if (steps === null) this.#recognition.delete(userId);
		else this.#recognition.set(userId, steps);
	}
}
