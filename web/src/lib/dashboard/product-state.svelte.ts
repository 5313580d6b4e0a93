// The editable values of the `product` document, owned by the product panel and saved
// 400 ms after each change.
import type { DashboardRepository } from '$lib/data/repository';
import { backendOrigin } from '$lib/platform/api';
import type { DashboardPlatform } from '$lib/platform/dashboard-platform';
import {
	defaultPreferences,
	validateProductDocument,
	type Preferences,
	type ProductDocument,
	type ProductPermission
} from '$lib/data/product';
import { failureText } from './failure';
import { calendarAuthorizationUrl, clearCalls, exportWorkspace, importWorkspace, type DataControlDeps } from './settings/data-controls';

export const PRODUCT_SAVE_DELAY = 400;
export const PRODUCT_SAVE_FALLBACK = 'Changes could not be saved.';

export const CALENDAR_POLL_INTERVAL = 2000;

export const calendarTexts = {
	loadRefused: 'Calendar connection could not be loaded.',
	loadFailed: 'Calendar is unavailable.',
	startRefused: 'Calendar authorization could not start. Please try again.',
	startFailed: 'Calendar authorization failed.'
} as const;

export type ConnectionState = 'Connected' | 'Disconnected';
export type Connections = Record<'Phone' | 'Browser' | 'iMessage' | 'WhatsApp' | 'Gmail' | 'Calendar', ConnectionState>;

/** What the calendar connector reports: `GET /app/connectors/calendar`. */
export interface CalendarConnection {
	connected: boolean;
	email: string | null;
	configured: boolean;
}

export type ProductPlatform = Pick<DashboardPlatform, 'request' | 'openExternal' | 'saveBytesToFile' | 'variant'>;

export interface ProductStateOptions {
	repository: Pick<DashboardRepository, 'read' | 'write' | 'onFlush'> & Partial<Pick<DashboardRepository, 'flush' | 'snapshot'>>;
	/** Whether the page parameter `calendar` was present when the panel was made. */
	calendarRequested?: boolean;
	/** The backend and shell calls of the calendar connector and the data controls. */
	platform?: ProductPlatform;
	/** Starts the interface again (after an import). */
	reload?: () => void;
}

const missingPlatform = (): never => {
	throw new Error('The product panel was made without its platform.');
};

function connectionOf(stored: Record<string, string> | undefined, name: string): ConnectionState {
	return stored?.[name] === 'Connected' ? 'Connected' : 'Disconnected';
}

export class ProductState {
	connections = $state<Connections>({
		Phone: 'Disconnected',
		Browser: 'Disconnected',
		iMessage: 'Disconnected',
		WhatsApp: 'Disconnected',
		Gmail: 'Disconnected',
		Calendar: 'Disconnected'
	});
	preferences = $state<Preferences>(structuredClone(defaultPreferences) as Preferences);
	connectorPermissions = $state<Record<string, ProductPermission>>({});
	readonly permission: ProductPermission;
	readonly incoming: NonNullable<ProductDocument['incoming']>;
	notifications = $state(true);
	memories = $state(true);
	preview = $state('');
	statusText = $state('');
	savedJson = $state('');
	calendar = $state<CalendarConnection>({ connected: false, email: null, configured: true });
	calendarLoading = $state(true);
	calendarConnecting = $state(false);
	calendarError = $state('');

	/** True while the state holds edits the server has not accepted. */
	unsaved: boolean = $derived(JSON.stringify(this.productDocumentFromState()) !== this.savedJson);

	#repository: ProductStateOptions['repository'];
	#platform: ProductPlatform;
	#reload: () => void;
	#saveTimer: ReturnType<typeof setTimeout> | undefined;
	#calendarRequests = 0;

