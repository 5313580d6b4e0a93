// Streams a long reply into AssistantMarkdown chunk by chunk, the way the chat grows a
// running job's reply, and times each update beside the full path (the whole reply parsed,
// sanitised, set and revealed on every change) and marked alone on the same text.
import { flushSync, mount, unmount } from 'svelte';
import { Marked } from 'marked';
import AssistantMarkdown from '$lib/dashboard/render/AssistantMarkdown.svelte';
import { renderReply, revealNewText } from '$lib/dashboard/render/markdown';

export interface Sample {
	chars: number;
	component: number;
	full: number;
	marked: number;
}

function reply(size: number): string {
	const parts: string[] = [];
	for (let section = 1; parts.join('').length < size; section++) {
		parts.push(
			`## Part ${section}: what callers ask\n\nMost callers want **opening hours**, prices and a booking. ` +
				`When the line is busy I take a message and call back within the hour, and I send a [summary](https://example.com/s${section}).\n` +
				`A second line follows a single break.\n\n` +
				`1. Greet the caller by name when the number is known\n2. Answer from the knowledge you gave me\n3. Offer the next free slot\n\n` +
				`| Need | What I do |\n| :--- | ---: |\n| Hours | Answer |\n| Booking | Offer a slot |\n\n` +
				'```ts\nconst slot = nextFreeSlot(calendar);\n```\n\n> Callers liked the short answers.\n\n'
		);
	}
	return parts.join('').slice(0, size);
}

export function runBench(size = 24 * 1024, chunk = 100): Sample[] {
	const text = reply(size);
	const target = document.createElement('div');
	document.body.append(target);
	const props = $state({ text: '', streaming: true });
	const app = mount(AssistantMarkdown, { target, props });
	const fullRoot = document.createElement('div');
	fullRoot.className = 'assistant-markdown';
	document.body.append(fullRoot);
	let previous = '';
	const marked = new Marked({ gfm: true, breaks: true, async: false });
	const samples: Sample[] = [];
	for (let end = chunk; end < text.length + chunk; end += chunk) {
		const slice = text.slice(0, Math.min(end, text.length));
		let start = performance.now();
		props.text = slice;
		flushSync();
		const component = performance.now() - start;
		start = performance.now();
		fullRoot.innerHTML = renderReply(slice);
		previous = revealNewText(fullRoot, previous, true);
		const full = performance.now() - start;
		start = performance.now();
		marked.parse(slice);
		const markedOnly = performance.now() - start;
		samples.push({ chars: slice.length, component, full, marked: markedOnly });
	}
	unmount(app);
	target.remove();
	fullRoot.remove();
	return samples;
}

(window as unknown as { runBench: typeof runBench }).runBench = runBench;
