import { readFile } from 'node:fs/promises';
import { expect, test, type Page } from '@playwright/test';
import { api, demoUser, signIn, storedWorkspace } from './support';

test.use({ viewport: { width: 1280, height: 820 }, locale: 'en-US' });

const leadInstructions =
	'Speak in a natural, friendly sales manner. If asked, say that you are an AI assistant. Greet the customer warmly';

async function storedAgent(token: string, name: string) {
	const agents = (await storedWorkspace(token)).agents as { id: string; name: string; instructions?: string; voice: string }[];
	return agents.find((agent) => agent.name === name);
}

test.describe('templates and agent creation', () => {
	test('creates an agent from an edited template; the library shows the built-in text again', async ({ page }) => {
		const demo = await demoUser();
		await signIn(page, demo.email, demo.password);
		await page.getByRole('button', { name: 'Browse templates' }).click();
		const library = page.getByRole('dialog', { name: 'Assistant library' });
		await library.getByRole('textbox', { name: 'Search assistant templates' }).fill('sales');
		await expect(library.locator('.template-card')).toHaveCount(1);
		await library.getByRole('button', { name: 'Preview Lead qualifier' }).click();
		await expect(library.locator('.voice')).toContainText('Male British · Normal speed');
		const message = library.getByRole('textbox', { name: 'Edit instructions with a message' });
		await message.fill('Ask whether they already use a competitor.');
		await message.press('Enter');
		await expect(library.getByRole('status')).toHaveText('Added your message to the instructions.');
		await expect(library.locator('.instructions-text')).toContainText('\n\nAsk whether they already use a competitor.');
		await library.getByRole('button', { name: 'Use template' }).click();
		await expect(library).toBeHidden();

		const creation = page.locator('dialog.agent-creation-modal');
		await expect(creation.getByRole('textbox', { name: 'Name' })).toHaveValue('Lead qualifier');
		await creation.getByRole('button', { name: 'Create agent' }).click();
		await expect(creation).toBeHidden();
		const editor = page.locator('#agent-editor');
		await expect(editor.getByRole('tab', { name: 'Profile' })).toHaveAttribute('aria-selected', 'true');
		const instructions = editor.getByRole('textbox', { name: 'Agent instructions' });
		await expect(instructions).toHaveValue(/^Speak in a natural, friendly sales manner\..*\n\nAsk whether they already use a competitor\.$/s);
		await editor.locator('.voice-settings summary').click();
		await expect(editor.getByRole('button', { name: 'Agent voice' })).toContainText('Male British');

		await page.reload();
		await expect(page.locator('.conversation-list').getByRole('button', { name: /Lead qualifier/ })).toBeVisible();
		const stored = await storedAgent(demo.token, 'Lead qualifier');
		expect(stored).toMatchObject({ voice: 'Male British', instructions: expect.stringMatching(/competitor\.$/) });
		expect(stored!.id).not.toBe('lead-qualifier');

		await page.getByRole('button', { name: 'Browse templates' }).click();
		await library.getByRole('button', { name: 'Preview Lead qualifier' }).click();
		await expect(library.locator('.instructions-text')).toHaveText(new RegExp(`^${leadInstructions}.*naturally\\.$`));
		await page.keyboard.press('Escape');
		await expect(library).toBeHidden();
	});

	test('creates an agent by name with the defaults, after a blank name and a refused write', async ({ page }) => {
		const demo = await demoUser();
		await signIn(page, demo.email, demo.password);
		await page.getByRole('button', { name: 'Create agent', exact: true }).first().click();
		const creation = page.locator('dialog.agent-creation-modal');
		const name = creation.getByRole('textbox', { name: 'Name' });
		const submit = creation.getByRole('button', { name: 'Create agent' });
		await name.fill('   ');
		await expect(submit).toBeDisabled();

		await page.route('**/app/data/workspace', (route) =>
			route.request().method() === 'PUT'
				? route.fulfill({ status: 422, json: { message: 'The workspace is too large to save.' } })
				: route.fallback()
		);
		await name.fill('  Night Shift ');
		await submit.click();
		await expect(creation.getByRole('alert')).toHaveText('The workspace is too large to save.');
		await expect(name).toHaveValue('  Night Shift ');
		await page.unroute('**/app/data/workspace');

		await submit.click();
		await expect(creation).toBeHidden();
		await expect(page.locator('#agent-editor').getByRole('textbox', { name: 'Agent instructions' })).toHaveValue('');
		expect(await storedAgent(demo.token, 'Night Shift')).toMatchObject({ instructions: '', voice: 'Female American' });
	});
});

async function openPanel(page: Page) {
	const demo = await demoUser();
	await signIn(page, demo.email, demo.password);
	await page.locator('.chat-header').getByRole('button', { name: 'Agent knowledge' }).click();
	const panel = page.locator('aside#agent-memory');
	await expect(panel.getByRole('heading', { name: 'Knowledge' })).toBeFocused();
	return { demo, panel };
}

const guideId = async (token: string) =>
	((await (await api('/app/data/memories', { token })).json()) as { value: { id: string; fileId?: string }[] }).value.find(
		(item) => item.id === 'memory-guide'
	)?.fileId;

