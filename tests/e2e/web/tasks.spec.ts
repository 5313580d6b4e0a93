// Call tasks in the Tasks panel: one started from the chat and stepped on the stand-in to its
// end, a retried target, and a task cancelled and removed. The stand-in steps a group only on
// its developer control here; the panel's 5 s poll runs on Playwright's clock.
import { expect, test, type Locator, type Page } from '@playwright/test';
import { api, backendUrl, demoUser, signIn } from './support';

test.use({ viewport: { width: 1280, height: 820 } });

const panel = (page: Page) => page.locator('#agent-recurring-tasks');
const groupCard = (page: Page, title: string) => panel(page).locator('article.task-card', { has: page.getByText(title, { exact: true }) });

/** One step of the group on the stand-in, then the panel's next poll. */
async function step(page: Page, email: string, groupId: string, times = 1): Promise<void> {
	for (let count = 0; count < times; count++) {
		const response = await fetch(backendUrl(`/dev/task-groups/${encodeURIComponent(groupId)}/step`), {
			method: 'POST',
			headers: { 'content-type': 'application/json' },
			body: JSON.stringify({ email })
		});
		expect(response.status, await response.clone().text()).toBe(200);
	}
	await page.clock.fastForward(5000);
}

async function send(page: Page, text: string) {
	const field = page.getByRole('textbox', { name: 'Message' });
	await field.fill(text);
	await field.press('Enter');
}

const target = (card: Locator, name: string) => card.getByRole('list', { name: 'Grouped task calls' }).getByRole('listitem').filter({ hasText: name });

test('a call task started in the chat is followed, stepped into, paused and resumed, to its comparison and its result in the chat', async ({ page }) => {
	await page.clock.install();
	const demo = await demoUser();
	await signIn(page, demo.email, demo.password);
	await send(page, 'Please start a task to compare whitening kit quotes');
	const reply = page.locator('.assistant-message', { hasText: 'I started the task Quotes for a teeth-whitening kit' });
	await expect(reply).toBeVisible();
	await reply.getByRole('button', { name: 'Task', exact: true }).click();

	await expect(panel(page)).toHaveAttribute('aria-label', 'Tasks for Front Desk');
	const card = groupCard(page, 'Quotes for a teeth-whitening kit');
	// The badge opens the panel on the task it names.
	await expect(card.locator('.task-preview')).toHaveAttribute('aria-expanded', 'true');
	await expect(card.locator('.status-pill')).toHaveText('In progress');
	const { taskGroups } = (await (await api('/app/telephony/tasks?agentId=agent-front-desk', { token: demo.token })).json()) as {
		taskGroups: { id: string; title: string }[];
	};
	const groupId = taskGroups.find((group) => group.title === 'Quotes for a teeth-whitening kit')!.id;

	await step(page, demo.email, groupId);
	await expect(card.locator('.status-pill')).toHaveText('Call 1 of 3');
	const banner = card.locator('.live-call-banner');
	await expect(banner).toContainText('Calling Bright Smile Supplies');
	await expect(banner).toContainText('Step 1 of 3: Ask for a quote for an LED teeth-whitening kit');
	const controls = banner.getByRole('group', { name: 'Live call controls' });
	await controls.getByRole('button', { name: 'Wait on hold' }).click();
	await expect(banner).toContainText('Waiting on hold · Bright Smile Supplies');
	await expect(banner).toContainText('AI speech is paused while on hold. Phone charges still apply.');
	await controls.getByRole('button', { name: 'Press 1' }).click();
	await expect(target(card, 'Bright Smile Supplies')).toContainText('Menu: pressed 1');

	await step(page, demo.email, groupId, 2);
	await expect(target(card, 'Bright Smile Supplies')).toContainText('Quote: $1,180');
	await expect(card.locator('.status-pill')).toHaveText('Needs you');
	await expect(banner).toContainText('Your assistant requested help with this call.');
	await expect(banner).toContainText('Calling DentaPro Wholesale');

	await card.getByRole('button', { name: 'Pause task' }).click();
	await expect(card.getByRole('button', { name: 'Resume task' })).toBeVisible();
	// A paused task keeps its running call on screen.
	await expect(banner).toBeVisible();
	await card.getByRole('button', { name: 'Resume task' }).click();
	await expect(card.getByRole('button', { name: 'Pause task' })).toBeVisible();

	await step(page, demo.email, groupId, 5);
	await expect(card.locator('.status-pill')).toHaveText('Completed');
	await expect(card.locator('.task-progress-fill')).toHaveAttribute('style', /width: 100%/);
	const comparison = card.getByRole('group', { name: 'Quote comparison' });
	await expect(comparison).toContainText('Quote comparison');
	await expect(comparison).toContainText('Lowest quoted price · $1,045 · DentaPro Wholesale');
	await expect(comparison).toContainText('Earliest confirmed availability');
	await expect(comparison).toContainText('Coastal Dental Depot');
	// The finished task posts its result to the agent's chat.
	await expect(page.locator('.assistant-message', { hasText: 'Quotes for a teeth-whitening kit is done: every call reached its target.' })).toBeVisible();
});

test('retries a missed target of a finished task, which runs again for it', async ({ page }) => {
	await page.clock.install();
	const demo = await demoUser();
	await signIn(page, demo.email, demo.password);
	await page.locator('.conversation-list').getByRole('button', { name: /Scheduler/ }).click();
	await page.getByRole('button', { name: 'Tasks', exact: true }).click();
	const card = groupCard(page, 'Quotes for a new autoclave');
	await expect(card.locator('.status-pill')).toHaveText('Awaiting follow-up');
	await card.locator('.task-preview').click();
	const missed = target(card, 'MedEquip East');
	await expect(missed).toHaveAttribute('data-item-status', 'missed');
	await expect(target(card, 'Capital Dental Supply').getByRole('button', { name: 'Retry call' })).toHaveCount(0);

	await missed.getByRole('button', { name: 'Retry call' }).click();
	await expect(missed).toContainText('Retry queued');
	await expect(card.locator('.status-pill')).toHaveText('In progress');
	await step(page, demo.email, 'group-demo-1');
	await expect(card.locator('.status-pill')).toHaveText('Call 2 of 2');
	await step(page, demo.email, 'group-demo-1', 3);
	await expect(missed).toContainText('Quote: $3,980.00');
	await expect(card.getByRole('group', { name: 'Quote comparison' })).toContainText('Lowest quoted price · $3,980.00 · MedEquip East');
});

test('cancels a scheduled task, then removes it', async ({ page }) => {
	const demo = await demoUser();
	await signIn(page, demo.email, demo.password);
	await page.getByRole('button', { name: 'Tasks', exact: true }).click();
	const card = groupCard(page, 'Invite patients to the open day');
	await expect(card.locator('.status-pill')).toHaveText('Scheduled');
	await expect(card.locator('.task-schedule time')).toBeVisible();
	await card.locator('.task-preview').click();
	await card.getByRole('button', { name: 'Cancel task' }).click();
	await expect(card.locator('.status-pill')).toHaveText('Cancelled');
	await expect(card.getByRole('listitem').filter({ hasText: 'Cancelled' })).toHaveCount(3);
	await card.getByRole('button', { name: 'Remove task' }).click();
	await expect(card).toHaveCount(0);
	await page.reload();
	await page.getByRole('button', { name: 'Tasks', exact: true }).click();
	await expect(groupCard(page, 'Chase unpaid invoices')).toBeVisible();
	await expect(groupCard(page, 'Invite patients to the open day')).toHaveCount(0);
});
