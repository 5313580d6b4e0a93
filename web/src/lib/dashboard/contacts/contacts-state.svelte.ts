// The Contacts page's state: the list read once from the `contacts` document, the search,
// and the dialog that adds, edits and deletes one contact by writing the whole list.
import { validateContacts, type Contact, type ContactRule, type Weekday } from '$lib/data/records';
import type { DashboardRepository } from '$lib/data/repository';
import {
	CONTACT_TEXT,
	contactCount,
	groupContacts,
	listWithoutContact,
	savedContactList,
	toggleDay,
	visibleContacts,
	withAllDay,
	workingRule,
	type Compare,
	type ListChange
} from './contact-list';

export interface ContactsStateOptions {
	repository: Pick<DashboardRepository, 'read' | 'write'>;
	agentNames: () => readonly string[];
	timezone?: () => string;
	compare?: Compare;
	newId?: () => string;
}

const byLocale: Compare = new Intl.Collator().compare;

export class ContactsState {
	readonly #options: ContactsStateOptions;
	readonly #compare: Compare = byLocale;
	readonly #agentNames: () => readonly string[] = () => [];

	contacts = $state.raw<Contact[]>([]);
	loaded = $state(false);
	search = $state('');
	notice = $state('');
	busy = $state(false);

	dialogOpen = $state(false);
	editedId = $state<string | null>(null);
	name = $state('');
	phone = $state('');
	rule = $state<ContactRule>(workingRule(null, [], 'UTC'));
	error = $state('');

	constructor(options: ContactsStateOptions) {
		this.#options = options;
		this.#compare = options.compare ?? byLocale;
		this.#agentNames = options.agentNames;
	}

	shown = $derived(visibleContacts(this.contacts, this.search, this.#compare));
	groups = $derived(groupContacts(this.shown));
	countText = $derived(contactCount(this.shown.length));
	/** Without an agent there is no one to answer, and a rule needs someone. */
	canSave = $derived(this.#agentNames().length > 0);

	/** Reads the stored list; an unreadable one keeps the page from changing it. */
	load(): void {
		try {
			this.contacts = this.#options.repository.read('contacts', validateContacts) ?? [];
			this.loaded = true;
		} catch {
			this.notice = CONTACT_TEXT.unreadable;
		}
	}

	/** Fills the dialog for the contact, or for a new one; answers whether it opened. */
	open(contact: Contact | null = null): boolean {
		if (this.busy || !this.loaded) return false;
		this.editedId = contact?.id ?? null;
		this.name = contact?.name ?? '';
		this.phone = contact?.phone ?? '';
		this.rule = workingRule(contact, this.#agentNames(), this.#timezone());
		this.error = '';
		this.dialogOpen = true;
		return true;
	}

	close(): void {
		this.dialogOpen = false;
	}

	toggleDay(day: Weekday): void {
		this.rule.days = toggleDay(this.rule.days, day);
	}

	setAllDay(allDay: boolean): void {
		this.rule = withAllDay($state.snapshot(this.rule) as ContactRule, allDay);
	}

	async save(): Promise<boolean> {
		if (this.busy) return false;
		this.error = '';
		const form = { name: this.name, phone: this.phone, rule: $state.snapshot(this.rule) as ContactRule };
		const saved = await this.#write(savedContactList(this.contacts, this.editedId, form, this.#options.newId ?? (() => crypto.randomUUID())));
		if (saved) {
			this.search = '';
			this.notice = '';
			this.dialogOpen = false;
		}
		return saved;
	}

	async remove(): Promise<boolean> {
		if (this.busy || this.editedId === null) return false;
		this.error = '';
		const removed = await this.#write(listWithoutContact(this.contacts, this.editedId));
		if (removed) {
			this.notice = '';
			this.dialogOpen = false;
		}
		return removed;
	}

	showNotice(text: string): void {
		if (text !== '') this.notice = text;
	}

	async #write(change: ListChange): Promise<boolean> {
		if ('error' in change) {
			this.error = change.error;
			return false;
		}
		this.busy = true;
		try {
			await this.#options.repository.write('contacts', change.list);
			this.contacts = change.list;
			return true;
		} catch {
			this.error = CONTACT_TEXT.writeFailed;
			return false;
		} finally {
			this.busy = false;
		}
	}

	#timezone(): string {
		return this.#options.timezone?.() ?? (Intl.DateTimeFormat().resolvedOptions().timeZone || 'UTC');
	}
}
