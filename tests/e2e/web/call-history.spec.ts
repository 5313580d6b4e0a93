// The call history of the demo account: paging an agent's call log, search, the Calls
// section's agent filter and a single call by link, and playing a seeded recording.
import { expect, test, type Page } from '@playwright/test';
import { appUrl, demoUser, signIn } from './support';

test.use({ viewport: { width: 1280, height: 820 } });

const callLog = (page: Page) => page.locator('#agent-call-log');
const calls = (page: Page) => page.locator('details[data-call-id]');

async function openCallLog(page: Page) {
	const demo = await demoUser();
	await signIn(page, demo.email, demo.password);
	await page.getByRole('button', { name: 'Call log' }).click();
	await expect(page.getByRole('complementary', { name: 'Call log for Front Desk' })).toBeVisible();
	await expect(calls(page)).toHaveCount(20);
}

test('pages Front Desk’s call log to its end and searches it', async ({ page }) => {
	await openCallLog(page);
	const log = callLog(page);
	const earlier = log.getByRole('button', { name: 'Load earlier calls' });
	await earlier.click();
	await expect(calls(page)).toHaveCount(40);
	await earlier.click();
	await expect(calls(page)).toHaveCount(46);
	await expect(earlier).toHaveCount(0);
	const ids = await calls(page).evaluateAll((elements) => elements.map((element) => element.getAttribute('data-call-id')));
	expect(new Set(ids).size).toBe(46);

	await log.getByRole('searchbox', { name: 'Search calls' }).fill('maria');
	await expect(calls(page)).toHaveCount(6);
	for (const title of await calls(page).locator('summary strong').allTextContents()) {
		expect(['Maria Lopez', 'Elm Street Pharmacy']).toContain(title);
	}
	await expect(earlier).toHaveCount(0);
});

test('filters the Calls section by agent, searches every agent’s calls and shows one call by link', async ({ page }) => {
	const demo = await demoUser();
	await signIn(page, demo.email, demo.password);
	await page.goto(appUrl('/app/calls'));
	const history = page.getByRole('region', { name: 'Call history' });
	await expect(calls(page)).toHaveCount(20);
	await expect(history.getByRole('button', { name: 'Load earlier calls' })).toBeVisible();

	await history.getByRole('combobox', { name: 'Agent' }).selectOption({ label: 'Scheduler' });
	await expect(calls(page)).toHaveCount(10);
	await expect(history.getByRole('button', { name: 'Load earlier calls' })).toHaveCount(0);
	await history.getByRole('combobox', { name: 'Agent' }).selectOption({ label: 'All agents' });
	await history.getByRole('searchbox', { name: 'Search calls' }).fill('autoclave');
	await expect(calls(page)).toHaveCount(2);
	await expect(calls(page).locator('summary strong')).toHaveText(['Capital Dental Supply', 'MedEquip East']);

	await page.goto(appUrl('/app/calls?call=call-demo-1'));
	await expect(calls(page)).toHaveCount(1);
	const call = page.locator('details[data-call-id="call-demo-1"]');
	await expect(call).toHaveAttribute('open', '');
	await expect(call.locator('.call-agent')).toHaveText('Front Desk');
	await expect(call.getByRole('button', { name: 'View task' })).toBeVisible();
	await expect(call.getByText('Maria Lopez says her crown feels loose.', { exact: false })).toBeVisible();
	await expect(history.getByRole('searchbox')).toHaveCount(0);
	await history.getByRole('link', { name: 'All calls' }).click();
	await expect(page).toHaveURL(/\/app\/calls$/);
	await expect(calls(page)).toHaveCount(20);
	await expect(history.getByRole('combobox', { name: 'Agent' })).toBeVisible();
});

test('plays a seeded recording, and retries one whose fetch failed', async ({ page }) => {
	await openCallLog(page);
	const call = callLog(page).locator('details[data-call-id="call-demo-1"]');
	await call.locator('summary').click();

	// The first fetch fails on the way.
	let failures = 1;
	await page.route('**/app/telephony/calls/call-demo-1/recording', (route) =>
		failures-- > 0 ? route.fulfill({ status: 502, body: 'Bad gateway' }) : route.fallback()
	);
	await call.getByRole('button', { name: 'Load recording' }).click();
	await call.getByRole('button', { name: 'Retry recording' }).click();

	const player = call.getByRole('group', { name: 'Call recording' });
	await expect(player.locator('.recording-time')).toHaveText('0:00 / 1:01');
	await expect(player.getByRole('slider', { name: 'Recording position' })).toBeEnabled();
	await player.getByRole('button', { name: 'Play recording' }).click();
	await expect(player.getByRole('button', { name: 'Pause recording' })).toBeVisible();
	await expect(player.locator('.recording-time')).not.toHaveText('0:00 / 1:01', { timeout: 5000 });
	await expect(player.getByRole('alert')).toHaveCount(0);
	await player.getByRole('button', { name: 'Pause recording' }).click();
	await expect(player.getByRole('button', { name: 'Play recording' })).toBeVisible();
});
