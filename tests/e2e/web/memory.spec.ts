import { readFile } from 'node:fs/promises';
import { expect, test, type Page } from '@playwright/test';
import { api, demoUser, newUser, signIn } from './support';

test.use({ viewport: { width: 1280, height: 820 }, locale: 'en-US' });

async function openKnowledge(page: Page): Promise<{ token: string }> {
	const demo = await demoUser();
	await signIn(page, demo.email, demo.password);
	await page.getByRole('navigation', { name: 'Workspace' }).getByRole('button', { name: 'Knowledge' }).click();
	await expect(page.locator('.library-count')).toHaveText('3 items');
	return demo;
}

const library = (page: Page) => page.getByRole('region', { name: 'Context library' });
const cardTitles = (page: Page) => page.locator('.context-card h3');

test('adds a text note, edits it, and finds it again after a reload', async ({ page }) => {
	await openKnowledge(page);
	const form = page.locator('.context-form');
	await form.getByLabel('Context title').fill('  Insurance ');
	await form.getByLabel('Text context').fill('We accept Delta Dental and Cigna.');
	await form.getByLabel('Allow the assistant to use this knowledge on calls').check();
	await form.getByRole('button', { name: 'Save knowledge' }).click();
	await expect(cardTitles(page)).toHaveText(['Opening hours', 'Prices', 'New patient guide.pdf', 'Insurance']);
	await expect(page.locator('.library-count')).toHaveText('4 items');

	await page.getByRole('button', { name: 'Edit Insurance' }).click();
	await expect(form.getByLabel('Allow the assistant to use this knowledge on calls')).toBeChecked();
	await form.getByLabel('Text context').fill('We accept Delta Dental, Cigna and MetLife.');
	await form.getByRole('button', { name: 'Save changes' }).click();
	await expect(form.getByLabel('Context title')).toHaveValue('');

	const search = page.getByRole('searchbox', { name: 'Search context' });
	await search.fill('metlife');
	await expect(page.locator('.saved-count')).toHaveText('1 of 4');
	await page.reload();
	await expect(page.locator('.context-card', { hasText: 'Insurance' })).toContainText('We accept Delta Dental, Cigna and MetLife.');
});

test('uploads two documents, downloads one under its title and removes the other', async ({ page }) => {
	const { token } = await openKnowledge(page);
	await library(page).getByRole('button', { name: 'File', exact: true }).click();
	await page.getByLabel('Allow the assistant to use these files on calls').check();
	await page.getByLabel('Upload context files').setInputFiles([
		{ name: 'Price list.pdf', mimeType: 'application/pdf', buffer: Buffer.from('%PDF price list') },
		{ name: 'notes.txt', mimeType: 'text/plain', buffer: Buffer.from('Parking is free.') }
	]);
	await expect(cardTitles(page)).toHaveText(['Opening hours', 'Prices', 'New patient guide.pdf', 'Price list.pdf', 'notes.txt']);
	await expect(page.locator('.library-count')).toHaveText('5 items');

	const card = page.locator('.context-card', { hasText: 'Price list.pdf' });
	const [download] = await Promise.all([page.waitForEvent('download'), card.getByRole('button', { name: 'Download' }).click()]);
	expect(download.suggestedFilename()).toBe('Price list.pdf');
	expect(await readFile((await download.path())!, 'utf8')).toBe('%PDF price list');

	await page.getByRole('button', { name: 'Remove notes.txt' }).click();
	await expect(cardTitles(page)).toHaveText(['Opening hours', 'Prices', 'New patient guide.pdf', 'Price list.pdf']);
	const files = (await (await api('/app/files?agent=agent-front-desk', { token })).json()) as { name: string }[];
	expect(files.map((file) => file.name)).toEqual(['New patient guide.pdf', 'Price list.pdf']);
	const stored = (await (await api('/app/data/memories', { token })).json()) as { value: { title: string; shareWithCalls?: boolean }[] };
	expect(stored.value.find((item) => item.title === 'Price list.pdf')?.shareWithCalls).toBe(true);
});

