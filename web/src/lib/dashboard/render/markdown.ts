// Agent replies as HTML: markdown through marked, then an allow-list sanitiser, and the
// streamed reveal that marks only the text added since the last render.
import { Marked, type MarkedOptions } from 'marked';
import sanitizeHtml from 'sanitize-html';

const marked = new Marked({ gfm: true, breaks: true, async: false });

/** The options `renderReply` parses with, for lexing and parsing a reply in pieces. */
export function markdownOptions(): MarkedOptions {
	return { ...marked.defaults };
}

const allowedTags = [
	'address', 'article', 'aside', 'footer', 'header', 'h1', 'h2', 'h3', 'h4', 'h5', 'h6', 'hgroup', 'main', 'nav',
	'section', 'blockquote', 'dd', 'div', 'dl', 'dt', 'figcaption', 'figure', 'hr', 'li', 'menu', 'ol', 'p', 'pre',
	'ul', 'a', 'abbr', 'b', 'bdi', 'bdo', 'br', 'cite', 'code', 'data', 'dfn', 'em', 'i', 'kbd', 'mark', 'q', 'rb',
	'rp', 'rt', 'rtc', 'ruby', 's', 'samp', 'small', 'span', 'strong', 'sub', 'sup', 'time', 'u', 'var', 'wbr',
	'caption', 'col', 'colgroup', 'table', 'tbody', 'td', 'tfoot', 'th', 'thead', 'tr'
];

/** True for an absolute http or https address; every link the agent gives must be one. */
export function isWebUrl(value: string): boolean {
	try {
		const { protocol } = new URL(value);
		return protocol === 'http:' || protocol === 'https:';
	} catch {
		return false;
	}
}

const sanitizeOptions: sanitizeHtml.IOptions = {
	allowedTags,
	allowedAttributes: { a: ['href', 'title'], code: ['class'], th: ['align'], td: ['align'] },
	allowedSchemes: ['https', 'http'],
	transformTags: {
		// A link that is not an absolute web address (mailto:, a path inside the app,
		// anything else) keeps its text and loses its target.
		a: (tagName, attribs) => {
			const { href, ...rest } = attribs;
			return { tagName, attribs: href !== undefined && isWebUrl(href.trim()) ? { href: href.trim(), ...rest } : rest };
		}
	}
};

/** The allow-list applied to HTML made from a reply's markdown. */
export function sanitizeReplyHtml(html: string): string {
	return sanitizeHtml(html, sanitizeOptions);
}

/** Safe HTML for a reply's markdown. */
export function renderReply(markdown: string): string {
	return sanitizeReplyHtml(marked.parse(markdown) as string);
}

function commonPrefixLength(a: string, b: string): number {
	const limit = Math.min(a.length, b.length);
	let index = 0;
	while (index < limit && a.charCodeAt(index) === b.charCodeAt(index)) index++;
	return index;
}

/**
 * Wraps the text of `root` that follows what it shares with `previous` in `stream-token`
 * spans (only when `animate`), adding each span to `marks` when given. Answers the text to
 * compare with next time.
 */
export function revealNewText(root: HTMLElement, previous: string, animate: boolean, marks?: HTMLElement[]): string {
	const text = root.textContent ?? '';
	const prefix = commonPrefixLength(text, previous);
	const next = text.trimEnd();
	if (!animate) return next;

	const document = root.ownerDocument;
	const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
	const nodes: Text[] = [];
	for (let node = walker.nextNode(); node; node = walker.nextNode()) nodes.push(node as Text);

	let offset = 0;
	for (const node of nodes) {
		const start = offset;
		offset += node.data.length;
		if (offset <= prefix || node.data.trim() === '') continue;
		const tail = start < prefix ? node.splitText(prefix - start) : node;
		const span = document.createElement('span');
		span.className = 'stream-token';
		tail.replaceWith(span);
		span.append(tail);
		marks?.push(span);
	}
	return next;
}
