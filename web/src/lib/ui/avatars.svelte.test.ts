import { fireEvent, render } from '@testing-library/svelte';
import { describe, expect, it } from 'vitest';
import AgentAvatar from './AgentAvatar.svelte';
import AppIcon from './AppIcon.svelte';
import ScrollRegion from './ScrollRegion.svelte';
import UserAvatar from './UserAvatar.svelte';

describe('AppIcon', () => {
	it('draws a named icon at its size, hidden from screen readers', () => {
		const { container } = render(AppIcon, { props: { name: 'phone', size: 20 } });
		const svg = container.querySelector('svg')!;
		expect(svg).toHaveAttribute('data-icon', 'phone');
		expect(svg).toHaveAttribute('aria-hidden', 'true');
		expect(svg).toHaveAttribute('width', '20');
		expect(svg.getAttribute('class')).toContain('lucide-phone');
	});

	it('draws the "more" icon for an unknown name and keeps the name', () => {
		const { container } = render(AppIcon, { props: { name: 'no-such-icon' } });
		const svg = container.querySelector('svg')!;
		expect(svg).toHaveAttribute('data-icon', 'no-such-icon');
		expect(svg.getAttribute('class')).toContain('lucide-ellipsis');
		expect(svg).toHaveAttribute('width', '18');
	});
});

describe('AgentAvatar', () => {
	it('gives every instance its own gradient ids', () => {
		const first = render(AgentAvatar, { props: { background: true } }).container;
		const second = render(AgentAvatar, { props: { background: true } }).container;
		const ids = [...first.querySelectorAll('linearGradient'), ...second.querySelectorAll('linearGradient')].map((g) => g.id);
		expect(new Set(ids).size).toBe(4);
		const mark = first.querySelector('g')!;
		expect(mark.getAttribute('fill')).toBe(`url(#${first.querySelectorAll('linearGradient')[0].id})`);
	});

	it.each([
		{ props: {}, viewBox: '64 64 384 384', top: 'var(--color-logo-highlight)' },
		{ props: { background: true }, viewBox: '0 0 512 512', top: 'var(--color-logo-highlight)' },
		{ props: { color: '#f472b6' }, viewBox: '64 64 384 384', top: 'color-mix(in srgb, var(--agent-accent) 65%, var(--color-logo-highlight))' },
		{ props: { color: '#f472b6', monochrome: true }, viewBox: '64 64 384 384', top: 'var(--agent-accent)' }
	])('draws $props with view box $viewBox', ({ props, viewBox, top }) => {
		const svg = render(AgentAvatar, { props: { size: 40, ...props } }).container.querySelector('svg')!;
		expect(svg).toHaveAttribute('viewBox', viewBox);
		expect(svg).toHaveAttribute('width', '40');
		expect(svg).toHaveClass('paper-avatar', 'shrink-0');
		expect(svg.querySelectorAll('rect')).toHaveLength(viewBox === '0 0 512 512' ? 1 : 0);
		const stops = svg.querySelectorAll('linearGradient')[0].querySelectorAll('stop');
		expect((stops[1] as SVGElement).style.getPropertyValue('stop-color')).toBe(top);
	});
});

describe('UserAvatar', () => {
	it('falls back to the mark after a failed picture and tries a new one again', async () => {
		const { container, rerender } = render(UserAvatar, { props: { image: 'https://pics.example.test/a.png', size: 40 } });
		const img = container.querySelector('img')!;
		expect(img).toHaveAttribute('referrerpolicy', 'no-referrer');
		expect(img).toHaveAttribute('alt', '');
		await fireEvent.error(img);
		expect(container.querySelector('img')).toBeNull();
		expect(container.querySelector('svg.paper-avatar')).toHaveAttribute('width', '40');
		await rerender({ image: 'https://pics.example.test/b.png' });
		expect(container.querySelector('img')).toHaveAttribute('src', 'https://pics.example.test/b.png');
	});

	it('shows the mark without a picture', () => {
		const { container } = render(UserAvatar, { props: { image: null } });
		expect(container.querySelector('svg.paper-avatar')).toHaveAttribute('width', '34');
	});
});

describe('ScrollRegion', () => {
	it('fades in its top edge over the first 24 px of scrolling', async () => {
		const { container } = render(ScrollRegion, { props: { class: 'conversation-list', surface: 'primary' } });
		const region = container.querySelector('.scroll-region')!;
		expect(region).toHaveClass('primary-surface');
		const scroller = container.querySelector<HTMLElement>('.conversation-list')!;
		const fade = container.querySelector<HTMLElement>('.scroll-fade')!;
		expect(fade).toHaveAttribute('aria-hidden', 'true');
		expect(fade.querySelectorAll('i')).toHaveLength(3);
		for (const [top, opacity] of [[12, '0.5'], [48, '1'], [0, '0']] as const) {
			scroller.scrollTop = top;
			await fireEvent.scroll(scroller);
			expect(fade.style.opacity).toBe(opacity);
		}
	});
});
