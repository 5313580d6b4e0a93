import { fireEvent, screen } from '@testing-library/svelte';
import { describe, expect, it } from 'vitest';
import { confirmAccountSwitch } from './account-switch';

describe('confirmAccountSwitch', () => {
	it.each([
		{ answer: 'Switch account', expected: true },
		{ answer: 'Stay signed in', expected: false },
		{ answer: 'Escape', expected: false }
	])('$answer answers $expected and takes the dialog away', async ({ answer, expected }) => {
		const asked = confirmAccountSwitch('other@shop.test');
		const dialog = await screen.findByRole('alertdialog', { name: 'Switch account?' });
		expect(dialog).toHaveTextContent('other@shop.test');
		expect(screen.getByRole('button', { name: 'Stay signed in' })).toHaveFocus();
		await fireEvent.keyDown(dialog, { key: 'Tab' });
		expect(screen.getByRole('button', { name: 'Switch account' })).toHaveFocus();
		await fireEvent.keyDown(dialog, { key: 'Tab', shiftKey: true });
		expect(screen.getByRole('button', { name: 'Stay signed in' })).toHaveFocus();
		if (answer === 'Escape') await fireEvent.keyDown(dialog, { key: 'Escape' });
		else await fireEvent.click(screen.getByRole('button', { name: answer }));
		expect(await asked).toBe(expected);
		expect(screen.queryByRole('alertdialog')).toBeNull();
	});
});
