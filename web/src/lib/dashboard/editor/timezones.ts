// Time zones for the time-zone dropdown, labelled with their offset at one moment. Building a
// formatter is the costly part, so each zone's formatter is made once and kept.
import type { DropdownOption } from '$lib/ui/dropdown';

const formatters = new Map<string, Intl.DateTimeFormat | null>();
const collator = new Intl.Collator();
let supportedZones: readonly string[] | null = null;

function formatterFor(zone: string): Intl.DateTimeFormat | null {
	let formatter = formatters.get(zone);
	if (formatter === undefined) {
		try {
			formatter = new Intl.DateTimeFormat('en-GB', { timeZone: zone, timeZoneName: 'shortOffset' });
		} catch {
			formatter = null; // not a zone this runtime knows
		}
		formatters.set(zone, formatter);
	}
	return formatter;
}

/** "(GMT+1) Europe/Paris": the zone's offset at the moment, then the zone. */
export function timezoneLabel(zone: string, moment: Date = new Date()): string {
	const formatter = formatterFor(zone);
	if (!formatter) return zone;
	const name = formatter.formatToParts(moment).find((part) => part.type === 'timeZoneName')?.value ?? 'GMT';
	return `(${name === 'GMT' ? 'GMT+0' : name}) ${zone}`;
}

function zonesOfRuntime(): readonly string[] {
	supportedZones ??= typeof Intl.supportedValuesOf === 'function' ? Intl.supportedValuesOf('timeZone') : [];
	return supportedZones;
}

/** "UTC", every zone of the runtime and the current value, once each, sorted by zone id. */
export function timezoneOptions(value = 'UTC', moment: Date = new Date()): DropdownOption[] {
	const zones = [...new Set(['UTC', ...zonesOfRuntime(), value])];
	zones.sort(collator.compare);
	return zones.map((zone) => ({ value: zone, label: timezoneLabel(zone, moment) }));
}
