// Stepping into a live call raised on the stand-in, and the call log's 15 s refresh with
// older pages loaded.
import { expect, test, type Page } from '@playwright/test';
import { backendUrl, demoUser, signIn } from './support';

test.use({ viewport: { width: 1280, height: 820 } });

async function raiseCall(email: string, fields: Record<string, unknown> = {}): Promise<string> {
	const response = await fetch(backendUrl('/dev/live-call'), {
		method: 'POST',
		headers: { 'content-type': 'application/json' },
		body: JSON.stringify({ email, ...fields })
	});
	expect(response.status).toBe(201);
	return ((await response.json()) as { id: string }).id;
}

async function endCall(email: string, id: string): Promise<void> {
	const response = await fetch(backendUrl(`/dev/live-call/${encodeURIComponent(id)}/end`), {
		method: 'POST',
		headers: { 'content-type': 'application/json' },
		body: JSON.stringify({ email })
	});
	expect(response.status).toBe(200);
}

const callLog = (page: Page) => page.locator('#agent-call-log');

test('steps into a live call: hold, resume, press 1, join, then hang up to its transcript and summary', async ({ page }) => {
	const demo = await demoUser();
	await signIn(page, demo.email, demo.password);
	const id = await raiseCall(demo.email, { contactName: 'Dana Reyes', alertReason: 'Asked for the owner' });
	await page.getByRole('button', { name: 'Call log' }).click();
	const call = callLog(page).locator(`details[data-call-id="${id}"]`);
	await call.locator('summary').click();
	const controls = call.locator('dd.live-actions');
	await expect(call.getByText('Asked for the owner')).toBeVisible();

	await controls.getByRole('button', { name: 'Wait on hold' }).click();
	await expect(call.locator('.call-meta')).toContainText('On hold');
	await controls.getByRole('button', { name: 'Resume AI' }).click();
	await expect(controls.getByRole('button', { name: 'Wait on hold' })).toBeVisible();
	await expect(call.locator('.call-meta')).toContainText('in progress');

	await controls.getByRole('button', { name: 'Press 1' }).click();
	await expect(call.getByText('Pressed 1')).toBeVisible();

	await controls.getByRole('button', { name: 'Join via human handoff number' }).click();
	await expect(callLog(page).getByRole('status').filter({ hasText: 'Calling the human handoff number. Answer and press 1 to connect.' })).toBeVisible();
	await expect(call.locator('dt', { hasText: 'Human handoff' }).locator('+ dd')).toHaveText('+12025550199');

	await controls.getByRole('button', { name: 'Hang up' }).click();
	await expect(controls).toHaveCount(0);
	await expect(call.locator('.call-meta')).toContainText('completed');
	const summary = call.locator('.call-summary');
	await expect(summary.getByText(/^Front Desk: Hello, you are speaking with Front Desk/)).toBeVisible();
	await expect(summary.getByText('We’re still working on the summary.')).toBeVisible();
	// The summary follows a few seconds after the call ends.
	await expect(async () => {
		await callLog(page).getByRole('button', { name: 'Refresh call history' }).click();
		await expect(summary.getByText(/^Dana Reyes spoke with Front Desk/)).toBeVisible({ timeout: 1000 });
	}).toPass({ timeout: 15_000, intervals: [1000] });
});

test('shows a call ended on the server at the next 15 s refresh, keeping the older pages', async ({ page }) => {
	await page.clock.install();
	const demo = await demoUser();
	const id = await raiseCall(demo.email, { urgent: false, contactName: 'Quiet Caller' });
	await signIn(page, demo.email, demo.password);
	await page.getByRole('button', { name: 'Call log' }).click();
	const log = callLog(page);
	const calls = log.locator('details[data-call-id]');
	await expect(calls).toHaveCount(20);
	await log.getByRole('button', { name: 'Load earlier calls' }).click();
	await expect(calls).toHaveCount(40);
	const live = log.locator(`details[data-call-id="${id}"]`);
	await expect(live.locator('.call-meta')).toContainText('in progress');

	await endCall(demo.email, id);
	await page.clock.fastForward(15_000);
	await expect(live.locator('.call-meta')).toContainText('completed');
	await expect(calls).toHaveCount(40);
	await log.getByRole('button', { name: 'Load earlier calls' }).click();
	await expect(calls).toHaveCount(47);
});
