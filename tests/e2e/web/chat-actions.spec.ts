import { expect, test, type Page } from '@playwright/test';
import { api, newUser, putWorkspace, signIn, testAgent } from './support';

/** A new account with one agent, signed in on its chat. */
async function ownerWithAgent(page: Page, name = 'Helper') {
	const owner = await newUser();
	await putWorkspace(owner.token, [testAgent('agent-helper', name)]);
	await signIn(page, owner.email, owner.password);
	await expect(page.getByRole('textbox', { name: 'Message' })).toBeVisible();
	return owner;
}

async function send(page: Page, text: string) {
	const field = page.getByRole('textbox', { name: 'Message' });
	await field.fill(text);
	await field.press('Enter');
}

const proposals = (page: Page) => page.getByRole('region', { name: 'Proposed actions' });

test.describe('proposed actions', () => {
	test('approves one proposal, rejects another, and the approved change stays after a reload', async ({ page }) => {
		const owner = await ownerWithAgent(page);
		await send(page, 'Please propose renaming the agent and propose new instructions');
		await expect(page.locator('.assistant-message').getByText('I prepared this for your approval.')).toBeVisible();

		const cards = proposals(page).getByRole('article');
		await expect(cards).toHaveCount(2);
		// Newest proposal first.
		await expect(cards.nth(0)).toContainText('New instructions');
		await expect(cards.nth(1)).toContainText('Edit agent');
		await expect(cards.nth(1)).toContainText('Name: Helper → Helper Prime');

		await cards.nth(1).getByRole('button', { name: 'Approve changes' }).click();
		await expect(cards.nth(1).getByRole('status')).toHaveText('Agent updated');
		await cards.nth(0).getByRole('button', { name: 'Reject' }).click();
		await expect(cards.nth(0).getByRole('status')).toHaveText('Action rejected');
		// The applied change reaches the workspace without a reload.
		await expect(page.locator('.conversation-list').getByRole('button', { name: /Helper Prime/ })).toBeVisible();

		await page.reload();
		await expect(page.locator('.conversation-list').getByRole('button', { name: /Helper Prime/ })).toBeVisible();
		await expect(proposals(page).getByRole('status')).toHaveText(['Action rejected', 'Agent updated']);
		const workspace = (await (await api('/app/data/workspace', { token: owner.token })).json()) as { value: { agents: { name: string; instructions?: string }[] } };
		expect(workspace.value.agents[0].name).toBe('Helper Prime');
		expect(workspace.value.agents[0].instructions ?? '').not.toContain('text confirmation');
	});

	test('an approved call task is scheduled and shows in the Tasks panel', async ({ page }) => {
		await ownerWithAgent(page);
		await send(page, 'propose a call task');
		const card = proposals(page).getByRole('article');
		await expect(card).toContainText('Compare plumber quotes');
		await card.getByRole('button', { name: 'Schedule calls' }).click();
		await expect(card.getByRole('status')).toHaveText('Calls scheduled. Follow progress in Tasks.');

		await page.getByRole('button', { name: 'Tasks', exact: true }).click();
		const task = page.locator('#agent-recurring-tasks').locator('article', { hasText: 'Compare plumber quotes' });
		await expect(task).toContainText('Scheduled');
		await expect(task).toContainText('Capitol Plumbing');
		await expect(task).toContainText('Rapid Rooter');
	});

	test('shows an action of an unknown kind without an approve button', async ({ page }) => {
		await ownerWithAgent(page);
		await send(page, 'propose an unknown action');
		const card = proposals(page).getByRole('article');
		await expect(card).toContainText('This action cannot be reviewed here.');
		await expect(card.getByRole('button', { name: 'Reject' })).toBeVisible();
		await expect(card.getByRole('button')).toHaveText(['', '', 'Reject']); // the two card controls, then Reject
	});
});

test.describe('attachments', () => {
	test('sends a document and an image, lists them in the Files dialog and downloads one', async ({ page }) => {
		await ownerWithAgent(page);
		const uploads: { name: string; share: string | null }[] = [];
		page.on('request', (request) => {
			if (request.method() === 'PUT' && request.url().includes('/app/files/')) {
				uploads.push({ name: decodeURIComponent(request.headers()['x-file-name']), share: request.headers()['x-share-with-calls'] ?? null });
			}
		});
		await page.getByLabel('Upload files').setInputFiles([
			{ name: 'price list.pdf', mimeType: 'application/pdf', buffer: Buffer.from('%PDF-1.4 prices') },
			{ name: 'storefront.png', mimeType: 'image/png', buffer: Buffer.from([137, 80, 78, 71, 13, 10, 26, 10]) }
		]);
		await expect(page.locator('.composer .attachment-chip')).toHaveCount(2);
		await page.getByLabel('Allow the assistant to use these files on calls').check();
		await send(page, 'Here are our prices');
		await expect(page.getByRole('region', { name: 'Attached files' }).or(page.locator('.conversation-attachments')).first()).toContainText('price list.pdf');
		expect(uploads).toEqual([
			{ name: 'price list.pdf', share: 'true' },
			{ name: 'storefront.png', share: null }
		]);
		await expect(page.locator('.composer .attachment-chip')).toHaveCount(0);

		await page.getByRole('button', { name: 'Files' }).click();
		const dialog = page.getByRole('dialog');
		await expect(dialog.getByText('Shared with Helper')).toBeVisible();
		await expect(dialog.locator('.shared-file-row')).toHaveCount(1);
		await expect(dialog.locator('.shared-file-row')).toContainText('price list.pdf');
		await dialog.getByRole('button', { name: 'Media' }).click();
		await expect(dialog.locator('.shared-file-row')).toContainText('storefront.png');
		await dialog.getByRole('button', { name: 'Document' }).click();

		const downloading = page.waitForEvent('download');
		await dialog.locator('.shared-file-download').click();
		const download = await downloading;
		expect(download.suggestedFilename()).toBe('price list.pdf');
	});

	test('refuses a file over 10 MiB with the limit’s text and sends nothing', async ({ page }) => {
		await ownerWithAgent(page);
		const sent: string[] = [];
		page.on('request', (request) => {
			const path = new URL(request.url()).pathname;
			if ((request.method() === 'PUT' && path.startsWith('/app/files/')) || (request.method() === 'POST' && path === '/app/chat')) sent.push(path);
		});
		await page.getByLabel('Upload files').setInputFiles({ name: 'scan.pdf', mimeType: 'application/pdf', buffer: Buffer.alloc(10 * 1024 * 1024 + 1) });
		await send(page, 'Please read this scan');
		await expect(page.getByRole('alert').filter({ hasText: 'Choose non-empty files up to 10 MiB.' })).toBeVisible();
		expect(sent).toEqual([]);
		await expect(page.locator('.composer .attachment-chip')).toHaveCount(1);
		await expect(page.getByRole('textbox', { name: 'Message' })).toHaveValue('Please read this scan');
	});

	test('refuses an unsupported file type with a toast', async ({ page }) => {
		await ownerWithAgent(page);
		await page.getByLabel('Upload files').setInputFiles({ name: 'setup.exe', mimeType: 'application/octet-stream', buffer: Buffer.from('MZ') });
		await expect(page.getByText('Unsupported file: setup.exe. Choose an image, document, text, spreadsheet, or data file.')).toBeVisible();
		await expect(page.locator('.composer .attachment-chip')).toHaveCount(0);
	});
});