test('confirms, corrects and deletes learned facts, which stay so after a reload', async ({ page }) => {
	await openKnowledge(page);
	const learned = page.getByRole('region', { name: 'Learned knowledge' });
	const facts = learned.locator('.learned-fact');
	await expect(facts).toHaveCount(3);
	const handoff = facts.filter({ hasText: 'put through to the handoff number' });
	await expect(handoff).toContainText('Confirming replaces: Callers with tooth pain are offered the first free slot of the day.');
	await expect(handoff).toContainText('Front Desk · Suggested');
	await handoff.getByText('Conversation source').click();
	await expect(handoff.locator('blockquote')).toHaveText('From now on, put anyone with tooth pain straight through to me.');

	await handoff.getByRole('button', { name: 'Save knowledge' }).click();
	await expect(facts).toHaveCount(2);
	await expect(handoff).toContainText('Front Desk · Confirmed');

	const maria = facts.filter({ hasText: 'Maria Lopez' });
	await maria.getByRole('button', { name: 'Correct' }).click();
	await learned.getByLabel('Correct knowledge').fill('Maria Lopez prefers calls before 10:00.');
	await learned.getByRole('button', { name: 'Save correction' }).click();
	await expect(facts.filter({ hasText: 'before 10:00' })).toContainText('Front Desk · Confirmed');

	await handoff.getByRole('button', { name: 'Delete' }).click();
	await expect(facts).toHaveCount(1);

	await page.reload();
	await expect(facts).toHaveText([/Maria Lopez prefers calls before 10:00\..*Confirmed/]);

	// Each agent has its own facts.
	await library(page).getByRole('button', { name: 'Context agent' }).click();
	await page.getByRole('listbox', { name: 'Context agent' }).getByRole('option', { name: 'Scheduler' }).click();
	await expect(facts).toHaveText([/Appointments on Fridays end at 15:00\..*Scheduler · Suggested/]);
	await expect(page.locator('.library-count')).toHaveText('1 items');
});

test('a new account without agents can neither save nor upload, and asks for every fact', async ({ page }) => {
	const owner = await newUser();
	const factRequests: string[] = [];
	page.on('request', (request) => {
		if (request.url().includes('/app/agent-memory')) factRequests.push(new URL(request.url()).search);
	});
	await signIn(page, owner.email, owner.password);
	// Without agents the dashboard offers to create the first one; close that offer.
	await expect(page.locator('dialog.agent-creation-modal')).toBeVisible();
	await page.keyboard.press('Escape');
	const nav = page.getByRole('navigation', { name: 'Workspace' });
	await nav.getByRole('button', { name: 'Knowledge' }).click();
	await expect(library(page).getByRole('button', { name: 'Context agent' })).toHaveText('Create an agent first');
	await expect(library(page).getByRole('button', { name: 'Context agent' })).toBeDisabled();
	await page.locator('.context-form').getByLabel('Context title').fill('Hours');
	await page.locator('.context-form').getByLabel('Text context').fill('Nine to five.');
	await expect(page.locator('.context-form').getByRole('button', { name: 'Save knowledge' })).toBeDisabled();
	await library(page).getByRole('button', { name: 'File', exact: true }).click();
	await expect(page.getByLabel('Upload context files')).toBeDisabled();
	await expect(page.getByText('No learned knowledge yet.')).toBeVisible();
	expect(factRequests).toEqual(['']);

	await nav.getByRole('button', { name: 'Contacts' }).click();
	await page.getByRole('button', { name: 'Add your first contact' }).click();
	const dialog = page.getByRole('dialog', { name: 'Add contact' });
	await expect(dialog.getByRole('button', { name: 'Who answers' })).toHaveText('Create an agent first');
	await expect(dialog.getByRole('button', { name: 'Save contact' })).toBeDisabled();
	await dialog.getByRole('button', { name: 'Call handling' }).click();
	await page.getByRole('listbox', { name: 'Call handling' }).getByRole('option', { name: 'Block calls' }).click();
	await expect(dialog.getByRole('button', { name: 'Save contact' })).toBeDisabled();
});

test('screenshots of the knowledge page', async ({ page }) => {
	const folder = process.env.TOLVARIS_SCREENSHOT_DIR;
	test.skip(!folder, 'set TOLVARIS_SCREENSHOT_DIR to take them');
	await openKnowledge(page);
	await page.screenshot({ path: `${folder}/knowledge-1280x820.png` });
	await page.locator('.learned-memories').scrollIntoViewIfNeeded();
	await page.screenshot({ path: `${folder}/knowledge-1280x820-learned.png` });
	await library(page).getByRole('button', { name: 'File', exact: true }).click();
	await page.locator('.memory-page').evaluate((node) => node.scrollTo(0, 0));
	await page.screenshot({ path: `${folder}/knowledge-1280x820-file.png` });
	await page.setViewportSize({ width: 390, height: 844 });
	await page.waitForTimeout(400);
	await page.screenshot({ path: `${folder}/knowledge-390x844.png`, fullPage: false });
	await page.locator('.learned-fact').first().scrollIntoViewIfNeeded();
	await page.screenshot({ path: `${folder}/knowledge-390x844-learned.png` });
});
