// Times what the Contacts page computes on every keystroke, matching, sorting and grouping
// 1000 contacts, beside sorting their names alone with the same comparison.
import { defaultContactRule, type Contact } from '$lib/data/records';
import { groupContacts, visibleContacts } from '$lib/dashboard/contacts/contact-list';

export interface Sample {
	search: string;
	page: number;
	sortOnly: number;
	shown: number;
	groups: number;
}

const first = ['José', 'Ana', 'Émile', 'Zoë', 'Bob', 'Chloé', 'Dmitri', 'Mårten', 'Ngozi', 'Yuki', 'Łukasz', 'Aoife', '2nd', 'Ørjan'];
const last = ['Álvarez', 'Becker', 'Nguyen', 'Lopez', 'Smith', 'Østergaard', 'Kowalski', 'line', 'Okafor', 'Tanaka'];

function contacts(count: number): Contact[] {
	const rule = defaultContactRule('Front Desk', 'America/New_York');
	return Array.from({ length: count }, (_, index) => ({
		id: `contact-${index}`,
		name: `${first[index % first.length]} ${last[(index * 7) % last.length]} ${index}`,
		phone: `+1 (202) ${String(5550000 + index * 13).slice(0, 3)}-${String(1000 + ((index * 37) % 9000))}`,
		rule: { ...rule, days: [...rule.days] }
	}));
}

function median(values: number[]): number {
	const sorted = [...values].sort((a, b) => a - b);
	return sorted[Math.floor(sorted.length / 2)];
}

export function runBench(searches: string[], rounds = 200): Sample[] {
	const list = contacts(1000);
	const compare = new Intl.Collator().compare;
	const names = list.map((contact) => contact.name);
	return searches.map((search) => {
		const page: number[] = [];
		const sortOnly: number[] = [];
		let shown = 0;
		let groups = 0;
		for (let round = 0; round < rounds; round++) {
			let start = performance.now();
			const visible = visibleContacts(list, search, compare);
			groups = groupContacts(visible).length;
			page.push(performance.now() - start);
			shown = visible.length;
			start = performance.now();
			[...names].sort(compare);
			sortOnly.push(performance.now() - start);
		}
		return { search, page: median(page), sortOnly: median(sortOnly), shown, groups };
	});
}
