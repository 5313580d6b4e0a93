import { render, screen } from '@testing-library/svelte';
import { tick } from 'svelte';
import { expect, it, vi } from 'vitest';
import StackHost from './testing/StackHost.svelte';

// The renderer's module, held back until the test lets it arrive.
const held = vi.hoisted(() => {
	let open!: () => void;
	return { loads: 0, arrived: new Promise<void>((resolve) => (open = resolve)), open: () => open() };
});
vi.mock('./stack', async () => {
	held.loads += 1;
	await held.arrived;
	return {};
});

it('loads the response renderer once, when first needed, and hands it at once to later users', async () => {
	const first = render(StackHost, { needed: false });
	await tick();
	expect(held.loads).toBe(0);

	await first.rerender({ needed: true });
	await vi.waitFor(() => expect(held.loads).toBe(1));
	expect(screen.getByText('waiting')).toBeInTheDocument();
	held.open();
	await screen.findByText('ready');
	first.unmount();

	render(StackHost, { needed: false });
	expect(screen.getByText('ready')).toBeInTheDocument();
	expect(held.loads).toBe(1);
});
