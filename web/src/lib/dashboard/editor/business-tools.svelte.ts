// The Business tools card's state: the agent's knowledge sources and calendars as the
// telephony service reports them, and the knowledge selection of the phone working copy.
import type { PhoneSettings } from '$lib/data/phone';
import {
	NOT_LOADED,
	readTelephonyResources,
	RESOURCES_LOAD_FAILED,
	selectedKnowledgeIds,
	toggledKnowledge,
	type CalendarChoice,
	type KnowledgeSource,
	type LoadedRevision
} from './business-tools';

type Request = (target: string, options?: RequestInit) => Promise<Response>;

export class BusinessTools {
	#request: Request;
	#agentId: () => string;
	#value: () => PhoneSettings;
	#loads = 0;
	#destroyed = false;

	sources = $state.raw<KnowledgeSource[]>([]);
	calendars = $state.raw<CalendarChoice[]>([]);
	calendarConnected = $state(false);
	loading = $state(true);
	errorText = $state('');
	/** The working copy's selection revision when the last successful load started. */
	loadedRevision = $state.raw<LoadedRevision>(NOT_LOADED);
	loaded: boolean = $derived(this.loadedRevision !== NOT_LOADED);

	constructor(request: Request, agentId: () => string, value: () => PhoneSettings) {
		this.#request = request;
		this.#agentId = agentId;
		this.#value = value;
	}

	/** The knowledge shown as selected. */
	get selected(): string[] {
		return selectedKnowledgeIds(this.#value(), this.loadedRevision, this.sources);
	}

	/** Loads the resources; a failure keeps what the card had and offers a retry. */
	async load(): Promise<void> {
		const number = ++this.#loads;
		const revision = this.#value().knowledgeSelectionRevision;
		this.loading = true;
		this.errorText = '';
		const current = () => !this.#destroyed && number === this.#loads;
		try {
			const response = await this.#request(`/app/telephony/${encodeURIComponent(this.#agentId())}/resources`);
			const answer = response.ok ? readTelephonyResources(await response.json()) : null;
			if (!current()) return;
			if (!answer) {
				this.errorText = RESOURCES_LOAD_FAILED;
				return;
			}
			this.loadedRevision = revision;
			this.sources = answer.knowledge;
			this.calendars = answer.calendars;
			this.calendarConnected = answer.calendarConnected;
			this.errorText = answer.calendarError ?? '';
		} catch {
			if (current()) this.errorText = RESOURCES_LOAD_FAILED;
		} finally {
			if (current()) this.loading = false;
		}
	}

	/** One knowledge switch: from now on the owner's own list, under a new revision, is shown. */
	toggle(id: string, on: boolean): void {
		const value = this.#value();
		value.knowledgeIds = toggledKnowledge(this.selected, id, on);
		value.knowledgeSelectionRevision = crypto.randomUUID();
	}

	destroy(): void {
		this.#destroyed = true;
	}
}