	/** Reads the stored document; an unreadable one throws the store's error. */
	constructor({ repository, calendarRequested = false, platform, reload }: ProductStateOptions) {
		this.#repository = repository;
		this.#platform = platform ?? {
			variant: 'native',
			request: missingPlatform,
			openExternal: missingPlatform,
			saveBytesToFile: missingPlatform
		};
		this.#reload = reload ?? (() => window.location.reload());
		const stored = repository.read('product', (value) => validateProductDocument(value));
		const connections = stored?.connections as Record<string, string> | undefined;
		this.connections = {
			Phone: 'Disconnected',
			Browser: connectionOf(connections, 'Browser'),
			iMessage: 'Disconnected',
			WhatsApp: 'Disconnected',
			Gmail: 'Disconnected',
			Calendar: connectionOf(connections, 'Calendar')
		};
		this.preferences = structuredClone(stored?.preferences ?? defaultPreferences) as Preferences;
		this.connectorPermissions = { ...(stored?.connectorPermissions ?? {}) };
		this.permission = stored?.permission ?? 'Ask each time';
		this.incoming = stored?.incoming ?? 'Answer missed calls';
		this.notifications = stored?.notifications ?? true;
		this.memories = stored?.memories ?? true;
		this.preview = calendarRequested ? 'Calendar' : '';
		this.savedJson = JSON.stringify(this.productDocumentFromState());
	}

	/** The document written, keys in their fixed order; stored calls and tasks are dropped. */
	productDocumentFromState(): ProductDocument {
		return {
			version: 2,
			calls: [],
			tasks: [],
			connections: { ...this.connections },
			permission: this.permission,
			incoming: this.incoming,
			notifications: this.notifications,
			memories: this.memories,
			connectorPermissions: { ...this.connectorPermissions },
			preferences: $state.snapshot(this.preferences) as Preferences
		};
	}

	/** True when saved or when there was nothing to save. */
	async saveProductDocument(json: string = JSON.stringify(this.productDocumentFromState())): Promise<boolean> {
		if (json === this.savedJson) return true;
		try {
			await this.#repository.write('product', JSON.parse(json));
			this.savedJson = json;
			this.statusText = '';
			return true;
		} catch (error) {
			this.statusText = failureText(error, PRODUCT_SAVE_FALLBACK);
			return false;
		}
	}

	/** Starts the autosave and the flush hook; the clean-up saves unsaved edits at once. */
	start(): () => void {
		const removeHook = this.#repository.onFlush(async () => {
			this.#cancelSave();
			if (!(await this.saveProductDocument())) throw new Error(this.statusText);
		});
		const stopEffects = $effect.root(() => {
			$effect(() => {
				const json = JSON.stringify(this.productDocumentFromState());
				this.#cancelSave();
				if (json === this.savedJson) return;
				this.#saveTimer = setTimeout(() => {
					this.#saveTimer = undefined;
					void this.saveProductDocument(json);
				}, PRODUCT_SAVE_DELAY);
			});
		});
		return () => {
			stopEffects();
			removeHook();
			this.#cancelSave();
			if (this.unsaved) void this.saveProductDocument();
		};
	}

	/** Loads the calendar connection; only the latest of overlapping loads is kept. */
	async loadCalendarConnection(): Promise<void> {
		const request = ++this.#calendarRequests;
		try {
			const response = await this.#platform.request('/app/connectors/calendar');
			if (!response.ok) throw new Error(calendarTexts.loadRefused);
			const connection = (await response.json()) as CalendarConnection;
			if (request !== this.#calendarRequests) return;
			this.calendar = connection;
			this.calendarError = '';
		} catch (error) {
			if (request === this.#calendarRequests) this.calendarError = failureText(error, calendarTexts.loadFailed);
		} finally {
			if (request === this.#calendarRequests) this.calendarLoading = false;
		}
	}

	/** Loads the calendar connection now and every 2 s while the Calendar preview is open; answers the stop. */
	startCalendar(): () => void {
		void this.loadCalendarConnection();
		const timer = setInterval(() => {
			if (this.preview === 'Calendar') void this.loadCalendarConnection();
		}, CALENDAR_POLL_INTERVAL);
		return () => clearInterval(timer);
	}

	/** Saves pending edits, starts the authorization and opens its address in the system browser. */
	async connectCalendar(): Promise<void> {
		this.calendarConnecting = true;
		this.calendarError = '';
		try {
			if (!(await this.saveProductDocument())) throw new Error(this.statusText);
			const response = await this.#platform.request('/app/connectors/calendar', {
				method: 'POST',
				headers: { 'Content-Type': 'application/json' },
				body: JSON.stringify({ native: this.#platform.variant === 'native' })
			});
			if (!response.ok) throw new Error(calendarTexts.startRefused);
			const answer = (await response.json().catch(() => null)) as { url?: unknown } | null;
			const url = calendarAuthorizationUrl(answer?.url, backendOrigin);
			if (url === null) throw new Error(calendarTexts.startRefused);
			await this.#platform.openExternal(url);
		} catch (error) {
			this.calendarError = failureText(error, calendarTexts.startFailed);
		} finally {
			this.calendarConnecting = false;
		}
	}

	#dataControlDeps(): DataControlDeps {
		const repository = this.#repository;
		return {
			repository: {
				flush: () => (repository.flush ?? missingPlatform)(),
				snapshot: () => (repository.snapshot ?? missingPlatform)()
			},
			request: this.#platform.request,
			saveBytesToFile: this.#platform.saveBytesToFile,
			reload: this.#reload
		};
	}

	async exportWorkspace(): Promise<void> {
		this.#showStatus(await exportWorkspace(this.#dataControlDeps()));
	}

	async importWorkspace(file: File): Promise<void> {
		this.#showStatus(await importWorkspace(file, this.#dataControlDeps()));
	}

	async clearCalls(): Promise<void> {
		this.#showStatus(await clearCalls(this.#dataControlDeps()));
	}

	#showStatus(text: string | null): void {
		if (text !== null) this.statusText = text;
	}

	#cancelSave(): void {
		if (this.#saveTimer !== undefined) clearTimeout(this.#saveTimer);
		this.#saveTimer = undefined;
	}
}
