// @vitest-environment jsdom
import { describe, expect, it } from 'vitest';
import { renderReply, revealNewText } from './markdown';
import { ReplyView, StreamedReply } from './streamed-reply';

// Replies of the shapes agents write, each with something that a block-by-block render could
// get wrong: blocks that go on past a blank line, definitions used before they are made, raw
// HTML the sanitiser strips or keeps open, CRLF line endings.
const corpus: Record<string, string> = {
	'headings, paragraphs, emphasis and rules':
		'# Plan for the week\n\nMost callers want **opening\nhours** and _prices_.\nA second line after a single break.\n\n' +
		'Setext heading\n===\n\n***\n\nAnother paragraph with `code`, ~~old~~ words and a bare https://example.com/link.\n\n' +
		'## Done\n\nThat is all.\n',
	'a table, grown row by row':
		'Here is the summary:\n\n| Need | What I do | Count |\n| :--- | :---: | ---: |\n| Hours | Answer | 12 |\n' +
		'| Booking | Offer a slot | 7 |\n| Urgent \\| other | Hand over | 1 |\n\nA paragraph after the table.\n\n' +
		'| a | b |\n|---|---|\n| no blank line before this text\nlazy row\n\nEnd.\n',
	'fences opened and closed across many chunks':
		'Run this:\n\n```ts\nconst slot = nextFreeSlot(calendar);\n\n\nif (slot) book(slot);\n```\n\nThen:\n\n' +
		'~~~\nplain tilde fence\n\n# not a heading\n~~~\n\n````md\n```\nnested fence\n```\n````\n\nAnd an unclosed one:\n\n```\nstill open\n\nat the end',
	'nested and loose lists':
		'1. Greet the caller\n2. Answer from your knowledge\n   - hours\n   - prices\n\n     a paragraph inside the item\n\n' +
		'3. Offer the next slot\n\n- [ ] open task\n- [x] done task\n\n* star list\n\n+ plus list\n\n10. ten\n11. eleven\n\n' +
		'After the lists.\n\n- a\n\n  continued after a blank\n\n- b\n\n    indented code in a list\n\nThe end.\n',
	'block quotes and indented code':
		'> A caller said:\n> the line was busy\nlazy continuation\n\n> second quote\n>\n> > nested quote\n\n' +
		'    indented code\n    more code\n\n    code after a blank line\n\nparagraph\n    not code: a continuation\n\n' +
		'> - a list in a quote\n\n> - another quote\n\n- a quote in a list\n  > quoted\n\n  > after a blank\n\nDone.\n',
	'HTML the sanitiser strips or keeps':
		'Intro paragraph.\n\n<div class="x">\nraw block\n\nafter a blank inside a div\n</div>\n\n' +
		'Text with <b>bold <i>open italic</b> and more.\n\n<script>alert(1)</script>\n\n<!-- a comment\n\nspanning blank lines -->\n\n' +
		'<pre>\npre text\n\nwith a blank\n</pre>\n\nA <a href="https://example.com">raw link</a> and <a href="javascript:x()">bad</a>.\n\n' +
		'<img src=x onerror=alert(1)> <span style="color:red">styled</span>\n\n<table><tr><td>cell</td></tr></table>\n\nLast.\n',
	'inline HTML left open inside a paragraph':
		'Before.\n\nAn <a href="https://example.com/x">unclosed link.\n\nThen https://example.com/auto and [a](https://example.com/a).\n\n' +
		'A paragraph that opens a <div> inline.\n\nNext paragraph.\n\nText with <b>bold <i>open italic</b> and <code>open code\n\n*after*\n',
	'reference links defined after their use':
		'See [the guide][guide] and [Docs] and [missing][nowhere].\n\nA paragraph between.\n\n' +
		'- an item with [guide]\n\n> a quote with ![logo][img]\n\n[guide]: https://example.com/guide "The guide"\n' +
		'[docs]: <https://example.com/docs>\n[GUIDE]: https://example.com/second-definition-loses\n\n' +
		'[img]: https://example.com/logo.png\n\nAfter the definitions, [guide] again.\n',
	'CRLF line endings':
		'## Windows text\r\n\r\nFirst line\r\nsecond line\r\n\r\n| a | b |\r\n|---|---|\r\n| 1 | 2 |\r\n\r\n' +
		'```\r\ncode\r\n\r\nmore\r\n```\r\n\r\n- item\r\n\r\n- item two\r\n\r\n[ref]: https://example.com/r\r\n\r\nUse [ref].\r\n',
	'a definition that grows, one that is not one, and tabs':
		'Link to [site].\n\n[site]: https://example.com/a-long-address-that-arrives-in-pieces\n\n' +
		'[notdef]: https://example.com "unclosed title\n\nand [notdef] after it.\n\n\tTabbed code\n\n-\ttab list\n\nLast line'
};

