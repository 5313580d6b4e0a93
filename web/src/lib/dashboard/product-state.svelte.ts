// The editable values of the `product` document, owned by the product panel and saved
// 400 ms after each change.
import type { DashboardRepository } from '$lib/data/repository';
import {
	defaultPreferences,
	validateProductDocument,
	type Preferences,
	type ProductDocument,
	type ProductPermission
} from '$lib/data/product';
import { failureText } from './failure';

export const PRODUCT_SAVE_DELAY = 400;
export const PRODUCT_SAVE_FALLBACK = 'Changes could not be saved.';

export type ConnectionState = 'Connected' | 'Disconnected';
export type Connections = Record<'Phone' | 'Browser' | 'iMessage' | 'WhatsApp' | 'Gmail' | 'Calendar', ConnectionState>;

/** What the calendar connector reports (filled in by the calendar connector's own code). */
export interface CalendarConnection {
	connected: boolean;
	email: string | null;
	configured: boolean;
}

export interface ProductStateOptions {
	repository: Pick<DashboardRepository, 'read' | 'write' | 'onFlush'>;
	/** Whether the page parameter `calendar` was present when the panel was made. */
	calendarRequested?: boolean;
}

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
	#saveTimer: ReturnType<typeof setTimeout> | undefined;

	/** Reads the stored document; an unreadable one throws the store's error. */
	constructor({ repository, calendarRequested = false }: ProductStateOptions) {
		this.#repository = repository;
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

	#cancelSave(): void {
		if (this.#saveTimer !== undefined) clearTimeout(this.#saveTimer);
		this.#saveTimer = undefined;
	}
}
