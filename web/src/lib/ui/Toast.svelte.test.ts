import { fireEvent, render, screen } from '@testing-library/svelte';
import { createRawSnippet } from 'svelte';
import { describe, expect, it, vi } from 'vitest';
import Toast from './Toast.svelte';

const message = createRawSnippet(() => ({ render: () => '<span>Saved</span>' }));

describe('Toast', () => {
	it.each(['status', 'alert'] as const)('announces itself with role %s', (role) => {
		render(Toast, { props: { role, children: message } });
		expect(screen.getByRole(role)).toHaveTextContent('Saved');
		expect(screen.getByRole(role)).toHaveClass('toast');
	});

	it('is dismissed by its close button and does not come back', async () => {
		const ondismiss = vi.fn();
		render(Toast, { props: { ondismiss, children: message } });
		const close = screen.getByRole('button', { name: 'Dismiss notification' });
		expect(close).toHaveClass('toast-close');
		expect(close).toHaveAttribute('data-tamsoli-close');
		expect(close.querySelector('[data-icon="close"]')).not.toBeNull();
		await fireEvent.click(close);
		expect(ondismiss).toHaveBeenCalledOnce();
		expect(screen.queryByRole('status')).toBeNull();
	});

	it('starts centred', () => {
		render(Toast, { props: { children: message } });
		expect(screen.getByRole('status').style.transform).toBe('translateX(calc(-50% + 0px))');
	});
});
