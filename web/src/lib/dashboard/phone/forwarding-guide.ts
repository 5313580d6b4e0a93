// How to set up forwarding at the existing carrier: for a carrier service and a forwarding
// condition, the instructions with their dial codes towards the routing number, how to cancel
// them, the carrier's own help page and a note on limits and charges. Pure: no state.

export type CarrierService = 'verizon-mobile' | 'att-mobile' | 'bt-line' | 'bt-mobile' | 'other';
export type ForwardingCondition = 'all' | 'unanswered' | 'busy' | 'missed';

export const carrierServiceOptions: readonly { value: CarrierService; label: string }[] = Object.freeze([
	{ value: 'verizon-mobile', label: 'US · Verizon mobile' },
	{ value: 'att-mobile', label: 'US · AT&T mobile' },
	{ value: 'bt-line', label: 'UK · BT phone line' },
	{ value: 'bt-mobile', label: 'UK · BT Business mobile' },
	{ value: 'other', label: 'Other carrier / hosted phone system' }
]);

export const forwardingConditionOptions: readonly { value: ForwardingCondition; label: string }[] = Object.freeze([
	{ value: 'all', label: 'All calls' },
	{ value: 'unanswered', label: 'Unanswered' },
	{ value: 'busy', label: 'Busy' },
	{ value: 'missed', label: 'Unanswered & busy' }
]);

/** The carriers' public help pages on call forwarding. */
export const carrierHelpLinks: Readonly<Record<Exclude<CarrierService, 'other'>, string>> = Object.freeze({
	'verizon-mobile': 'https://www.verizon.com/support/call-forwarding-faqs/',
	'att-mobile': 'https://www.att.com/support/topic/wireless/call-forwarding/',
	'bt-line': 'https://business.bt.com/help/phone-lines/call-diversion/',
	'bt-mobile': 'https://business.bt.com/help/mobile/call-divert/'
});

export interface ForwardingGuide {
	/** Whether the carrier service documents the condition. */
	supported: boolean;
	instructions: string;
	cancel: string;
	/** The carrier's help page, or null. */
	source: string | null;
	note: string;
}

const notes: Readonly<Record<CarrierService, string>> = {
	'verizon-mobile': 'US domestic destinations only. Confirm your plan’s forwarding and airtime charges.',
	'att-mobile':
		'Forwarding overrides wireless voicemail. Domestic destinations only; forwarded duration and long-distance or roaming charges may apply.',
	'bt-line':
		'For BT phone lines only; Cloud Voice, Featureline and Smart Divert use different setup. Unanswered diversion starts after 15 seconds. A feature fee and diverted-call charges may apply.',
	'bt-mobile': 'Use the international +44 destination. Confirm plan charges and what happens to voicemail before changing conditional rules.',
	other: 'Carrier and plan charges may apply. Do not use a different country’s destination or generic dial codes without carrier confirmation.'
};

/** The diversion codes of the BT services, by condition. */
const btCodes: Partial<Record<string, string>> = { all: '21', unanswered: '61', busy: '67' };

type Steps = Pick<ForwardingGuide, 'supported' | 'instructions' | 'cancel'>;

function verizonMobile(condition: string, national: string): Steps {
	const cancel = 'From the business mobile, dial *73 and wait for confirmation.';
	const code = condition === 'all' ? '*72' : condition === 'missed' ? '*71' : null;
	if (code === null) {
		return {
			supported: false,
			instructions: 'Verizon documents busy and unanswered together. Choose missed calls or confirm separate support with your carrier.',
			cancel
		};
	}
	return { supported: true, instructions: `From the business mobile, dial ${code}${national} and wait for the confirmation tones.`, cancel };
}

function attMobile(condition: string, national: string): Steps {
	const cancel = 'Turn off call forwarding using the same handset’s documented call settings. Confirm with AT&T if unavailable.';
	if (condition !== 'all') {
		return { supported: false, instructions: 'Confirm conditional forwarding for your exact plan and handset with AT&T before enabling it.', cancel };
	}
	return {
		supported: true,
		instructions: `Use the call-forwarding settings documented for your exact business handset and set the destination to ${national}. AT&T supplies device-specific activation steps.`,
		cancel
	};
}

function btLine(condition: string, national: string): Steps {
	const code = btCodes[condition];
	if (code === undefined) {
		return {
			supported: false,
			instructions: 'Configure unanswered and engaged diversions separately using the carrier guide; test both conditions.',
			cancel: 'Cancel unanswered diversion with #61# and engaged diversion with #67#.'
		};
	}
	return {
		supported: true,
		instructions: `From the business phone line, dial *${code}*${national}# and listen for confirmation.`,
		cancel: `From the business phone line, dial #${code}#.`
	};
}

function btMobile(condition: string, routingNumber: string): Steps {
	const code = btCodes[condition];
	if (code === undefined) {
		return {
			supported: false,
			instructions: 'Configure unanswered and busy diversions separately; confirm both conditions with your carrier.',
			cancel: 'Cancel unanswered with ##61# and busy with ##67#; check voicemail routing afterwards.'
		};
	}
	return {
		supported: true,
		instructions: `From the business mobile, dial **${code}*${routingNumber}# and press Call.`,
		cancel: `Dial ##${code}# and press Call from the business mobile.`
	};
}

function generic(routingNumber: string): Steps {
	return {
		supported: false,
		instructions: `Ask the current carrier to forward the business line to ${routingNumber}. Confirm whether all-call, unanswered and busy forwarding are supported for the exact service. Obtain activation and cancellation instructions before changing it.`,
		cancel: 'Use the cancellation process confirmed by the current carrier. Tolvaris cannot switch external carrier rules off.'
	};
}

/**
 * The guide for forwarding to the routing number with the carrier service under the
 * condition; null when the routing number is not an E.164 number. A carrier service applies
 * only to destinations of its own country; every other combination gets the generic guide.
 */
export function forwardingGuide(service: string, condition: string, routingNumber: string | null | undefined): ForwardingGuide | null {
	if (typeof routingNumber !== 'string' || !/^\+[1-9]\d{6,14}$/.test(routingNumber)) return null;
	const us = routingNumber.startsWith('+1') && routingNumber.length === 12;
	const uk = routingNumber.startsWith('+44');
	let steps: Steps | null = null;
	if (us && service === 'verizon-mobile') steps = verizonMobile(condition, routingNumber.slice(2));
	else if (us && service === 'att-mobile') steps = attMobile(condition, routingNumber.slice(2));
	else if (uk && service === 'bt-line') steps = btLine(condition, `0${routingNumber.slice(3)}`);
	else if (uk && service === 'bt-mobile') steps = btMobile(condition, routingNumber);
	if (steps === null) return { ...generic(routingNumber), source: null, note: notes.other };
	const known = service as Exclude<CarrierService, 'other'>;
	return { ...steps, source: carrierHelpLinks[known], note: notes[known] };
}