test.describe('the knowledge panel', () => {
	test('reads, edits by chat, shows a sent PDF, downloads and deletes a file item', async ({ page }) => {
		const { demo, panel } = await openPanel(page);
		const titles = panel.locator('.memory-preview strong');
		await expect(titles).toHaveText(['Opening hours', 'Prices', 'New patient guide.pdf']);
		const preview = (title: string) => panel.locator('.memory-preview', { hasText: title });
		await preview('Opening hours').click();
		await preview('Prices').click();
		await expect(panel.locator('.memory-preview[aria-expanded="true"]')).toHaveCount(1);
		await expect(preview('Prices')).toHaveAttribute('aria-expanded', 'true');
		await panel.locator('#memory-detail-memory-prices').getByRole('button', { name: 'Edit knowledge' }).click();
		await expect(page.locator('.composer-context')).toContainText('Edit knowledge · Prices');

		// A document sent in chat is added to the library, and the open panel shows it.
		await page.getByLabel('Upload files').setInputFiles({ name: 'Menu.pdf', mimeType: 'application/pdf', buffer: Buffer.from('%PDF-1.4 menu') });
		const field = page.getByRole('textbox', { name: 'Message' });
		await field.fill('Here is our menu');
		await field.press('Enter');
		await expect(titles).toHaveText(['Opening hours', 'Prices', 'New patient guide.pdf', 'Menu.pdf']);
		await expect(preview('Menu.pdf').locator('.type-label')).toHaveText('File');

		const fileId = await guideId(demo.token);
		await preview('New patient guide.pdf').click();
		const detail = panel.locator('#memory-detail-memory-guide');
		const [download] = await Promise.all([page.waitForEvent('download'), detail.getByRole('button', { name: 'Download' }).click()]);
		expect(download.suggestedFilename()).toBe('New patient guide.pdf');
		expect((await readFile((await download.path())!)).subarray(0, 5).toString()).toBe('%PDF-');

		await detail.getByRole('button', { name: 'Delete knowledge' }).click();
		await expect(titles).toHaveText(['Opening hours', 'Prices', 'Menu.pdf']);
		await expect(panel.getByRole('heading', { name: 'Knowledge' })).toBeFocused();
		expect((await api(`/app/files/${fileId}`, { token: demo.token })).status).toBe(404);
		await page.reload();
		await page.locator('.chat-header').getByRole('button', { name: 'Agent knowledge' }).click();
		await expect(titles).toHaveText(['Opening hours', 'Prices', 'Menu.pdf']);
	});

	test('keeps the item removed when its file is not deleted, and Retry deletes it', async ({ page }) => {
		const { demo, panel } = await openPanel(page);
		const fileId = (await guideId(demo.token))!;
		let refusals = 1;
		await page.route(`**/app/files/${fileId}`, (route) =>
			route.request().method() === 'DELETE' && refusals-- > 0 ? route.fulfill({ status: 503, body: 'busy' }) : route.fallback()
		);
		await panel.locator('.memory-preview', { hasText: 'New patient guide.pdf' }).click();
		await panel.locator('#memory-detail-memory-guide').getByRole('button', { name: 'Delete knowledge' }).click();
		await expect(panel.getByRole('alert')).toContainText('Knowledge removed, but its file could not be deleted.');
		await expect(panel.locator('.memory-preview strong')).toHaveText(['Opening hours', 'Prices']);
		expect((await api(`/app/files/${fileId}`, { token: demo.token })).status).toBe(200);

		await panel.getByRole('button', { name: 'Retry' }).click();
		await expect(panel.getByRole('alert')).toHaveCount(0);
		expect((await api(`/app/files/${fileId}`, { token: demo.token })).status).toBe(404);
	});
});

test('screenshots of the library and the knowledge panel', async ({ page }) => {
	const folder = process.env.TOLVARIS_SCREENSHOT_DIR;
	test.skip(!folder, 'set TOLVARIS_SCREENSHOT_DIR to take them');
	const { panel } = await openPanel(page);
	await panel.locator('.memory-preview', { hasText: 'Opening hours' }).click();
	await page.waitForTimeout(500);
	await page.screenshot({ path: `${folder}/knowledge-panel-1280x820.png` });
	await page.getByRole('button', { name: 'Browse templates' }).click();
	await page.waitForTimeout(300);
	await page.screenshot({ path: `${folder}/library-1280x820.png` });
	const library = page.getByRole('dialog', { name: 'Assistant library' });
	await library.getByRole('textbox', { name: 'Search assistant templates' }).fill('plumbing');
	await page.screenshot({ path: `${folder}/library-empty-1280x820.png` });
	await library.getByRole('button', { name: 'Clear search' }).click();
	await library.getByRole('button', { name: 'Preview Receptionist' }).click();
	await library.getByRole('textbox', { name: 'Edit instructions with a message' }).fill('Mention the free parking.');
	await library.getByRole('button', { name: 'Send instruction edit' }).click();
	await page.screenshot({ path: `${folder}/library-preview-1280x820.png` });
	await library.getByRole('button', { name: 'Use template' }).click();
	await page.waitForTimeout(300);
	await page.screenshot({ path: `${folder}/creation-1280x820.png` });
	await page.keyboard.press('Escape');

	await page.setViewportSize({ width: 390, height: 844 });
	await page.reload();
	await page.getByRole('button', { name: 'Conversation options' }).click();
	await page.getByRole('menuitem', { name: 'Knowledge' }).click();
	await panel.locator('.memory-preview', { hasText: 'New patient guide.pdf' }).click();
	await page.waitForTimeout(500);
	await page.screenshot({ path: `${folder}/knowledge-panel-390x844.png` });
	await panel.getByRole('button', { name: 'Close agent knowledge' }).click();
	await page.locator('.chat-panel').getByRole('button', { name: 'Open navigation' }).click();
	await page.getByRole('button', { name: 'Browse templates' }).click();
	await page.waitForTimeout(300);
	await page.screenshot({ path: `${folder}/library-390x844.png` });
	await page.getByRole('dialog', { name: 'Assistant library' }).getByRole('button', { name: 'Preview Lead qualifier' }).click();
	await page.screenshot({ path: `${folder}/library-preview-390x844.png` });
});
