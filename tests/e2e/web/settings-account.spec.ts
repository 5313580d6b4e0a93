import { expect, test, type Page } from '@playwright/test';
import { api, appUrl, backendUrl, demoUser, googleUser, newUser, openWithToken, putWorkspace, signIn, testAgent, tokenFor } from './support';

test.use({ viewport: { width: 1280, height: 820 } });

const accountPanel = (page: Page) => page.locator('.account-panel');
/** A new account with one agent, so the dashboard does not open on the agent creation dialog. */
async function withAgent<T extends { token: string }>(account: Promise<T>): Promise<T> {
	const ready = await account;
	await putWorkspace(ready.token, [testAgent('agent-desk', 'Desk')]);
	return ready;
}

const methodRow = (page: Page, term: string) => page.locator('.authentication-settings .account-detail', { hasText: term });

test.describe('the account tab', () => {
	test('a rename shows in the account menu, and the notifications switch survives a reload', async ({ page }) => {
		const demo = await demoUser();
		await signIn(page, demo.email, demo.password);
		await page.goto(appUrl('/app/settings'));
		await accountPanel(page).getByRole('button', { name: 'Edit name' }).click();
		const name = accountPanel(page).getByRole('textbox', { name: 'Name' });
		await expect(name).toBeFocused();
		await name.fill('  Northgate Front Office  ');
		await name.press('Enter');
		await expect(accountPanel(page).getByRole('button', { name: 'Edit name' })).toBeFocused();
		await expect(page.locator('.account-name')).toHaveText('Northgate Front Office');
		await expect(accountPanel(page).locator('.account-value').first()).toHaveText('Northgate Front Office');

		const notify = page.getByRole('checkbox', { name: 'Notify me when a reply or call is ready' });
		await expect(notify).toBeChecked();
		const saved = page.waitForResponse((response) => response.url().endsWith('/app/data/product') && response.request().method() === 'PUT');
		await notify.uncheck();
		expect((await saved).ok()).toBe(true);
		await page.reload();
		await expect(page.getByRole('checkbox', { name: 'Notify me when a reply or call is ready' })).not.toBeChecked();
		await expect(page.locator('.account-name')).toHaveText('Northgate Front Office');
	});

	test('a new account changes its password, stays signed in and signs in with it', async ({ page }) => {
		const owner = await withAgent(newUser());
		await signIn(page, owner.email, owner.password);
		await page.goto(appUrl('/app/settings'));
		await methodRow(page, 'Email & Password').getByRole('button', { name: 'Change password' }).click();
		await page.getByLabel('Current password').fill(owner.password);
		await page.getByLabel('New password', { exact: true }).fill('a-fresh-password-7');
		await page.getByLabel('Confirm new password').fill('a-fresh-password-8');
		await page.getByRole('button', { name: 'Save password' }).click();
		await expect(page.locator('.authentication-settings [role="alert"]')).toHaveText('Passwords do not match.');

		await page.getByLabel('Confirm new password').fill('a-fresh-password-7');
		await page.getByRole('button', { name: 'Save password' }).click();
		await expect(page.getByLabel('New password', { exact: true })).toBeHidden();
		await expect(methodRow(page, 'Email & Password')).toContainText('Connected');
		// The other sessions ended; this page got a renewed token and stays in.
		expect((await api('/app/bootstrap', { token: owner.token })).status).toBe(401);
		await page.reload();
		await expect(page.locator('.account-panel')).toBeVisible();
		await expect(tokenFor(owner.email, 'a-fresh-password-7')).resolves.toBeTruthy();
	});

	test('a Google-only account adds a password', async ({ page }) => {
		const owner = await withAgent(googleUser());
		await openWithToken(page, owner.token, '/app/settings');
		await expect(methodRow(page, 'Google')).toContainText('Connected');
		await methodRow(page, 'Email & Password').getByRole('button', { name: 'Add password' }).click();
		await expect(page.getByLabel('Current password')).toHaveCount(0);
		await page.getByLabel('New password', { exact: true }).fill('google-added-pass-1');
		await page.getByLabel('Confirm new password').fill('google-added-pass-1');
		await page.getByRole('button', { name: 'Save password' }).click();
		await expect(methodRow(page, 'Email & Password').getByRole('button', { name: 'Change password' })).toBeVisible();
		await expect(methodRow(page, 'Email & Password')).toContainText('Connected');
		await expect(tokenFor(owner.email, 'google-added-pass-1')).resolves.toBeTruthy();
	});

	test('a password account links Google; a denied consent comes back with the notice', async ({ page }) => {
		const owner = await withAgent(newUser());
		await signIn(page, owner.email, owner.password);
		await page.goto(appUrl('/app/settings'));
		await expect(page.getByText(`Connect the Google account for ${owner.email}.`)).toBeVisible();

		await page.route(`${backendUrl('/o/oauth2/v2/auth')}?**`, (route) => {
			const url = new URL(route.request().url());
			url.searchParams.set('deny', '1');
			return route.continue({ url: url.toString() });
		});
		await methodRow(page, 'Google').getByRole('button', { name: 'Connect Google' }).click();
		await expect(page).toHaveURL(/\/app\/settings\?connection=failed/);
		await expect(page.getByRole('alert')).toHaveText(
			'Google could not be connected. Use the Google account with your existing email and try again.'
		);
		await expect(methodRow(page, 'Google')).toContainText('Not connected');

		await page.unroute(`${backendUrl('/o/oauth2/v2/auth')}?**`);
		await methodRow(page, 'Google').getByRole('button', { name: 'Connect Google' }).click();
		await expect(page).toHaveURL(/\/app\/settings$/);
		await expect(methodRow(page, 'Google')).toContainText('Connected');
		await expect(methodRow(page, 'Google').getByRole('button')).toHaveCount(0);
		const methods = await (await api('/app/settings/authentication', { token: owner.token })).json();
		expect(methods).toEqual({ hasPassword: true, hasGoogle: true, googleEnabled: true });
	});

	test('deleting the account takes exactly DELETE and lands on the sign-in page', async ({ page }) => {
		const owner = await withAgent(newUser());
		await signIn(page, owner.email, owner.password);
		await page.goto(appUrl('/app/settings?tab=data'));
		await page.getByRole('button', { name: 'Delete account', exact: true }).click();
		const dialog = page.getByRole('dialog', { name: 'Delete account' });
		await expect(dialog.getByRole('heading', { name: 'Delete your account?' })).toBeVisible();
		const confirm = dialog.getByRole('button', { name: 'Delete account permanently' });
		for (const typed of ['delete', 'DELETE ']) {
			await dialog.getByLabel('Type DELETE to confirm').fill(typed);
			await expect(confirm).toBeDisabled();
		}
		await dialog.getByLabel('Type DELETE to confirm').fill('DELETE');
		await confirm.click();
		await expect(page).toHaveURL(/\/login$/);
		expect(await page.evaluate(() => localStorage.getItem('tolvaris_auth_token'))).toBeNull();
		expect((await api('/app/bootstrap', { token: owner.token })).status).toBe(401);
		await expect(tokenFor(owner.email, owner.password)).rejects.toThrow();
	});
});
