// The porting order as the interface holds it, and the pure rules of its forms: the save
// body, the associated numbers, status texts, and what an order load takes.
import { defaultPortingForm, type PortingForm } from '$lib/data/phone';

export interface PortingDocument {
	id: string;
	name: string;
	/** A download link of limited lifetime: absolute, or a path on the backend. */
	url: string;
}

export interface PortingRequirement {
	id: string;
	name: string;
	description: string;
	acceptableValues: string[];
	fieldType: 'document' | 'textual';
	status: string;
	hasValue: boolean;
}

export interface PortingCarrierAction {
	id: string;
	type: string;
	status: string;
	url?: string;
}

export interface PortingProvider {
	sync: 'busy' | 'creating' | 'uncertain' | 'ready';
	notice?: string;
	status?: string;
	scheduledAt?: string;
	supportReference?: string;
	prepared: boolean;
	requirements: PortingRequirement[];
	actions: PortingCarrierAction[];
}

export interface PortingOrder {
	id: string;
	version: number;
	status: string;
	form: PortingForm;
	documents: PortingDocument[];
	secretsSaved: boolean;
	provider?: PortingProvider | null;
}

export interface PortabilityResult {
	eligible: boolean;
	country: string;
	lineType: string;
	reason?: string;
}

export type PortingSource = 'text' | 'pin' | 'pac';

/** One request to the carrier, by action, with its own fields. */
export type PortingAction =
	| { action: 'prepare' | 'refresh' | 'cancel' }
	| { action: 'fulfill'; requirementId: string; source: PortingSource; value: string }
	| { action: 'send-document'; documentId: string; purpose: string }
	| { action: 'submit'; attested: true };

export type PortingActionRequest = { id: string; version: number } & PortingAction;

/** The carrier still owes an answer: the interface waits rather than resend. */
export function isPending(provider: Pick<PortingProvider, 'sync'>): boolean {
	return provider.sync === 'busy' || provider.sync === 'creating' || provider.sync === 'uncertain';
}

/** A status as shown: every "-" a space. */
export function spaced(status: string): string {
	return status.replaceAll('-', ' ');
}

/** The numbers of the associated numbers text: split at runs of blanks, line breaks or commas. */
export function splitAssociatedNumbers(text: string): string[] {
	return text.split(/[\s,]+/).filter((piece) => piece !== '');
}

export function emptyPortingForm(): PortingForm {
	return structuredClone(defaultPortingForm) as PortingForm;
}

export interface PortingSaveBody {
	id: string | null;
	version: number;
	form: PortingForm;
	secrets?: { pin: string; pac: string };
}

/** The body of "Save draft": the passcodes only when one of them is filled, then both. */
export function portingSaveBody(fields: {
	id: string | null;
	version: number;
	form: PortingForm;
	associatedText: string;
	pin: string;
	pac: string;
}): PortingSaveBody {
	const form = { ...structuredClone(fields.form), associatedNumbers: splitAssociatedNumbers(fields.associatedText) };
	return {
		id: fields.id,
		version: fields.version,
		form,
		...((fields.pin !== '' || fields.pac !== '') && { secrets: { pin: fields.pin, pac: fields.pac } })
	};
}

/** What the owner has typed: the form (its numbers as text) as one comparable value. */
export function formSnapshot(form: PortingForm, associatedText: string): string {
	return JSON.stringify({ ...form, associatedNumbers: associatedText });
}

export interface FormState {
	form: PortingForm;
	associatedText: string;
	/** The snapshot of the form as last loaded or saved. */
	baseline: string;
}

/**
 * The form after an order load: the stored form while the one on screen holds no unsaved
 * edits; otherwise the edits stay. The stored form becomes the baseline either way.
 */
export function loadedForm(current: FormState, stored: PortingForm): FormState {
	const storedText = stored.associatedNumbers.join('\n');
	const baseline = formSnapshot(stored, storedText);
	if (formSnapshot(current.form, current.associatedText) !== current.baseline) return { ...current, baseline };
	return { form: structuredClone(stored), associatedText: storedText, baseline };
}

/** The text of a requirement's state: its status, else "Provided" or "Missing". */
export function requirementStatusText(requirement: Pick<PortingRequirement, 'status' | 'hasValue'>): string {
	if (requirement.status !== '') return spaced(requirement.status);
	return requirement.hasValue ? 'Provided' : 'Missing';
}

/** A requirement's help: its description, then the accepted values. */
export function requirementHelp(requirement: Pick<PortingRequirement, 'description' | 'acceptableValues'>): string {
	const accepted = requirement.acceptableValues.length > 0 ? `Accepted: ${requirement.acceptableValues.join(', ')}` : '';
	return [requirement.description, accepted].filter((part) => part !== '').join(' ');
}

/**
 * The carrier's porting help, fixed addresses of the build: searches of its help centre, which
 * stay valid when articles move.
 */
export const carrierGuides = {
	us: 'https://support.telnyx.com/en/?q=United%20States%20number%20porting',
	uk: 'https://support.telnyx.com/en/?q=United%20Kingdom%20number%20porting',
	ukAuthorization: 'https://support.telnyx.com/en/?q=UK%20letter%20of%20authorization%20template'
} as const;
