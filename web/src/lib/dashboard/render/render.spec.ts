import { describe, expect, it } from 'vitest';
import { responseCatalog } from './catalog';
import { renderReply } from './markdown';
import { sourceBadges } from './sources';
import { buildQuestionSpec, buildReplySpec, CHOICE_HINT, offersVoicePreview, voicePreviewOf } from './specs';

describe('renderReply: hostile input comes out inert', () => {
	it.each([
		{ name: 'a script element', input: 'Hi <script>alert(1)</script> there', absent: ['<script', 'alert(1)'] },
		{ name: 'a style element', input: '<style>body{display:none}</style>ok', absent: ['<style', 'display:none'] },
		{ name: 'an image with an error handler', input: '<img src=x onerror="alert(1)">', absent: ['<img', 'onerror'] },
		{ name: 'a markdown image', input: '![x](https://example.com/a.png)', absent: ['<img'] },
		{ name: 'an event-handler attribute', input: '<p onclick="steal()">hi</p>', absent: ['onclick', 'steal'] },
		{ name: 'a javascript: link', input: '[click](javascript:alert(1))', absent: ['href', 'javascript'] },
		{ name: 'a javascript: link in HTML', input: '<a href="JaVaScRiPt:alert(1)">click</a>', absent: ['href', 'alert'] },
		{ name: 'an entity-encoded javascript: link', input: '<a href="&#106;avascript:alert(1)">click</a>', absent: ['href'] },
		{ name: 'a data: URL link', input: '[x](data:text/html;base64,PHNjcmlwdD4=)', absent: ['href', 'data:'] },
		{ name: 'a vbscript: link', input: '<a href="vbscript:msgbox(1)">x</a>', absent: ['href'] },
		{ name: 'a relative link into the app', input: '[settings](/app/settings)', absent: ['href'] },
		{ name: 'a mailto: link', input: '[mail](mailto:a@example.com)', absent: ['href'] },
		{ name: 'an iframe', input: '<iframe src="https://evil.example"></iframe>', absent: ['<iframe'] },
		{ name: 'a form with a button', input: '<form action="https://evil.example"><button>Go</button></form>', absent: ['<form', '<button'] },
		{ name: 'an svg with a script', input: '<svg><script>alert(1)</script></svg>', absent: ['<svg', 'alert'] },
		{ name: 'a style attribute', input: '<span style="position:fixed">x</span>', absent: ['style='] },
		{ name: 'a link with a target and an id', input: '<a href="https://example.com" target="_top" id="x">x</a>', absent: ['target', 'id='] },
		{ name: 'a class on a paragraph', input: '<p class="composer-field">x</p>', absent: ['class='] }
	])('$name', ({ input, absent }) => {
		const html = renderReply(input);
		for (const text of absent) expect(html.toLowerCase()).not.toContain(text.toLowerCase());
	});

	it('keeps the text of a removed link and of removed harmless tags', () => {
		expect(renderReply('[click here](javascript:alert(1))')).toBe('<p><a>click here</a></p>\n');
		expect(renderReply('<form><label>Name</label></form>')).toContain('Name');
	});
});

describe('renderReply: what GitHub-flavoured markdown makes survives', () => {
	it.each([
		{ name: 'a single newline as a line break', input: 'one\ntwo', html: '<p>one<br />two</p>' },
		{ name: 'a web link with its title', input: '[a](https://example.com/x "T")', html: '<a href="https://example.com/x" title="T">a</a>' },
		{ name: 'a bare web address', input: 'see https://example.com/page', html: '<a href="https://example.com/page">https://example.com/page</a>' },
		{ name: 'the language class of a code block', input: '```ts\nconst x = 1;\n```', html: '<code class="language-ts">' },
		{ name: 'a heading', input: '## Plan', html: '<h2>Plan</h2>' },
		{ name: 'a numbered list', input: '1. a\n2. b', html: '<ol>\n<li>a</li>\n<li>b</li>\n</ol>' },
		{ name: 'a quote', input: '> said', html: '<blockquote>' },
		{ name: 'an escaped angle bracket', input: 'a &lt;b&gt; c', html: 'a &lt;b&gt; c' }
	])('$name', ({ input, html }) => {
		expect(renderReply(input)).toContain(html);
	});

	it('keeps a table with the alignment of its cells and nothing else on them', () => {
		const html = renderReply('| a | b |\n| :- | -: |\n| 1 | 2 |');
		expect(html).toContain('<th align="left">a</th>');
		expect(html).toContain('<td align="right">2</td>');
	});

	it('keeps the words of strikethrough, whose del element the allow-list leaves out', () => {
		expect(renderReply('~~old~~')).toBe('<p>old</p>\n');
	});

	it('keeps no attribute on a span', () => {
		expect(renderReply('<span class="x" title="y" data-a="b">t</span>')).toBe('<p><span>t</span></p>\n');
	});
});

