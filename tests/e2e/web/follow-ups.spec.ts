// Follow-ups worked in the Tasks panel and in the agent editor, the link that focuses one, and
// recurring tasks deleted while the chat adds another.
import { expect, test, type Page } from '@playwright/test';
import { api, appUrl, demoUser, signIn } from './support';

test.use({ viewport: { width: 1280, height: 820 } });

const panel = (page: Page) => page.locator('#agent-recurring-tasks');
const followUp = (page: Page, text: string) => panel(page).locator('article.follow-up-card', { hasText: text });

test('approves a booking and calls a customer back from the Tasks panel; the callback is in the call log', async ({ page }) => {
	const demo = await demoUser();
	await signIn(page, demo.email, demo.password);
	await page.getByRole('button', { name: 'Tasks', exact: true }).click();
	const section = panel(page).locator('details', { hasText: 'Callbacks & follow-ups' }).first();
	await expect(section).toHaveAttribute('open', '');
	await expect(section.locator('summary')).toContainText('5 open');

	const booking = followUp(page, 'Booking approval');
	await expect(booking).toContainText('Tom Becker · +12025550112');
	await booking.getByRole('button', { name: 'Approve booking' }).click();
	await expect(booking).toContainText('approved · booking-confirmed');
	await expect(booking.getByRole('button')).toHaveCount(0);
	await expect(section.locator('summary')).toContainText('4 open');

	const callback = followUp(page, 'Maria Lopez');
	await callback.getByRole('button', { name: 'Call customer' }).click();
	await expect(callback).toContainText('open · calling-customer');
	await expect(callback.getByRole('button', { name: 'Call customer' })).toHaveCount(0);
	await expect(callback.getByRole('button', { name: 'Mark completed' })).toBeVisible();

	await page.getByRole('button', { name: 'Call log', exact: true }).click();
	const newest = page.locator('#agent-call-log details[data-call-id]').first();
	await expect(newest.locator('summary strong')).toHaveText('Maria Lopez');
	await newest.locator('summary').click();
	await expect(newest).toContainText('Callback request');
	await expect(newest.getByRole('button', { name: 'View task' })).toBeVisible();
});

test('the call-history link focuses its follow-up in the editor, and an action on a changed follow-up shows the refusal and reloads', async ({ page }) => {
	const demo = await demoUser();
	await signIn(page, demo.email, demo.password);
	await page.goto(appUrl('/app/assistants?phone=setup&agent=agent-front-desk&task=followup-demo-1'));
	const host = page.locator('#agent-editor-panel-follow-ups');
	await expect(host).toBeVisible();
	const card = page.locator('#phone-task-followup-demo-1');
	await expect(card).toBeFocused();
	await expect(page.getByRole('tab', { name: 'Follow-ups (5)' })).toBeVisible();
	await expect(host.locator('#phone-task-followup-fd-kim')).toContainText('Callback requested. Check call history for its outcome.');

	// Another device calls the customer back meanwhile.
	const elsewhere = await api('/app/telephony/tasks', { method: 'POST', token: demo.token, json: { id: 'followup-demo-1', version: 1, action: 'call-customer' } });
	expect(elsewhere.status).toBe(200);
	await card.getByRole('button', { name: 'Call customer' }).click();
	await expect(host.getByRole('alert')).toHaveText('This follow-up changed meanwhile. The list now shows its latest state.');
	await expect(card).toContainText('Callback dialing. Check call history for its outcome.');
	await expect(card.getByRole('button', { name: 'Call customer' })).toHaveCount(0);

	await card.getByRole('button', { name: 'Mark completed' }).click();
	await expect(host.getByRole('alert')).toHaveCount(0);
	await expect(card).toContainText('completed · done');
	await expect(page.getByRole('tab', { name: 'Follow-ups (4)' })).toBeVisible();
});

test('deletes a recurring task while the chat adds another: after a reload both the new one and the other agent’s remain', async ({ page }) => {
	await page.clock.install();
	const demo = await demoUser();
	await signIn(page, demo.email, demo.password);
	await page.getByRole('button', { name: 'Tasks', exact: true }).click();
	const recurring = panel(page).locator('details', { hasText: 'Recurring tasks' }).last();
	await expect(recurring.locator('summary')).toContainText('1 scheduled');

	const field = page.getByRole('textbox', { name: 'Message' });
	await field.fill('Please propose a recurring task');
	await field.press('Enter');
	const proposal = page.getByRole('region', { name: 'Proposed actions' }).getByRole('article');
	await proposal.getByRole('button', { name: 'Approve task' }).click();
	await expect(proposal.getByRole('status')).toHaveText('Task scheduled');
	await page.clock.fastForward(5000);
	await expect(recurring.getByText('Monthly supplier check')).toBeVisible();

	await recurring.getByText('Weekly call summary').click();
	await recurring.getByRole('button', { name: 'Delete task' }).click();
	await expect(recurring.getByText('Weekly call summary')).toHaveCount(0);
	await expect(panel(page).getByRole('heading', { name: 'Tasks' })).toBeFocused();

	await page.reload();
	await page.getByRole('button', { name: 'Tasks', exact: true }).click();
	await expect(recurring.locator('summary')).toContainText('1 scheduled');
	await expect(recurring.getByText('Monthly supplier check')).toBeVisible();
	const stored = (await (await api('/app/data/recurring', { token: demo.token })).json()) as { value: { title: string }[] };
	expect(stored.value.map((task) => task.title).sort()).toEqual(['Confirm tomorrow’s appointments', 'Monthly supplier check']);
});
