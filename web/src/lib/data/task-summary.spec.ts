import { describe, expect, it } from 'vitest';
import { buildTaskSummary, type TaskSummaryItem } from './task-summary.ts';

interface Item extends TaskSummaryItem {
	id: string;
}

let next = 0;
function item(fields: Partial<Item> = {}): Item {
	next += 1;
	return { id: `i${next}`, status: 'completed', position: next, priceQuote: '', availability: '', ...fields };
}

const quotes = { category: 'quotes' };

function bestOf(priceQuotes: string[], category = quotes) {
	const items = priceQuotes.map((priceQuote) => item({ priceQuote }));
	return buildTaskSummary(category, items).bestPriceItem?.priceQuote ?? null;
}

describe('lowest price', () => {
	it.each([
		[['$120', '$95.50', '$1,200'], '$95.50'],
		[['$95.50', 'USD 90'], null],
		[['$95.50'], null],
		[['€ 80', '€90'], '€ 80'],
		[['  £70 ', '£80'], '  £70 '],
		[['80 EUR', '$80.999', 'usd 80', '$1,20', '$70', '$75'], '$70'],
		[['80 EUR', '$80'], null],
		[['USD 1,000,000.5', 'USD 999999'], 'USD 999999']
	])('%j -> %j', (priceQuotes, best) => expect(bestOf(priceQuotes)).toBe(best));

	it('breaks a tie by the smaller position', () => {
		const later = item({ priceQuote: '£80', position: 3 });
		const earlier = item({ priceQuote: '£80', position: 1 });
		expect(buildTaskSummary(quotes, [later, earlier]).bestPriceItem).toBe(earlier);
	});

	it('is computed only for quotes tasks and only over completed items', () => {
		expect(bestOf(['$10', '$20'], { category: 'appointment' })).toBeNull();
		const pending = item({ priceQuote: '$5', status: 'calling' });
		const summary = buildTaskSummary(quotes, [pending, item({ priceQuote: '$10' }), item({ priceQuote: '$20' })]);
		expect(summary.bestPriceItem?.priceQuote).toBe('$10');
	});
});

describe('earliest availability', () => {
	const appointment = { category: 'appointment' };

	it('picks the earliest instant whatever the offset', () => {
		const first = item({ availability: '2025-03-04T09:00Z' });
		const second = item({ availability: '2025-03-03T15:30:00+01:00' });
		expect(buildTaskSummary(appointment, [first, second]).earliestItem).toBe(second);
	});

	it('gives none when a completed item states an unconfirmed availability', () => {
		const items = [
			item({ availability: '2025-03-04T09:00Z' }),
			item({ availability: '2025-03-03T15:30:00+01:00' }),
			item({ availability: 'Tuesday morning' })
		];
		expect(buildTaskSummary(appointment, items).earliestItem).toBeNull();
	});

	it('ignores blank availabilities and items that are not completed', () => {
		const items = [
			item({ availability: '2025-03-05T10:00Z' }),
			item({ availability: '   ' }),
			item({ availability: 'soon', status: 'failed' }),
			item({ availability: '2025-03-05T08:00Z' })
		];
		expect(buildTaskSummary(appointment, items).earliestItem).toBe(items[3]);
	});

	it.each([
		[['2025-03-04T09:00Z'], 'a single confirmed availability'],
		[['2025-03-04', '2025-03-05T09:00Z'], 'a date without a time'],
		[['2025-03-04T09:00', '2025-03-05T09:00Z'], 'a time without an offset'],
		[['2025-13-40T09:00Z', '2025-03-05T09:00Z'], 'a date the parser rejects']
	])('%j gives none (%s)', (availabilities) => {
		expect(buildTaskSummary(appointment, availabilities.map((availability) => item({ availability }))).earliestItem).toBeNull();
	});

	it('keeps the earlier item of a tie', () => {
		const items = [item({ availability: '2025-03-04T09:00Z' }), item({ availability: '2025-03-04T10:00+01:00' })];
		expect(buildTaskSummary(appointment, items).earliestItem).toBe(items[0]);
	});
});

it('answers both for a quotes task with a small fixture', () => {
	const items = [
		item({ priceQuote: '$120', availability: '2025-03-10T09:00Z' }),
		item({ priceQuote: '$95.50', availability: '2025-03-12T09:00Z' }),
		item({ priceQuote: '$80', status: 'missed' })
	];
	expect(buildTaskSummary(quotes, items)).toEqual({ bestPriceItem: items[1], earliestItem: items[0] });
});