// Small seeded generator, so a failing chunking can be replayed.
function generator(seed: number) {
	let state = seed >>> 0;
	return () => {
		state = (state + 0x6d2b79f5) >>> 0;
		let t = state;
		t = Math.imul(t ^ (t >>> 15), t | 1);
		t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
		return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
	};
}

function randomCuts(text: string, seed: number, largest: number): number[] {
	const next = generator(seed);
	const cuts: number[] = [];
	for (let end = 0; end < text.length; ) {
		end = Math.min(text.length, end + 1 + Math.floor(next() * largest));
		cuts.push(end);
	}
	return cuts;
}

/** The reply's HTML after each prefix, as the incremental path builds it from its updates. */
function streamed(text: string, cuts: number[]) {
	const reply = new StreamedReply();
	let kept = '';
	return cuts.map((end) => {
		const update = reply.update(text.slice(0, end));
		kept = (update.restart ? '' : kept) + update.kept;
		return { end, html: kept + update.open, own: reply.html };
	});
}

describe('StreamedReply gives what the full render gives, at every step', () => {
	const chunkings = [
		{ name: 'one character at a time', cuts: (text: string) => Array.from(text, (_, index) => index + 1) },
		...[1, 2, 3].map((seed) => ({ name: `up to 8 characters, seed ${seed}`, cuts: (text: string) => randomCuts(text, seed, 8) })),
		...[4, 5, 6].map((seed) => ({ name: `up to 80 characters, seed ${seed}`, cuts: (text: string) => randomCuts(text, seed, 80) }))
	];

	for (const [name, text] of Object.entries(corpus)) {
		it(name, () => {
			for (const chunking of chunkings) {
				for (const step of streamed(text, chunking.cuts(text))) {
					const expected = renderReply(text.slice(0, step.end));
					expect(step.html, `${chunking.name}, after ${step.end} characters`).toBe(expected);
					expect(step.own).toBe(expected);
				}
			}
		});
	}

	it('starts over when the text is rewritten rather than grown', () => {
		const reply = new StreamedReply();
		reply.update('First paragraph.\n\nSecond paragraph.\n\nThird');
		const update = reply.update('Another first paragraph.\n\nSecond');
		expect(update.restart).toBe(true);
		expect(update.kept + update.open).toBe(renderReply('Another first paragraph.\n\nSecond'));
	});
});

describe('StreamedReply: chunkings that once broke', () => {
	it.each([
		{
			name: 'a fence opened in one chunk and closed three chunks later',
			chunks: ['Intro.\n\n```js\nconst a = 1;\n\n', '// a comment\n\n', '# not a heading\n\n', '```\n\nAfter the fence.\n\nEnd']
		},
		{
			name: "a table's header row before its delimiter row",
			chunks: ['Summary:\n\n| Need | What I do |\n', '| :--- | ---: |\n', '| Hours | Answer |\n\nDone.\n\nEnd']
		},
		{
			name: 'a reference definition after its use',
			chunks: ['Read [the guide][g] first.\n\nThen call.\n\n', '[g]: https://example.com/guide\n\n', 'Thanks.\n\nEnd']
		},
		{ name: 'a CR and its LF in different chunks', chunks: ['One\r', '\nTwo\r', '\n\r', '\nThree\r\n\r\nFour'] },
		{ name: 'a list item after a blank line', chunks: ['- one\n\n', '-', ' two\n\nAfter.\n\nEnd'] }
	])('$name', ({ chunks }) => {
		const reply = new StreamedReply();
		let kept = '';
		let text = '';
		for (const chunk of chunks) {
			text += chunk;
			const update = reply.update(text);
			kept = (update.restart ? '' : kept) + update.kept;
			expect(kept + update.open).toBe(renderReply(text));
		}
	});
});

