// The state of one agent's porting order: the form and its write-only passcodes, the
// documents, the portability check, and the order load every change ends with.
import type { PortingForm } from '$lib/data/phone';
import { backendOrigin, resolveBackendUrl } from '$lib/platform/api';
import { failureText, refusalMessage } from '../failure';
import {
	emptyPortingForm,
	formSnapshot,
	loadedForm,
	portingSaveBody,
	type PortabilityResult,
	type PortingDocument,
	type PortingOrder,
	type PortingProvider
} from './porting';
import { readStepReply, telephonyPath } from './phone-request';

export const MAX_DOCUMENT_BYTES = 10 * 1024 * 1024;

export const portingTexts = {
	checkFailed: 'Carrier check could not finish.',
	checkUnavailable: 'Carrier check is unavailable.',
	saveFailed: 'Porting draft could not be saved.',
	saved: 'Draft saved.',
	saveFirst: 'Save the porting draft before uploading documents.',
	tooLarge: 'Choose a document smaller than 10 MB.',
	uploadFailed: 'Document upload failed.',
	linkExpired: 'Document link expired. Refresh the draft before downloading.',
	downloadFailed: 'Document could not be downloaded.',
	removeRefused: 'Document could not be removed. Refresh the draft and try again.',
	removeFailed: 'Document could not be removed.'
} as const;

export interface PortingHost {
	request(target: string, options?: RequestInit): Promise<Response>;
	saveBytesToFile(fileName: string, bytes: Uint8Array, mimeType?: string): Promise<boolean>;
	agentId(): string;
	/** A new document id. */
	newId?(): string;
}

function originOf(address: string): string | null {
	try {
		return new URL(address).origin;
	} catch {
		return null;
	}
}

/** Whether a link leaves the backend's origin (then no cookies go with it). */
export function isForeignLink(url: string): boolean {
	return originOf(resolveBackendUrl(url)) !== originOf(backendOrigin);
}

export class PortingDetailsState {
	#host: PortingHost;
	#loads = 0;
	#destroyed = false;

	form = $state<PortingForm>(emptyPortingForm());
	associatedText = $state('');
	orderId = $state<string | null>(null);
	version = $state(0);
	status = $state('draft');
	pin = $state('');
	pac = $state('');
	secretsSaved = $state(false);
	provider = $state.raw<PortingProvider | null>(null);
	documents = $state.raw<PortingDocument[]>([]);
	busy = $state(false);
	portabilityText = $state('');
	errorText = $state('');
	statusText = $state('');
	/** The form as last loaded or saved, to tell unsaved edits from none. */
	#baseline = formSnapshot(emptyPortingForm(), '');

	constructor(host: PortingHost) {
		this.#host = host;
	}

	#path(resource: string): string {
		return telephonyPath(this.#host.agentId(), resource);
	}

