import '@testing-library/jest-dom/vitest';
import { fireEvent, render, screen } from '@testing-library/svelte';
import { afterEach, describe, expect, it, vi } from 'vitest';
import AssistantMarkdown from './AssistantMarkdown.svelte';
import type { ResponseSpec } from './catalog';
import { buildQuestionSpec } from './specs';
import RenderHost from './testing/RenderHost.svelte';

function setReducedMotion(reduce: boolean) {
	window.matchMedia = ((query: string) => ({
		matches: reduce && query.includes('reduce'),
		media: query,
		addEventListener() {},
		removeEventListener() {}
	})) as unknown as typeof window.matchMedia;
}

afterEach(() => setReducedMotion(false));

const tokens = (container: HTMLElement) => [...container.querySelectorAll('.stream-token')].map((span) => span.textContent);

describe('AssistantMarkdown', () => {
	it('renders sanitised markdown and leaves a finished reply unmarked', () => {
		const { container } = render(AssistantMarkdown, { text: 'Hello **there**\n<img src=x onerror=alert(1)>' });
		const root = container.querySelector('.assistant-markdown')!;
		expect(root.querySelector('strong')?.textContent).toBe('there');
		expect(root.querySelector('br')).not.toBeNull();
		expect(root.querySelector('img')).toBeNull();
		expect(tokens(container)).toEqual([]);
	});

	it('wraps only the words added since the last render', async () => {
		const { container, rerender } = render(AssistantMarkdown, { text: 'Hello', streaming: true });
		expect(tokens(container)).toEqual(['Hello']);
		await rerender({ text: 'Hello **big** world', streaming: true });
		expect(tokens(container)).toEqual([' ', 'big', ' world']);
		expect(container.querySelector('.assistant-markdown')!.textContent?.trim()).toBe('Hello big world');
		await rerender({ text: 'Hello **big** world, again', streaming: true });
		expect(tokens(container)).toEqual([', again']);
	});

	it('wraps everything after the first changed character when the reply is rewritten', async () => {
		const { container, rerender } = render(AssistantMarkdown, { text: 'Good morning', streaming: true });
		await rerender({ text: 'Good evening', streaming: true });
		expect(tokens(container)).toEqual(['evening']);
	});

	it('wraps nothing when reduced motion is preferred', async () => {
		setReducedMotion(true);
		const { container, rerender } = render(AssistantMarkdown, { text: 'One', streaming: true });
		await rerender({ text: 'One two', streaming: true });
		expect(tokens(container)).toEqual([]);
	});
});

describe('response renderer', () => {
	const card: ResponseSpec = {
		root: 'card',
		elements: {
			card: { type: 'Element', props: { kind: 'card', title: 'Add contact' }, children: ['body', 'actions'] },
			body: { type: 'Element', props: { kind: 'text', text: 'Maria\nLopez' } },
			actions: { type: 'Element', props: { kind: 'actions' }, children: ['share', 'approve'] },
			share: { type: 'Element', props: { kind: 'checkbox', text: 'Use on calls' }, on: { enabled: { action: 'shareOnCalls', params: { checked: true } }, disabled: { action: 'shareOnCalls', params: { checked: false } } } },
			approve: { type: 'Element', props: { kind: 'button', text: 'Approve' }, on: { press: { action: 'approve', params: { id: 'job-1' } } } }
		}
	};

	it('collapses and closes a card without calling anything', async () => {
		const approve = vi.fn();
		const { container } = render(RenderHost, { spec: card, handlers: { approve } });
		expect(screen.getByText('Add contact')).toBeInTheDocument();
		const toggle = screen.getByRole('button', { name: 'Minimize card' });
		expect(toggle).toHaveAttribute('aria-expanded', 'true');
		await fireEvent.click(toggle);
		expect(screen.queryByRole('button', { name: 'Approve' })).toBeNull();
		expect(screen.getByRole('button', { name: 'Expand card' })).toHaveAttribute('aria-expanded', 'false');
		await fireEvent.click(screen.getByRole('button', { name: 'Expand card' }));
		await fireEvent.click(screen.getByRole('button', { name: 'Close card' }));
		expect(container.querySelector('.json-card')).toBeNull();
		expect(approve).not.toHaveBeenCalled();
	});

	it('calls the bound handler with its params, and tells a tick from a clear', async () => {
		const approve = vi.fn();
		const shareOnCalls = vi.fn();
		render(RenderHost, { spec: card, handlers: { approve, shareOnCalls } });
		await fireEvent.click(screen.getByRole('button', { name: 'Approve' }));
		expect(approve).toHaveBeenCalledWith({ id: 'job-1' });
		const box = screen.getByRole('checkbox', { name: 'Use on calls' });
		await fireEvent.click(box);
		await fireEvent.click(box);
		expect(shareOnCalls.mock.calls).toEqual([[{ checked: true }], [{ checked: false }]]);
		expect(screen.getByRole('group', { name: 'Approval actions' })).toBeInTheDocument();
	});

	it('keeps Listen buttons usable while the choices are disabled', async () => {
		const choose = vi.fn();
		const preview = vi.fn();
		render(RenderHost, {
			spec: buildQuestionSpec({ question: 'Which voice?', choices: ['Male British', 'Keep it'] }, true),
			handlers: { choose, preview }
		});
		expect(screen.getByRole('article', { name: 'Chat choices' })).toBeInTheDocument();
		expect(screen.getByRole('button', { name: 'Male British' })).toBeDisabled();
		await fireEvent.click(screen.getByRole('button', { name: 'Listen: Male British' }));
		expect(preview).toHaveBeenCalledWith({ voice: 'Male British' });
		expect(choose).not.toHaveBeenCalled();
		const names = screen.getAllByRole('button').map((button) => button.textContent);
		expect(names).toEqual(['Listen: Male British', 'Male British', 'Keep it']);
	});

	it('renders nothing for an unknown type, bad props or a loop, and leaves unbound buttons inert', async () => {
		const spec: ResponseSpec = {
			root: 'a',
			elements: {
				a: { type: 'Element', props: { kind: 'options' }, children: ['b', 'c', 'd', 'a', 'missing'] },
				b: { type: 'Other' as 'Element', props: { kind: 'text', text: 'unknown type' } },
				c: { type: 'Element', props: { kind: 'nope', text: 'bad kind' } as never },
				d: { type: 'Element', props: { kind: 'button', text: 'Go' }, on: { press: { action: 'reject', params: { id: 'x' } } } }
			}
		};
		const { container } = render(RenderHost, { spec });
		expect(container.textContent).not.toContain('unknown type');
		expect(container.textContent).not.toContain('bad kind');
		expect(container.querySelectorAll('.json-options')).toHaveLength(1);
		await fireEvent.click(screen.getByRole('button', { name: 'Go' }));
	});
});
