import { expect, test, type Request } from '@playwright/test';
import { backendUrl } from './support';
import { carrierEvent, download, pdfFile, pngFile, porting, portingScheduler } from './porting-support';

test.use({ viewport: { width: 1280, height: 820 } });

test('a porting draft: portability, passcodes, documents on the storage origin and their expiry', async ({ page }) => {
	const demo = await portingScheduler(page);
	const details = porting(page);
	await expect(details.locator('summary .disclosure-value')).toHaveText('draft');

	await details.getByRole('button', { name: 'Check portability' }).click();
	await expect(details.getByRole('status').filter({ hasText: 'Portability confirmed' })).toHaveText('Portability confirmed · US / local');

	await details.getByRole('textbox', { name: 'Account holder' }).fill('Ada Park');
	await details.getByRole('textbox', { name: 'Business name' }).fill('Northgate Dental Studio');
	await details.getByLabel('Transfer PIN', { exact: true }).fill('7319');
	await details.locator('summary', { hasText: 'Ranges & associated numbers' }).click();
	await details.getByRole('textbox', { name: 'Associated numbers' }).fill('+12025550189, +12025550190\n+12025550191');
	await expect(details.getByText('Upload document')).toHaveClass(/disabled/);
	await details.getByRole('button', { name: 'Save draft' }).click();
	await expect(details.getByRole('status').filter({ hasText: 'Draft saved.' })).toBeVisible();
	await expect(details.getByText('Passcodes saved')).toBeVisible();
	await expect(details.getByLabel('Transfer PIN', { exact: true })).toHaveValue('');
	await expect(details.getByRole('textbox', { name: 'Associated numbers' })).toHaveValue('+12025550189\n+12025550190\n+12025550191');
	// The number was found portable: the carrier holds a record, and the review shows.
	await expect(page.getByRole('region', { name: 'Carrier review and submission' })).toBeVisible();

	// An edit not saved yet survives the order load an upload ends with.
	await details.getByRole('textbox', { name: 'City' }).fill('Springfield');
	await details.getByLabel('Porting documents', { exact: true }).setInputFiles(pngFile('Bill – May.png'));
	await expect(details.locator('.document-row', { hasText: 'Bill – May.png' })).toBeVisible();
	await expect(details.getByRole('textbox', { name: 'City' })).toHaveValue('Springfield');

	const fetched: Request[] = [];
	page.on('request', (request) => {
		if (request.url().includes('/porting-documents/')) fetched.push(request);
	});
	const saved = await download(page, details.getByRole('button', { name: 'Download Bill – May.png' }));
	expect(saved.name).toBe('Bill – May.png');
	expect(saved.bytes.subarray(0, 4)).toEqual(Buffer.from([0x89, 0x50, 0x4e, 0x47]));
	const storage = new URL(fetched[0].url());
	expect(storage.origin).not.toBe(new URL(backendUrl('/')).origin);
	expect(fetched[0].headers()['authorization']).toBeUndefined();

	await carrierEvent(demo.email, 'expire-links');
	await details.getByRole('button', { name: 'Download Bill – May.png' }).click();
	await expect(details.getByRole('alert')).toHaveText('Document link expired. Refresh the draft before downloading.');
	await details.getByRole('button', { name: 'Refresh' }).click();
	await expect(details.getByRole('button', { name: 'Refresh' })).toBeEnabled();
	const again = await download(page, details.getByRole('button', { name: 'Download Bill – May.png' }));
	expect(again.bytes.length).toBe(12);
	await expect(details.getByRole('alert')).toHaveCount(0);

	// A second document, and its removal.
	await details.getByLabel('Porting documents', { exact: true }).setInputFiles(pdfFile('notes.pdf'));
	await expect(details.locator('.document-row')).toHaveCount(2);
	await details.getByRole('button', { name: 'Remove notes.pdf' }).click();
	await expect(details.locator('.document-row')).toHaveCount(1);
});
