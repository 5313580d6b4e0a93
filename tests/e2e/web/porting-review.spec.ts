import { expect, test } from '@playwright/test';
import { carrierEvent, choose, download, editor, openEditor, pdfFile, porting, portingScheduler, review } from './porting-support';

test.use({ viewport: { width: 1280, height: 820 } });

test('the carrier review: prepared, answered, submitted and completed', async ({ page }) => {
	test.setTimeout(60_000);
	const demo = await portingScheduler(page);
	const details = porting(page);
	await details.getByRole('button', { name: 'Check portability' }).click();
	await expect(details.getByRole('status').filter({ hasText: 'Portability confirmed' })).toBeVisible();
	await details.getByRole('textbox', { name: 'Account holder' }).fill('Ada Park');
	await details.getByLabel('Transfer PIN', { exact: true }).fill('7319');
	await details.getByRole('button', { name: 'Save draft' }).click();
	await expect(details.getByText('Passcodes saved')).toBeVisible();
	await details.getByLabel('Porting documents', { exact: true }).setInputFiles(pdfFile('bill.pdf'));
	await expect(details.locator('.document-row', { hasText: 'bill.pdf' })).toBeVisible();

	const carrier = review(page);
	await carrier.getByRole('button', { name: 'Prepare carrier draft' }).click();
	await expect(carrier.getByText('Waiting for carrier confirmation. Check progress before resending.')).toBeVisible();
	await expect(carrier.getByRole('button', { name: 'Request cancellation' })).toBeDisabled();
	await carrier.getByRole('button', { name: 'Check progress' }).click();
	await expect(carrier.getByRole('button', { name: 'Update draft' })).toBeEnabled();
	await expect(carrier.getByText(/^Carrier: carrier review$/)).toBeVisible();
	await expect(details.locator('summary .disclosure-value').first()).toHaveText('carrier review');
	const status = (name: string) => carrier.locator('.agent-setting-row', { hasText: name }).locator('.requirement-status');
	await expect(status('Account PIN')).toHaveText('Missing');
	await expect(carrier.getByRole('link', { name: 'Open carrier action' })).toHaveAttribute('href', /^https:\/\//);

	// A requirement by text, one by the saved PIN.
	await choose(page, carrier, 'Requirement', 'Service type');
	await carrier.getByLabel('Requested value', { exact: true }).fill('business');
	await carrier.getByRole('button', { name: 'Send requirement' }).click();
	await expect(status('Service type')).toHaveText('Provided');
	await expect(carrier.getByLabel('Requested value', { exact: true })).toHaveValue('');
	await choose(page, carrier, 'Requirement', 'Account PIN');
	await choose(page, carrier, 'Value source', 'Saved PIN');
	await carrier.getByRole('button', { name: 'Send requirement' }).click();
	await expect(status('Account PIN')).toHaveText('Provided');

	// The bill, then the authorization: downloaded, signed outside, uploaded and sent.
	await choose(page, carrier, 'Document', 'bill.pdf');
	await choose(page, carrier, 'Send as', 'Recent bill');
	await carrier.getByRole('button', { name: 'Send document to carrier' }).click();
	await expect(status('Copy of bill')).toHaveText('Provided');
	const letter = await download(page, carrier.getByRole('button', { name: 'Download authorization' }));
	expect(letter.name).toBe('carrier-letter-of-authorization.pdf');
	expect(letter.bytes.subarray(0, 5).toString()).toBe('%PDF-');
	expect(letter.bytes.toString('latin1')).toContain('Account holder: Ada Park');
	await details.getByLabel('Porting documents', { exact: true }).setInputFiles(pdfFile('signed-authorization.pdf'));
	await choose(page, carrier, 'Document', 'signed-authorization.pdf');
	await choose(page, carrier, 'Send as', 'Signed authorization');
	await carrier.getByRole('button', { name: 'Send document to carrier' }).click();
	await expect(carrier.getByRole('status').filter({ hasText: 'Carrier progress updated.' })).toBeVisible();

	const submit = carrier.getByRole('button', { name: 'Submit port request' });
	await expect(submit).toBeDisabled();
	await carrier.getByRole('checkbox').check();
	await submit.click();
	await expect(carrier.getByText(/^Carrier: submitted$/)).toBeVisible();
	await expect(carrier.getByRole('checkbox')).not.toBeChecked();

	await carrierEvent(demo.email, 'complete');
	await details.getByRole('button', { name: 'Refresh' }).click();
	await expect(details.locator('summary .disclosure-value').first()).toHaveText('ported');
	await page.reload();
	await openEditor(page, 'Calls');
	await expect(editor(page).locator('summary', { hasText: 'Make a business call' })).toBeVisible();
});

test('screenshots of the porting details and the carrier review', async ({ page }) => {
	const folder = process.env.TOLVARIS_SCREENSHOT_DIR;
	test.skip(!folder, 'set TOLVARIS_SCREENSHOT_DIR to take them');
	test.setTimeout(60_000);
	await portingScheduler(page);
	const details = porting(page);
	await details.getByRole('button', { name: 'Check portability' }).click();
	await details.getByRole('textbox', { name: 'Account holder' }).fill('Ada Park');
	await details.getByLabel('Transfer PIN', { exact: true }).fill('7319');
	await details.getByRole('button', { name: 'Save draft' }).click();
	await expect(details.getByText('Passcodes saved')).toBeVisible();
	await details.getByLabel('Porting documents', { exact: true }).setInputFiles(pdfFile('bill.pdf'));
	await expect(details.locator('.document-row')).toHaveCount(1);
	await details.locator('summary').first().scrollIntoViewIfNeeded();
	await page.screenshot({ path: `${folder}/porting-details-1280x820.png` });
	await details.locator('summary', { hasText: 'Ranges & associated numbers' }).click();
	await top(details.locator('.line-group'));
	await page.screenshot({ path: `${folder}/porting-documents-1280x820.png` });
	const carrier = review(page);
	await carrier.getByRole('button', { name: 'Prepare carrier draft' }).click();
	await expect(carrier.getByText('Waiting for carrier confirmation. Check progress before resending.')).toBeVisible();
	await top(carrier);
	await page.screenshot({ path: `${folder}/porting-pending-1280x820.png` });
	await carrier.getByRole('button', { name: 'Check progress' }).click();
	await expect(carrier.getByRole('button', { name: 'Update draft' })).toBeEnabled();
	await top(carrier.getByRole('button', { name: 'Download authorization' }));
	await page.screenshot({ path: `${folder}/porting-review-1280x820.png` });
	await top(carrier.locator('.requirement-status').first());
	await page.screenshot({ path: `${folder}/porting-submit-1280x820.png` });
	await page.setViewportSize({ width: 390, height: 844 });
	await page.waitForTimeout(400);
	await top(details.locator('summary').first());
	await page.screenshot({ path: `${folder}/porting-details-390x844.png` });
	await top(carrier.getByRole('button', { name: 'Download authorization' }));
	await page.screenshot({ path: `${folder}/porting-review-390x844.png` });
});

/** Scrolls the editor so the element sits at its top. */
function top(locator: import('@playwright/test').Locator) {
	return locator.evaluate((element) => element.scrollIntoView({ block: 'start' }));
}
