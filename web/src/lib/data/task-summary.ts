// The comparison of a call task's completed calls: the lowest comparable
// quote and the earliest confirmed availability.

/** The fields of a task item the comparison reads. */
export interface TaskSummaryItem {
	status: string;
	position: number;
	priceQuote?: string | null;
	availability?: string | null;
}

export interface TaskSummary<T extends TaskSummaryItem = TaskSummaryItem> {
	bestPriceItem: T | null;
	earliestItem: T | null;
}

const quotePattern = /^([$£€]|[A-Z]{3})\s*(\d+(?:,\d{3})*(?:\.\d{1,2})?)$/;
const availabilityPattern = /^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}(?::\d{2})?(?:Z|[+-]\d{2}:\d{2})$/;

/** The currency as written and the amount of a comparable quote, else null. */
export function parsePriceQuote(text: unknown): { currency: string; amount: number } | null {
	if (typeof text !== 'string') return null;
	const match = quotePattern.exec(text.trim());
	if (!match) return null;
	return { currency: match[1], amount: Number(match[2].replaceAll(',', '')) };
}

/** The time of a confirmed (ISO date and time with offset) availability, else null. */
export function parseAvailability(text: unknown): number | null {
	if (typeof text !== 'string') return null;
	const trimmed = text.trim();
	if (!availabilityPattern.test(trimmed)) return null;
	const time = Date.parse(trimmed);
	return Number.isFinite(time) ? time : null;
}

/**
 * Picks, among a task's completed items, the lowest quote (quotes tasks only,
 * and only when at least two quotes share one currency) and the earliest
 * confirmed availability (only when at least two are confirmed and no
 * completed item states an availability that is not).
 */
export function buildTaskSummary<T extends TaskSummaryItem>(group: { category: string }, items: readonly T[]): TaskSummary<T> {
	const completed = items.filter((item) => item.status === 'completed');

	let bestPriceItem: T | null = null;
	if (group.category === 'quotes') {
		const quotes = completed.flatMap((item) => {
			const quote = parsePriceQuote(item.priceQuote);
			return quote ? [{ item, ...quote }] : [];
		});
		if (quotes.length > 1 && quotes.every((quote) => quote.currency === quotes[0].currency)) {
			let best = quotes[0];
			for (const quote of quotes.slice(1)) {
				if (quote.amount < best.amount || (quote.amount === best.amount && quote.item.position < best.item.position)) best = quote;
			}
			bestPriceItem = best.item;
		}
	}

	let earliestItem: T | null = null;
	const stated = completed.filter((item) => typeof item.availability === 'string' && item.availability.trim() !== '');
	const confirmed = stated.flatMap((item) => {
		const time = parseAvailability(item.availability);
		return time === null ? [] : [{ item, time }];
	});
	if (confirmed.length > 1 && confirmed.length === stated.length) {
		let earliest = confirmed[0];
		for (const entry of confirmed.slice(1)) if (entry.time < earliest.time) earliest = entry;
		earliestItem = earliest.item;
	}

	return { bestPriceItem, earliestItem };
}
