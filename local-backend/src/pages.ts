// Small HTML pages of the stand-in that a system browser shows: the calendar authorization and
// the setup page for AI apps. Every text is escaped; nothing on them runs script.
import type { ServerResponse } from 'node:http';

export function escapeHtml(text: string): string {
	return text.replace(/[&<>"']/g, (char) => `&#${char.charCodeAt(0)};`);
}

export interface Page {
	title: string;
	heading: string;
	/** Paragraphs of plain text. */
	paragraphs: string[];
	/** Steps of a numbered list, plain text. */
	steps?: string[];
}

const style = `body{margin:0;min-height:100vh;display:grid;place-items:center;background:#010511;color:#fafafa;
font:16px/1.5 system-ui,sans-serif}main{max-width:34rem;padding:2rem}h1{font-size:1.6rem;margin:0 0 1rem}
p,li{color:#c8d0dc}`;

export function renderPage({ title, heading, paragraphs, steps }: Page): string {
	const list = steps?.length ? `<ol>${steps.map((step) => `<li>${escapeHtml(step)}</li>`).join('')}</ol>` : '';
	return `<!doctype html><html lang="en"><head><meta charset="utf-8"><meta name="viewport" content="width=device-width, initial-scale=1">
<title>${escapeHtml(title)}</title><style>${style}</style></head><body><main><h1>${escapeHtml(heading)}</h1>
${paragraphs.map((text) => `<p>${escapeHtml(text)}</p>`).join('\n')}${list}</main></body></html>`;
}

export function sendPage(res: ServerResponse, status: number, page: Page): void {
	const html = renderPage(page);
	res.writeHead(status, {
		'Content-Type': 'text/html; charset=utf-8',
		'Content-Length': Buffer.byteLength(html),
		'Cache-Control': 'no-store',
		'Content-Security-Policy': "default-src 'none'; style-src 'unsafe-inline'",
		'X-Frame-Options': 'DENY',
	});
	res.end(html);
}
