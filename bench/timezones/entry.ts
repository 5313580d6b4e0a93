// The time-zone list of the phone settings, built the way the dropdown builds it, beside the
// plain reading of the rule: a new formatter per zone and localeCompare for the sort.
import { timezoneOptions } from '$lib/dashboard/editor/timezones';

function plainLabel(zone: string, moment: Date): string {
	const name =
		new Intl.DateTimeFormat('en-GB', { timeZone: zone, timeZoneName: 'shortOffset' })
			.formatToParts(moment)
			.find((part) => part.type === 'timeZoneName')?.value ?? 'GMT';
	return `(${name === 'GMT' ? 'GMT+0' : name}) ${zone}`;
}

function plainOptions(value: string, moment: Date): { value: string; label: string }[] {
	const zones = [...new Set(['UTC', ...Intl.supportedValuesOf('timeZone'), value])];
	return zones.map((zone) => ({ value: zone, label: plainLabel(zone, moment) })).sort((a, b) => a.value.localeCompare(b.value));
}

function time(build: () => unknown, runs: number): number[] {
	const samples: number[] = [];
	for (let run = 0; run < runs; run++) {
		const start = performance.now();
		build();
		samples.push(performance.now() - start);
	}
	return samples;
}

export interface Figures {
	zones: number;
	/** The first build of the page, while no formatter is made yet. */
	first: number;
	shipped: number[];
	plain: number[];
	same: boolean;
}

export function runBench(runs = 30): Figures {
	const moment = new Date();
	const start = performance.now();
	const options = timezoneOptions('Europe/Paris', moment);
	const first = performance.now() - start;
	return {
		zones: options.length,
		first,
		// Each pick of a zone builds the list again.
		shipped: time(() => timezoneOptions('America/New_York', moment), runs),
		plain: time(() => plainOptions('America/New_York', moment), runs),
		same: JSON.stringify(timezoneOptions('UTC', moment)) === JSON.stringify(plainOptions('UTC', moment))
	};
}

(window as unknown as { runBench: typeof runBench }).runBench = runBench;
