import { fireEvent, render, screen } from '@testing-library/svelte';
import { tick } from 'svelte';
import { beforeAll, describe, expect, it } from 'vitest';
import SelectField from './SelectField.svelte';
import { installPopoverStandIn } from './testing/popover';

beforeAll(installPopoverStandIn);

describe('SelectField', () => {
	it('takes strings as both value and label, and value-label pairs as they are', () => {
		render(SelectField, { props: { label: 'Time zone', value: 'utc', options: ['Europe/Berlin', { value: 'utc', label: 'UTC' }] } });
		const trigger = screen.getByRole('button', { name: 'Time zone' });
		expect(trigger).toHaveClass('select-field');
		expect(trigger).toHaveTextContent('UTC');
		expect(screen.getAllByRole('option', { hidden: true }).map((option) => option.textContent?.trim())).toEqual(['Europe/Berlin', 'UTC']);
	});

	it('sets its value to the chosen option', async () => {
		render(SelectField, { props: { label: 'Language', value: 'English', options: ['English', 'German'] } });
		const trigger = screen.getByRole('button', { name: 'Language' });
		await fireEvent.keyDown(trigger, { key: 'ArrowDown' });
		await tick();
		await fireEvent.click(screen.getByRole('option', { name: 'German', hidden: true }));
		expect(trigger).toHaveTextContent('German');
		expect(screen.getByRole('option', { name: 'German', hidden: true })).toHaveAttribute('aria-selected', 'true');
	});

	it('is disabled with its prop', () => {
		render(SelectField, { props: { label: 'Language', value: 'English', options: ['English'], disabled: true } });
		expect(screen.getByRole('button', { name: 'Language' })).toBeDisabled();
	});
});