describe('sourceBadges', () => {
	it('shows the first two sources by registrable domain, an address by itself', () => {
		expect(sourceBadges(['https://news.bbc.co.uk/a', 'http://127.0.0.1:8080/x', 'https://third.example.com'])).toEqual([
			{ label: 'bbc.co.uk', href: 'https://news.bbc.co.uk/a' },
			{ label: '127.0.0.1', href: 'http://127.0.0.1:8080/x' }
		]);
	});

	it.each([
		{ source: 'http://localhost:3000/x', badge: { label: 'localhost', href: 'http://localhost:3000/x' } },
		{ source: 'javascript:alert(1)', badge: { label: 'javascript:alert(1)' } },
		{ source: 'ftp://files.example.com/a', badge: { label: 'ftp://files.example.com/a' } },
		{ source: 'not a url', badge: { label: 'not a url' } }
	])('$source', ({ source, badge }) => expect(sourceBadges([source])).toEqual([badge]));

	it('skips entries that are not text', () => {
		expect(sourceBadges([42, null, 'https://example.com'] as unknown[])).toEqual([{ label: 'example.com', href: 'https://example.com' }]);
	});
});

describe('response specs', () => {
	it('builds a reply as one markdown element that the catalog accepts', () => {
		const spec = buildReplySpec('**hi**', true);
		expect(spec).toEqual({
			root: 'response',
			elements: { response: { type: 'Element', props: { kind: 'markdown', text: '**hi**', streaming: true } } }
		});
		expect(responseCatalog.validate(spec).success).toBe(true);
	});

	it('puts a Listen button right before each voice choice, enabled while the choices are not', () => {
		const spec = buildQuestionSpec({ question: 'Which voice?', choices: ['Female American', 'Keep mine'] }, true);
		expect(spec.root).toBe('question');
		expect(spec.elements.question.children).toEqual(['prompt', 'options', 'hint']);
		expect(spec.elements.hint.props.text).toBe(CHOICE_HINT);
		expect(spec.elements.options.children).toEqual(['choice-0-preview', 'choice-0', 'choice-1']);
		expect(spec.elements['choice-0-preview']).toEqual({
			type: 'Element',
			props: { kind: 'button', text: 'Listen: Female American', variant: 'secondary' },
			on: { press: { action: 'preview', params: { voice: 'Female American' } } }
		});
		expect(spec.elements['choice-0'].props).toEqual({ kind: 'button', text: 'Female American', disabled: true });
		expect(spec.elements['choice-1'].on).toEqual({ press: { action: 'choose', params: { answer: 'Keep mine' } } });
		expect(responseCatalog.validate(spec).success).toBe(true);
	});

	it('offers a speed preview with the agent’s voice only when it has one', () => {
		const question = { question: 'How fast?', choices: ['slow', '1.1', 'Normal pace'] };
		const withVoice = buildQuestionSpec(question, false, 'Male British');
		expect(withVoice.elements.options.children).toEqual(['choice-0-preview', 'choice-0', 'choice-1-preview', 'choice-1', 'choice-2']);
		expect(withVoice.elements['choice-0-preview'].props.text).toBe('Listen: Slow');
		expect(withVoice.elements['choice-0-preview'].on?.press?.params).toEqual({ voice: 'Male British', speed: '0.9' });
		expect(withVoice.elements['choice-1-preview'].on?.press?.params).toEqual({ voice: 'Male British', speed: '1.1' });
		expect(buildQuestionSpec(question, false).elements.options.children).toEqual(['choice-0', 'choice-1', 'choice-2']);
	});

	it.each([
		{ choices: ['Female British'], offers: true },
		{ choices: ['FAST'], offers: true },
		{ choices: ['0.9'], offers: true },
		{ choices: ['Monday', 'Friday'], offers: false }
	])('voice test box beside $choices: $offers', ({ choices, offers }) =>
		expect(offersVoicePreview({ question: 'q', choices })).toBe(offers)
	);

	const voiceQuestion = { question: 'Which voice?', choices: ['Male British'], previewText: 'Thanks for calling.' };
	it.each([
		{ params: { voice: 'Male British' }, chosen: { speed: '1', sentence: '' }, sample: { voice: 'Male British', speed: '1', text: 'Thanks for calling.' } },
		{ params: { voice: 'Male British' }, chosen: { speed: '1.1', sentence: 'Hello there' }, sample: { voice: 'Male British', speed: '1.1', text: 'Hello there' } },
		{ params: { voice: 'Male British', speed: '0.9' }, chosen: { speed: '1.1', sentence: '' }, sample: { voice: 'Male British', speed: '0.9', text: 'Thanks for calling.' } },
		{ params: { speed: '0.9' }, chosen: { speed: '1', sentence: '' }, sample: null }
	])('a Listen press with $params and $chosen plays $sample', ({ params, chosen, sample }) =>
		expect(voicePreviewOf(params, chosen, voiceQuestion)).toEqual(sample)
	);
	it('plays an empty sentence when neither the box nor the question has one', () =>
		expect(voicePreviewOf({ voice: 'Male British' }, { speed: '1', sentence: '' }, { question: 'q', choices: [] })?.text).toBe('')
	);
});