	/** Loads the order; a failed load changes nothing and shows nothing. Only the newest load applies. */
	async load(): Promise<void> {
		const ticket = ++this.#loads;
		let order: PortingOrder;
		try {
			const response = await this.#host.request(this.#path('porting'));
			if (!response.ok) return;
			order = (await response.json()) as PortingOrder;
		} catch {
			return;
		}
		if (this.#destroyed || ticket !== this.#loads || !order || typeof order !== 'object') return;
		const next = loadedForm(
			{ form: $state.snapshot(this.form) as PortingForm, associatedText: this.associatedText, baseline: this.#baseline },
			order.form
		);
		this.form = next.form;
		this.associatedText = next.associatedText;
		this.#baseline = next.baseline;
		this.documents = Array.isArray(order.documents) ? order.documents : [];
		this.orderId = order.id;
		this.version = order.version;
		this.status = order.status;
		this.secretsSaved = order.secretsSaved === true;
		this.provider = order.provider ?? null;
	}

	async checkPortability(): Promise<void> {
		this.busy = true;
		this.errorText = '';
		try {
			const response = await this.#host.request(this.#path('portability'), { method: 'POST' });
			const result = await readStepReply<PortabilityResult>(response, portingTexts.checkFailed);
			if (this.#destroyed) return;
			this.portabilityText = result.eligible
				? `Portability confirmed · ${result.country} / ${result.lineType}`
				: `Carrier review needed. ${result.reason || 'Check the number’s country, type and portability.'}`;
		} catch (error) {
			this.errorText = failureText(error, portingTexts.checkUnavailable);
		} finally {
			this.busy = false;
		}
	}

	async save(event?: Event): Promise<void> {
		event?.preventDefault();
		this.errorText = '';
		this.statusText = '';
		this.busy = true;
		try {
			const form = $state.snapshot(this.form) as PortingForm;
			const sent = formSnapshot(form, this.associatedText);
			const body = portingSaveBody({ id: this.orderId, version: this.version, form, associatedText: this.associatedText, pin: this.pin, pac: this.pac });
			const response = await this.#host.request(this.#path('porting'), {
				method: 'PUT',
				headers: { 'Content-Type': 'application/json' },
				body: JSON.stringify(body)
			});
			const saved = await readStepReply<{ id: string; version: number }>(response, portingTexts.saveFailed);
			this.orderId = saved.id;
			this.version = saved.version;
			this.pin = '';
			this.pac = '';
			// What was sent is stored now; edits made while the save ran still count as edits.
			this.#baseline = sent;
			await this.load();
			this.statusText = portingTexts.saved;
		} catch (error) {
			this.errorText = failureText(error, portingTexts.saveFailed);
		} finally {
			this.busy = false;
		}
	}

	/** The first chosen file; the input is emptied so the same file can be chosen again. */
	async upload(input: HTMLInputElement): Promise<void> {
		const file = input.files?.[0];
		input.value = '';
		if (!file) return;
		if (this.orderId === null) {
			this.errorText = portingTexts.saveFirst;
			return;
		}
		const orderId = this.orderId;
		this.busy = true;
		this.errorText = '';
		try {
			if (file.size > MAX_DOCUMENT_BYTES) throw new Error(portingTexts.tooLarge);
			const id = this.#host.newId?.() ?? crypto.randomUUID();
			const response = await this.#host.request(
				this.#path(`documents/${encodeURIComponent(id)}?orderId=${encodeURIComponent(orderId)}`),
				{
					method: 'PUT',
					headers: { 'Content-Type': file.type || 'application/octet-stream', 'x-file-name': encodeURIComponent(file.name) },
					body: file
				}
			);
			if (!response.ok) throw new Error(await refusalMessage(response, portingTexts.uploadFailed));
			await this.load();
		} catch (error) {
			this.errorText = failureText(error, portingTexts.uploadFailed);
		} finally {
			this.busy = false;
		}
	}

	/** Saves a document from its link; runs beside the other steps. */
	async download(document: PortingDocument): Promise<void> {
		this.errorText = '';
		try {
			const response = await this.#host.request(document.url, isForeignLink(document.url) ? { credentials: 'omit' } : {});
			if (!response.ok) throw new Error(portingTexts.linkExpired);
			const bytes = new Uint8Array(await response.arrayBuffer());
			await this.#host.saveBytesToFile(document.name, bytes, response.headers.get('Content-Type') || 'application/octet-stream');
		} catch (error) {
			this.errorText = failureText(error, portingTexts.downloadFailed);
		}
	}

	async remove(document: PortingDocument): Promise<void> {
		this.errorText = '';
		this.busy = true;
		try {
			const response = await this.#host.request(this.#path(`documents/${encodeURIComponent(document.id)}`), { method: 'DELETE' });
			if (!response.ok) throw new Error(portingTexts.removeRefused);
			await this.load();
		} catch (error) {
			this.errorText = failureText(error, portingTexts.removeFailed);
		} finally {
			this.busy = false;
		}
	}

	destroy(): void {
		this.#destroyed = true;
		this.#loads += 1;
	}
}
