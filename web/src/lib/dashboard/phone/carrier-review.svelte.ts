// The state of the carrier review of a port: the choices of its forms, one busy flag for
// every request, and the requests themselves (actions to the carrier and two downloads).
import { failureText, refusalMessage } from '../failure';
import { isPending, type PortingAction, type PortingProvider, type PortingSource } from './porting';
import { readStepReply, telephonyPath } from './phone-request';

export const carrierTexts = {
	actionFailed: 'Carrier progress could not be confirmed.',
	updated: 'Carrier progress updated.',
	authorizationUnavailable: 'Authorization template is unavailable.',
	packageUnavailable: 'Review package is unavailable.'
} as const;

export interface CarrierReviewHost {
	request(target: string, options?: RequestInit): Promise<Response>;
	saveBytesToFile(fileName: string, bytes: Uint8Array, mimeType?: string): Promise<boolean>;
	agentId(): string;
	/** The order as last loaded. */
	order(): { id: string; version: number; provider: PortingProvider };
	/** The order load of the porting details. */
	refresh(): Promise<void>;
}

export class CarrierReviewState {
	#host: CarrierReviewHost;

	busy = $state(false);
	errorText = $state('');
	statusText = $state('');
	attested = $state(false);
	documentId = $state('');
	purpose = $state('loa');
	requirementId = $state('');
	source = $state<PortingSource>('text');
	value = $state('');

	constructor(host: CarrierReviewHost) {
		this.#host = host;
	}

	get pending(): boolean {
		return isPending(this.#host.order().provider);
	}

	#path(resource: string): string {
		return telephonyPath(this.#host.agentId(), `porting/${resource}`);
	}

	/** Sends one action; whatever the answer, the value and the tick go and the order reloads. */
	async act(fields: PortingAction): Promise<void> {
		this.busy = true;
		this.errorText = '';
		this.statusText = '';
		const { id, version } = this.#host.order();
		try {
			const response = await this.#host.request(this.#path('actions'), {
				method: 'POST',
				headers: { 'Content-Type': 'application/json' },
				body: JSON.stringify({ id, version, ...fields })
			});
			await readStepReply(response, carrierTexts.actionFailed);
			this.statusText = carrierTexts.updated;
		} catch (error) {
			this.errorText = failureText(error, carrierTexts.actionFailed);
		}
		this.value = '';
		this.attested = false;
		try {
			await this.#host.refresh();
		} finally {
			this.busy = false;
		}
	}

	sendRequirement(requirementId: string): Promise<void> {
		return this.act({
			action: 'fulfill',
			requirementId,
			source: this.source,
			// A saved passcode is the carrier's value; nothing typed goes with it.
			value: this.source === 'text' ? this.value : ''
		});
	}

	sendDocument(documentId: string, purpose: string): Promise<void> {
		return this.act({ action: 'send-document', documentId, purpose });
	}

	submit(): Promise<void> {
		return this.act({ action: 'submit', attested: true });
	}

	/** Downloads the letter of authorization or the review package; a cancelled dialog is no error. */
	async download(kind: 'loa' | 'package'): Promise<void> {
		const file =
			kind === 'loa'
				? { name: 'carrier-letter-of-authorization.pdf', type: 'application/pdf', fallback: carrierTexts.authorizationUnavailable }
				: { name: 'private-porting-review.zip', type: 'application/zip', fallback: carrierTexts.packageUnavailable };
		this.busy = true;
		this.errorText = '';
		try {
			const response = await this.#host.request(this.#path(`${kind}?orderId=${encodeURIComponent(this.#host.order().id)}`));
			if (!response.ok) throw new Error(await refusalMessage(response, file.fallback));
			await this.#host.saveBytesToFile(file.name, new Uint8Array(await response.arrayBuffer()), file.type);
		} catch (error) {
			this.errorText = failureText(error, file.fallback);
		} finally {
			this.busy = false;
		}
	}
}
