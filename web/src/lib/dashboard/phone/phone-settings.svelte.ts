// The state of one agent's phone panel: the working copy the controls edit, the saved copy
// that decides which sub-forms show, the connection as the telephony service reports it, the
// save, the assignment of earlier settings and the rebase onto outside changes.
import { tick } from 'svelte';
import { defaultPhoneSettings, isValidPhoneSettings, type PhoneSettings } from '$lib/data/phone';
import type { Agent } from '$lib/data/workspace';
import { failureText, refusalMessage } from '../failure';
import { toStoredNumber } from './phone-input';
import { phoneSubForms, readTelephonyStatus, type CallerIdStatus, type PhoneConnection, type TelephonyMigration } from './types';

export const SAVE_INVALID =
	'Use international phone numbers starting with + and a valid timezone. Business and handoff numbers must be different.';
export const SAVE_FAILED = 'Phone settings could not be saved.';
export const SAVED = 'Phone settings saved.';
export const ASSIGN_FAILED = 'Settings could not be assigned.';

type Request = (target: string, options?: RequestInit) => Promise<Response>;
export type AssignAction = 'keep-current' | 'assign-legacy';

export interface PhoneSettingsHost {
	request: Request;
	/** The agent as the editor holds it now. */
	agent(): Agent;
	/** Receives the record to put on the agent (undefined: the agent has none). */
	onchange(phone: PhoneSettings | undefined): void;
	/** Writes the workspace document now; rejects with the write's own failure. */
	flushWorkspace(): Promise<void>;
	/** Reloads the documents after an assignment, so the agent carries the new record. */
	onmigrated(): Promise<void>;
	/** The business tools card reloads (the stored record changed from outside). */
	refreshTools?(): void;
	/** Lets the interface apply a change: one update cycle. */
	settle?(): Promise<void>;
}

/** A deep copy of the defaults with the record laid over them. */
function overlay(record: PhoneSettings | null | undefined): PhoneSettings {
	return structuredClone({ ...defaultPhoneSettings, ...(record ?? {}) }) as PhoneSettings;
}

function plain(record: PhoneSettings | undefined): PhoneSettings | null {
	return record ? (structuredClone($state.snapshot(record)) as PhoneSettings) : null;
}

export class PhoneSettingsState {
	#host: PhoneSettingsHost;
	#statusLoads = 0;
	#destroyed = false;

	working = $state<PhoneSettings>(overlay(null));
	saved = $state.raw<PhoneSettings | null>(null);
	connection = $state.raw<PhoneConnection | null>(null);
	numberLocked = $state(false);
	migration = $state.raw<TelephonyMigration | null>(null);
	verifiedNumber = $state('');
	errorText = $state('');
	statusText = $state('');
	saving = $state(false);
	/** The JSON text of the agent's record the panel last took in. */
	lastSeenPhone: string;

	subForms = $derived(phoneSubForms(this.saved, this.connection, this.verifiedNumber));

	constructor(host: PhoneSettingsHost) {
		this.#host = host;
		const record = plain(host.agent().phone);
		this.working = overlay(record);
		this.saved = record;
		this.lastSeenPhone = JSON.stringify(record);
	}

	/** The button of the prompt for earlier settings, while the service asks for an assignment. */
	get assignmentAction(): AssignAction | null {
		if (this.migration?.status !== 'assignment-required') return null;
		return this.#host.agent().phone ? 'keep-current' : 'assign-legacy';
	}

	get #agentPath(): string {
		return encodeURIComponent(this.#host.agent().id);
	}

