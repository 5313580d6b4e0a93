import { describe, expect, it } from 'vitest';
import { carrierHelpLinks, carrierServiceOptions, forwardingGuide } from './forwarding-guide';

const genericCancel = 'Use the cancellation process confirmed by the current carrier. Tolvaris cannot switch external carrier rules off.';

describe('forwardingGuide', () => {
	it.each([
		{
			service: 'bt-line',
			condition: 'all',
			routing: '+442079460123',
			supported: true,
			instructions: 'From the business phone line, dial *21*02079460123# and listen for confirmation.',
			cancel: 'From the business phone line, dial #21#.'
		},
		{
			service: 'bt-line',
			condition: 'busy',
			routing: '+442079460123',
			supported: true,
			instructions: 'From the business phone line, dial *67*02079460123# and listen for confirmation.',
			cancel: 'From the business phone line, dial #67#.'
		},
		{
			service: 'bt-line',
			condition: 'missed',
			routing: '+442079460123',
			supported: false,
			instructions: 'Configure unanswered and engaged diversions separately using the carrier guide; test both conditions.',
			cancel: 'Cancel unanswered diversion with #61# and engaged diversion with #67#.'
		},
		{
			service: 'bt-mobile',
			condition: 'unanswered',
			routing: '+447700900123',
			supported: true,
			instructions: 'From the business mobile, dial **61*+447700900123# and press Call.',
			cancel: 'Dial ##61# and press Call from the business mobile.'
		},
		{
			service: 'verizon-mobile',
			condition: 'missed',
			routing: '+12025550123',
			supported: true,
			instructions: 'From the business mobile, dial *712025550123 and wait for the confirmation tones.',
			cancel: 'From the business mobile, dial *73 and wait for confirmation.'
		},
		{
			service: 'verizon-mobile',
			condition: 'all',
			routing: '+12025550123',
			supported: true,
			instructions: 'From the business mobile, dial *722025550123 and wait for the confirmation tones.',
			cancel: 'From the business mobile, dial *73 and wait for confirmation.'
		},
		{
			service: 'verizon-mobile',
			condition: 'busy',
			routing: '+12025550123',
			supported: false,
			instructions: 'Verizon documents busy and unanswered together. Choose missed calls or confirm separate support with your carrier.',
			cancel: 'From the business mobile, dial *73 and wait for confirmation.'
		},
		{
			service: 'att-mobile',
			condition: 'all',
			routing: '+12025550123',
			supported: true,
			instructions:
				'Use the call-forwarding settings documented for your exact business handset and set the destination to 2025550123. AT&T supplies device-specific activation steps.',
			cancel: 'Turn off call forwarding using the same handset’s documented call settings. Confirm with AT&T if unavailable.'
		},
		{
			service: 'att-mobile',
			condition: 'unanswered',
			routing: '+12025550123',
			supported: false,
			instructions: 'Confirm conditional forwarding for your exact plan and handset with AT&T before enabling it.',
			cancel: 'Turn off call forwarding using the same handset’s documented call settings. Confirm with AT&T if unavailable.'
		}
	])('$service, $condition, $routing', ({ service, condition, routing, ...expected }) => {
		expect(forwardingGuide(service, condition, routing)).toMatchObject(expected);
	});

	it.each([
		{ name: 'a US service with a UK destination', service: 'verizon-mobile', routing: '+442079460123' },
		{ name: 'a "+1" number of 11 characters', service: 'verizon-mobile', routing: '+1202555012' },
		{ name: 'a UK service with a US destination', service: 'bt-mobile', routing: '+12025550123' },
		{ name: 'another carrier', service: 'other', routing: '+12025550123' },
		{ name: 'an unknown service', service: 'vodafone', routing: '+442079460123' }
	])('gives the generic guide without a link for $name', ({ service, routing }) => {
		expect(forwardingGuide(service, 'all', routing)).toEqual({
			supported: false,
			instructions: `Ask the current carrier to forward the business line to ${routing}. Confirm whether all-call, unanswered and busy forwarding are supported for the exact service. Obtain activation and cancellation instructions before changing it.`,
			cancel: genericCancel,
			source: null,
			note: 'Carrier and plan charges may apply. Do not use a different country’s destination or generic dial codes without carrier confirmation.'
		});
	});

	it.each(['', '2025550123', '+0123456789', '+12345', '+1234567890123456', ' +12025550123', undefined, null])(
		'gives no guide for the routing number %j',
		(routing) => {
			expect(forwardingGuide('verizon-mobile', 'all', routing)).toBeNull();
		}
	);

	it.each([
		{ service: 'verizon-mobile', routing: '+12025550123', note: 'US domestic destinations only. Confirm your plan’s forwarding and airtime charges.' },
		{
			service: 'att-mobile',
			routing: '+12025550123',
			note: 'Forwarding overrides wireless voicemail. Domestic destinations only; forwarded duration and long-distance or roaming charges may apply.'
		},
		{
			service: 'bt-line',
			routing: '+442079460123',
			note: 'For BT phone lines only; Cloud Voice, Featureline and Smart Divert use different setup. Unanswered diversion starts after 15 seconds. A feature fee and diverted-call charges may apply.'
		},
		{
			service: 'bt-mobile',
			routing: '+447700900123',
			note: 'Use the international +44 destination. Confirm plan charges and what happens to voicemail before changing conditional rules.'
		}
	] as const)('carries the note and help page of $service, also for conditions it does not document', ({ service, routing, note }) => {
		for (const condition of ['all', 'unanswered', 'busy', 'missed']) {
			expect(forwardingGuide(service, condition, routing)).toMatchObject({ note, source: carrierHelpLinks[service] });
		}
	});

	it('links every carrier service but "other" to an https help page of its own', () => {
		const links = carrierServiceOptions.filter((option) => option.value !== 'other').map((option) => carrierHelpLinks[option.value as keyof typeof carrierHelpLinks]);
		expect(new Set(links).size).toBe(4);
		for (const link of links) expect(new URL(link).protocol).toBe('https:');
	});
});
