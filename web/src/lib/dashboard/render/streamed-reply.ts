// A reply that grows while it streams, rendered in pieces. Markdown blocks that no text after
// them can change any more are parsed and sanitised once and kept; every update parses and
// sanitises only the open tail after them. Kept HTML followed by the tail's HTML is always
// exactly what renderReply gives for the whole text: where that is in doubt, the reply starts
// over from its first character.
import { Lexer, Marked, Parser, type Links, type Token } from 'marked';
import { markdownOptions, revealNewText, sanitizeReplyHtml } from './markdown';

/** What one update changes in the rendered reply. */
export interface ReplyUpdate {
	/** Everything kept before is void: the reply is drawn again from its start. */
	restart: boolean;
	/** HTML of the blocks this update keeps; it goes after what was kept before. */
	kept: string;
	/** HTML of the open tail; it replaces the previous tail. */
	open: string;
}

const options = markdownOptions();
const walker = new Marked();

// Blocks that end for good at a blank line followed by a complete line at the left margin.
// Raw HTML is never kept: an element it leaves open would hold the blocks after it, and an
// unclosed link or code tag changes how later text is read.
const closable = new Set<Token['type']>(['paragraph', 'heading', 'hr', 'code', 'blockquote', 'list', 'table', 'def']);

// marked's own line-ending rule.
const normalise = (text: string) => text.replace(/\r\n|\r/g, '\n');

function holdsHtml(block: Token): boolean {
	let found = false;
	walker.walkTokens([block], (token) => {
		if (token.type === 'html') found = true;
	});
	return found;
}

function sameLinks(a: Links, b: Links): boolean {
	const keys = Object.keys(a);
	if (keys.length !== Object.keys(b).length) return false;
	return keys.every((key) => Object.hasOwn(b, key) && a[key].href === b[key].href && a[key].title === b[key].title);
}

/**
 * How many of the leading tokens of `source` are finished, and how much of the text they
 * cover. A block is finished when a blank line follows it and then text at the margin, which
 * indented code cannot take in. A list may still take in that line ("2" may grow into
 * "2. item"), so a list waits until the whole line is there.
 */
function finishedPrefix(tokens: Token[], source: string): { count: number; length: number } {
	let count = 0;
	let length = 0;
	while (count < tokens.length) {
		const block = tokens[count];
		if (block.type === 'space') {
			// Blank lines at the very start of the reply.
			if (count + 1 >= tokens.length) break;
			length += block.raw.length;
			count += 1;
			continue;
		}
		const gap = tokens[count + 1];
		if (!closable.has(block.type) || gap?.type !== 'space' || count + 2 >= tokens.length || holdsHtml(block)) break;
		const next = length + block.raw.length + gap.raw.length;
		const margin = source.charAt(next);
		if (margin === ' ' || margin === '\t' || (block.type === 'list' && !source.includes('\n', next))) break;
		count += 2;
		length = next;
	}
	// The tokens' text must be the source's, piece for piece; anything else keeps nothing.
	let covered = 0;
	for (let index = 0; index < count; index++) {
		const { raw } = tokens[index];
		if (!source.startsWith(raw, covered)) return { count: 0, length: 0 };
		covered += raw.length;
	}
	return { count, length };
}

export class StreamedReply {
	/** The kept markdown, line endings normalised. */
	#source = '';
	#html = '';
	#open = '';
	/** Link definitions made inside the kept blocks. */
	#definitions: Links = Object.create(null);
	/** Every definition the reply held when its kept HTML was made. */
	#links: Links = Object.create(null);

	/** The reply's whole HTML as of the last update. */
	get html(): string {
		return this.#html + this.#open;
	}

	update(text: string): ReplyUpdate {
		const source = normalise(text);
		let restart = false;
		if (!source.startsWith(this.#source)) {
			// Rewritten rather than grown.
			this.#forget();
			restart = true;
		}
		let tail = source.slice(this.#source.length);
		let lexed = this.#lex(tail);
		// A reference link in a kept block takes its target from a definition anywhere in the
		// reply: when the definitions change, kept HTML that may use one is made again.
		if (this.#source.includes('[') && !sameLinks(lexed.links, this.#links)) {
			this.#forget();
			restart = true;
			tail = source;
			lexed = this.#lex(tail);
		}
		const { tokens, links } = lexed;
		const { count, length } = finishedPrefix(tokens, tail);
		const keptTokens = tokens.slice(0, count);
		const kept = count > 0 ? sanitizeReplyHtml(Parser.parse(keptTokens, options)) : '';
		this.#open = sanitizeReplyHtml(Parser.parse(tokens.slice(count), options));
		if (count > 0) {
			this.#source += tail.slice(0, length);
			this.#html += kept;
			walker.walkTokens(keptTokens, (token) => {
				// The first definition of a label wins, as in the lexer.
				if (token.type === 'def' && !Object.hasOwn(this.#definitions, token.tag))
					this.#definitions[token.tag] = { href: token.href, title: token.title };
			});
		}
		this.#links = { ...links };
		return { restart, kept, open: this.#open };
	}

	#lex(source: string): { tokens: Token[]; links: Links } {
		const lexer = new Lexer(options);
		Object.assign(lexer.tokens.links, this.#definitions);
		const tokens = lexer.lex(source);
		return { tokens, links: tokens.links };
	}

	#forget() {
		this.#source = '';
		this.#html = '';
		this.#definitions = Object.create(null);
		this.#links = Object.create(null);
	}
}

/**
 * Shows a streamed reply's updates in `root`: kept blocks stay in the document, the open tail
 * is replaced, and the reveal marks the text added since the last update. The document ends
 * up as if the whole HTML had been set and revealed afresh.
 */
export class ReplyView {
	#root: HTMLElement;
	/** The last node of the kept blocks; null while none are kept. */
	#keptEnd: ChildNode | null = null;
	/** The reveal's marks of the last update. */
	#marks: HTMLElement[] = [];
	#previous = '';

	constructor(root: HTMLElement) {
		this.#root = root;
	}

	show(update: ReplyUpdate, animate: boolean) {
		const root = this.#root;
		if (update.restart) {
			root.replaceChildren();
			this.#keptEnd = null;
		}
		while (root.lastChild && root.lastChild !== this.#keptEnd) root.lastChild.remove();
		// Text revealed last time inside kept blocks is plain text again.
		for (const mark of this.#marks) {
			const parent = mark.parentNode;
			if (!parent || !root.contains(mark)) continue;
			mark.replaceWith(...mark.childNodes);
			parent.normalize();
		}
		this.#marks = [];
		if (update.kept !== '') {
			root.insertAdjacentHTML('beforeend', update.kept);
			this.#keptEnd = root.lastChild;
		}
		root.insertAdjacentHTML('beforeend', update.open);
		this.#previous = revealNewText(root, this.#previous, animate, this.#marks);
	}
}