	#settle(): Promise<void> {
		return this.#host.settle ? this.#host.settle() : tick();
	}

	/** The connection, lock and migration as the service reports them; failures change nothing. */
	async loadTelephonyStatus(): Promise<void> {
		const number = ++this.#statusLoads;
		try {
			const response = await this.#host.request(`/app/telephony?agentId=${this.#agentPath}`);
			if (!response.ok) return;
			const status = readTelephonyStatus(await response.json());
			if (!status || this.#destroyed || number !== this.#statusLoads) return;
			this.connection = status.connection;
			this.numberLocked = status.numberLocked;
			this.migration = status.migration;
		} catch {
			// Offline or not JSON: keep what the panel shows.
		}
	}

	/** The submit of either form: validates, hands the record to the editor and saves the workspace. */
	async save(event?: Event): Promise<void> {
		event?.preventDefault();
		if (this.saving) return;
		this.errorText = '';
		this.statusText = '';
		this.saving = true;
		const working = $state.snapshot(this.working) as PhoneSettings;
		const candidate: PhoneSettings = {
			...working,
			businessNumber: toStoredNumber(working.businessNumber, working.country),
			handoffNumber: toStoredNumber(working.handoffNumber, working.country)
		};
		let handed = false;
		try {
			if (!isValidPhoneSettings(candidate)) throw new Error(SAVE_INVALID);
			this.#host.onchange(structuredClone(candidate));
			handed = true;
			await this.#settle();
			await this.#host.flushWorkspace();
			this.working = structuredClone(candidate);
			this.saved = structuredClone(candidate);
			this.statusText = SAVED;
		} catch (error) {
			// The record the server does not hold goes back off the agent, so neither the
			// rebase nor the autosave takes it up; the working copy keeps what was typed.
			if (handed) this.#host.onchange(this.saved ? structuredClone(this.saved) : undefined);
			this.errorText = failureText(error, SAVE_FAILED);
		} finally {
			this.saving = false;
		}
	}

	/** Keeps the agent's record or gives it the account's earlier settings, then reloads. */
	async assign(action: AssignAction): Promise<void> {
		if (this.saving) return;
		this.errorText = '';
		this.saving = true;
		try {
			// The server changes the workspace: it must hold the latest edits first.
			await this.#host.flushWorkspace();
			let response: Response;
			try {
				response = await this.#host.request('/app/telephony', {
					method: 'POST',
					headers: { 'Content-Type': 'application/json' },
					body: JSON.stringify({ action, agentId: this.#host.agent().id })
				});
			} catch {
				throw new Error(ASSIGN_FAILED);
			}
			if (!response.ok) throw new Error(await refusalMessage(response, ASSIGN_FAILED));
			try {
				await response.json();
			} catch {
				throw new Error(ASSIGN_FAILED);
			}
			await this.#host.onmigrated();
			await this.#settle();
			const record = plain(this.#host.agent().phone);
			this.working = overlay(record);
			this.saved = record;
			await this.loadTelephonyStatus();
		} catch (error) {
			this.errorText = failureText(error, ASSIGN_FAILED);
		} finally {
			this.saving = false;
		}
	}

	/**
	 * Takes in an outside change of the agent's record (an approved proposal, an assignment,
	 * the panel's own save): the new record, with the user's unsaved edits kept on top.
	 */
	absorb(phoneJson: string): void {
		if (this.saving || phoneJson === this.lastSeenPhone) return;
		this.lastSeenPhone = phoneJson;
		const record = JSON.parse(phoneJson) as PhoneSettings | null;
		const baseline = overlay(this.saved) as unknown as Record<string, unknown>;
		const working = $state.snapshot(this.working) as unknown as Record<string, unknown>;
		const edits: Record<string, unknown> = {};
		for (const key of new Set([...Object.keys(working), ...Object.keys(baseline)])) {
			if (key === 'version' || !Object.hasOwn(working, key)) continue;
			if (JSON.stringify(working[key]) !== JSON.stringify(baseline[key])) edits[key] = working[key];
		}
		this.saved = record ? structuredClone(record) : null;
		this.working = { ...overlay(record), ...structuredClone(edits) } as PhoneSettings;
		this.#host.refreshTools?.();
	}

	/** A caller-ID report of BusinessCallerId; reports for another number are ignored. */
	reportCallerId(number: string, status: CallerIdStatus): void {
		if (number !== this.saved?.businessNumber) return;
		this.verifiedNumber = status === 'verified' ? number : '';
	}

	destroy(): void {
		this.#destroyed = true;
	}
}
