import { readFile } from 'node:fs/promises';
import { expect, test, type Page, type Request } from '@playwright/test';
import { api, appUrl, demoUser, signIn } from './support';

test.use({ viewport: { width: 1280, height: 820 } });

const isCalendarLoad = (request: Request) => request.method() === 'GET' && request.url().endsWith('/app/connectors/calendar');
const connectorRow = (page: Page, name: string) => page.locator('.connector-row', { hasText: name });

test('Connect Calendar opens the stand-in page, the preview turns connected and active, and closing stops the polling', async ({ page }) => {
	await page.clock.install();
	const demo = await demoUser();
	await signIn(page, demo.email, demo.password);
	await page.goto(appUrl('/app/settings?tab=connectors'));
	await expect(connectorRow(page, 'Calendar')).toContainText('Not connected');
	const loads: Request[] = [];
	page.on('request', (request) => {
		if (isCalendarLoad(request)) loads.push(request);
	});

	await connectorRow(page, 'Calendar').getByRole('button', { name: 'Manage' }).click();
	const preview = page.getByRole('dialog', { name: 'Preview details' });
	await expect(preview.getByRole('heading', { name: 'Calendar' })).toBeVisible();
	await expect(preview.getByRole('switch', { name: 'Activate Calendar' })).toBeDisabled();
	const popup = page.waitForEvent('popup');
	await preview.getByRole('button', { name: 'Connect Calendar' }).click();
	const authorization = await popup;
	expect(new URL(authorization.url()).pathname).toBe('/connectors/calendar/authorize');
	await expect(authorization.getByRole('heading', { name: 'Calendar connected' })).toBeVisible();
	await authorization.close();

	// The preview learns the result from its polling, every 2 s while it is open.
	await page.clock.runFor(2000);
	await expect(preview.getByText(`Connected to ${demo.email}`)).toBeVisible();
	await expect(preview.getByRole('button', { name: 'Reconnect Calendar' })).toBeVisible();
	const saved = page.waitForResponse((response) => response.url().endsWith('/app/data/product') && response.request().method() === 'PUT');
	await preview.getByRole('switch', { name: 'Activate Calendar' }).check();
	await page.clock.runFor(400);
	expect((await saved).ok()).toBe(true);

	await preview.getByRole('button', { name: 'Close preview' }).click();
	await expect(preview).toBeHidden();
	await expect(connectorRow(page, 'Calendar')).toContainText('Active');
	const polled = loads.length;
	expect(polled).toBeGreaterThanOrEqual(1);
	await page.clock.runFor(6000);
	expect(loads.length).toBe(polled);

	// Opening it again resumes the polling.
	await connectorRow(page, 'Calendar').getByRole('button', { name: 'Manage' }).click();
	await page.clock.runFor(2000);
	await expect.poll(() => loads.length).toBeGreaterThan(polled);
});

test('an export brings a changed contact back after a confirmed import', async ({ page }) => {
	const demo = await demoUser();
	const original = await (await api('/app/data/contacts', { token: demo.token })).json();
	await signIn(page, demo.email, demo.password);
	await page.goto(appUrl('/app/settings?tab=data'));

	const download = page.waitForEvent('download');
	await page.getByRole('button', { name: 'Export', exact: true }).click();
	const file = await download;
	expect(file.suggestedFilename()).toBe(`tolvaris-workspace-${new Date().toISOString().slice(0, 10)}.json`);
	await expect(page.locator('.product-status')).toHaveText('Workspace exported.');
	const path = await file.path();
	const backup = JSON.parse(await readFile(path, 'utf8'));
	expect(backup.documents.contacts).toEqual(original.value);

	// Another device renames a contact; this page reloads to see it.
	const renamed = structuredClone(original.value);
	renamed[0].name = 'Changed Elsewhere';
	expect((await api('/app/data/contacts', { method: 'PUT', token: demo.token, json: { value: renamed, version: original.version } })).status).toBe(200);
	await page.reload();

	await page.getByLabel('Import workspace data').setInputFiles(path);
	const dialog = page.getByRole('dialog', { name: 'Replace workspace' });
	await expect(dialog.getByRole('heading', { name: 'Replace workspace?' })).toBeVisible();
	const reloaded = page.waitForEvent('load');
	await dialog.getByRole('button', { name: 'Replace workspace' }).click();
	await reloaded;
	await expect(page.locator('.dashboard-root')).toBeVisible();
	const contacts = await (await api('/app/data/contacts', { token: demo.token })).json();
	expect(contacts.value).toEqual(original.value);
	expect(contacts.version).toBe(original.version + 2);
});

test('Clear calls leaves no ended call', async ({ page }) => {
	const demo = await demoUser();
	await signIn(page, demo.email, demo.password);
	await page.goto(appUrl('/app/settings?tab=data'));
	await page.getByRole('button', { name: 'Clear calls', exact: true }).click();
	const dialog = page.getByRole('dialog', { name: 'Clear call data' });
	await dialog.getByRole('button', { name: 'Confirm clear call data' }).click();
	await expect(dialog).toBeHidden();
	await expect(page.locator('.product-status')).toHaveText('Call data cleared.');
	const exported = await (await api('/app/data-controls', { token: demo.token })).json();
	const ended = exported.calls.filter((call: { status: string; endedAt?: string }) => !['connecting', 'in-progress'].includes(call.status) || call.endedAt);
	expect(ended).toEqual([]);
});
