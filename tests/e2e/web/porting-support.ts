// What the number porting specs share: Scheduler of a demo account of its own, saved for
// porting with a number, the porting details open, and the carrier's loopback control.
import { readFileSync } from 'node:fs';
import { expect, type Download, type Locator, type Page } from '@playwright/test';
import { backendUrl, demoUser, signIn } from './support';

export const editor = (page: Page) => page.getByRole('complementary', { name: 'Agent editor' });
export const porting = (page: Page) => editor(page).locator('details.porting-details');
export const review = (page: Page) => page.getByRole('region', { name: 'Carrier review and submission' });

/** A small PDF, a PNG; the stand-in judges documents by these bytes. */
export const pdfFile = (name: string) => ({ name, mimeType: 'application/pdf', buffer: Buffer.from(`%PDF-1.4\n% ${name}\n%%EOF\n`) });
export const pngFile = (name: string) => ({
	name,
	mimeType: 'image/png',
	buffer: Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0, 0, 0, 0])
});

/** Opens a dropdown of the editor by its name and picks an option. */
export async function choose(page: Page, within: Locator, dropdown: string, option: string): Promise<void> {
	await within.getByRole('button', { name: dropdown, exact: true }).click();
	await page.getByRole('option', { name: option, exact: true }).click();
}

export async function openEditor(page: Page, tab: 'Setup' | 'Calls'): Promise<void> {
	await page.locator('.agent-pill').click();
	await expect(editor(page)).toBeVisible();
	await editor(page).getByRole('tab', { name: tab }).click();
}

/**
 * Signs a new demo account in, selects Scheduler, saves it for porting with a US number and
 * opens the porting details.
 */
export async function portingScheduler(page: Page) {
	const demo = await demoUser();
	await signIn(page, demo.email, demo.password);
	await page.locator('.conversation-list').getByRole('button', { name: /Scheduler/ }).click();
	await expect(page.locator('.agent-pill', { hasText: 'Scheduler' })).toBeVisible();
	await openEditor(page, 'Setup');
	const panel = editor(page);
	await panel.locator('summary', { hasText: 'Phone connection' }).click();
	await panel.getByRole('textbox', { name: 'Business number' }).pressSequentially('202 555 0188');
	await choose(page, panel, 'Connection method', 'Porting');
	await panel.getByRole('button', { name: 'Save phone settings' }).click();
	await expect(panel.getByRole('status').filter({ hasText: 'Phone settings saved.' })).toBeVisible();
	await porting(page).locator('summary').first().click();
	return demo;
}

/** What the carrier does of its own accord, through the stand-in's loopback control. */
export async function carrierEvent(email: string, event: string): Promise<void> {
	const response = await fetch(backendUrl('/dev/telephony/porting'), {
		method: 'POST',
		headers: { 'content-type': 'application/json' },
		body: JSON.stringify({ email, agentId: 'agent-scheduler', event })
	});
	expect(response.status, await response.clone().text()).toBe(200);
}

/** Clicks a button that downloads, and answers the file's name and bytes. */
export async function download(page: Page, button: Locator): Promise<{ name: string; bytes: Buffer; download: Download }> {
	const [file] = await Promise.all([page.waitForEvent('download'), button.click()]);
	return { name: file.suggestedFilename(), bytes: readFileSync((await file.path())!), download: file };
}