describe('StreamedReply keeps what is finished', () => {
	it('re-renders only the last blocks of a long reply', () => {
		const paragraphs = Array.from({ length: 40 }, (_, index) => `Paragraph ${index} with **bold** text and a [link](https://example.com/${index}).`);
		const text = paragraphs.join('\n\n');
		const reply = new StreamedReply();
		let update = reply.update('');
		for (const end of randomCuts(text, 7, 60)) update = reply.update(text.slice(0, end));
		expect(update.restart).toBe(false);
		expect(update.open).toBe(renderReply(paragraphs.at(-1)!));
	});

	it('keeps blocks past a definition made early, used further down', () => {
		const text = '[home]: https://example.com/home\n\nSee [home].\n\nAnd [home] again.\n\nDone.';
		const reply = new StreamedReply();
		for (const end of randomCuts(text, 8, 10)) expect(reply.update(text.slice(0, end)).restart).toBe(false);
		expect(reply.update(text).open).toBe(renderReply('Done.'));
	});

	it.each([
		{ name: 'an unclosed fence', text: 'Intro.\n\n```\ncode\n\nmore code\n\nstill code' },
		{ name: 'a list that may go on', text: 'Intro.\n\n- one\n\n- two\n\n  more of two\n\n' },
		{ name: 'raw HTML', text: 'Intro.\n\n<div>\n\ninside\n\n</div>\n\nafter' }
	])('leaves $name open', ({ text }) => {
		const reply = new StreamedReply();
		const update = reply.update(text);
		expect(update.kept).toBe(renderReply('Intro.'));
		expect(update.open).not.toBe('');
	});
});

describe('ReplyView', () => {
	/** The full path: the whole HTML set afresh, then revealed. */
	function fullPath() {
		const root = document.createElement('div');
		let previous = '';
		return (text: string, animate: boolean) => {
			root.innerHTML = renderReply(text);
			previous = revealNewText(root, previous, animate);
			return root.innerHTML;
		};
	}

	it.each(Object.entries(corpus))('draws %s as the full path does, reveal marks included', (_, text) => {
		for (const seed of [11, 12]) {
			const root = document.createElement('div');
			const view = new ReplyView(root);
			const reply = new StreamedReply();
			const full = fullPath();
			for (const end of randomCuts(text, seed, 40)) {
				view.show(reply.update(text.slice(0, end)), true);
				expect(root.innerHTML, `after ${end} characters`).toBe(full(text.slice(0, end), true));
			}
			// The job ends: the same text, no longer streaming, carries no marks.
			view.show(reply.update(text), false);
			expect(root.innerHTML).toBe(full(text, false));
			expect(root.querySelector('.stream-token')).toBeNull();
		}
	});

	it('marks only the words added since the last update, even inside a block kept meanwhile', () => {
		const root = document.createElement('div');
		const view = new ReplyView(root);
		const reply = new StreamedReply();
		const marks = () => [...root.querySelectorAll('.stream-token')].map((mark) => mark.textContent);
		view.show(reply.update('First words'), true);
		view.show(reply.update('First words of a paragraph.\n\nSecond\n'), true);
		expect(marks()).toEqual([' of a paragraph.', 'Second']);
		view.show(reply.update('First words of a paragraph.\n\nSecond paragraph.'), true);
		expect(marks()).toEqual([' paragraph.']);
		expect(root.querySelector('p')!.childNodes).toHaveLength(1);
	});
});
