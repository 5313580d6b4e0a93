import { expect, test, type Locator, type Page } from '@playwright/test';
import { api, appUrl, demoUser, signIn } from './support';

test.use({ viewport: { width: 1280, height: 820 }, locale: 'en-US', timezoneId: 'America/New_York' });

async function openContacts(page: Page): Promise<void> {
	const demo = await demoUser();
	await signIn(page, demo.email, demo.password);
	await page.getByRole('navigation', { name: 'Workspace' }).getByRole('button', { name: 'Contacts' }).click();
	await expect(page.locator('.contacts-card .count')).toHaveText('3 contacts');
}

async function choose(dialog: Locator, field: string, option: string): Promise<void> {
	await dialog.getByRole('button', { name: field }).click();
	await dialog.page().getByRole('listbox', { name: field }).getByRole('option', { name: option }).click();
}

const groups = (page: Page) =>
	page.locator('.contact-group').evaluateAll((nodes) =>
		nodes.map((node) => [node.querySelector('.letter')?.textContent, [...node.querySelectorAll('.contact-row strong')].map((name) => name.textContent)])
	);

test('adds, edits and searches contacts, and refuses a duplicate number', async ({ page }) => {
	await openContacts(page);
	expect(await groups(page)).toEqual([
		['M', ['Maria Lopez']],
		['T', ['Tom Becker']],
		['U', ['Unknown telemarketer']]
	]);
	await expect(page.getByRole('button', { name: 'Edit Unknown telemarketer' }).locator('.rule-badge')).toHaveText('Block calls');

	// A new contact answered overnight by the Scheduler.
	await page.getByRole('button', { name: 'Add contact' }).click();
	const dialog = page.getByRole('dialog', { name: 'Add contact' });
	await dialog.getByLabel('Name').fill('Ana Souza');
	await dialog.getByLabel('Phone number').fill('+1 (202) 555-0145');
	await dialog.getByRole('button', { name: 'Saturday' }).click();
	await dialog.getByLabel('All day').uncheck();
	await dialog.getByLabel('From').fill('22:00');
	await dialog.getByLabel('Until').fill('06:00');
	await expect(dialog.locator('.rule-hint').first()).toHaveText('Ends the following day. Times in America/New_York.');
	await choose(dialog, 'Who answers', 'Scheduler');
	await dialog.getByRole('button', { name: 'Save contact' }).click();
	await expect(dialog).toBeHidden();
	await expect(page.locator('.contacts-card .count')).toHaveText('4 contacts');
	await expect(page.getByRole('button', { name: 'Edit Ana Souza' }).locator('.rule-badge')).toHaveText('Scheduler');

	// The same digits written plainly are the same number.
	await page.getByRole('button', { name: 'Add contact' }).click();
	await dialog.getByLabel('Name').fill('Maria again');
	await dialog.getByLabel('Phone number').fill('12025550187');
	await dialog.getByRole('button', { name: 'Save contact' }).click();
	await expect(dialog.getByRole('alert')).toHaveText('A contact with this phone number already exists.');
	await dialog.getByRole('button', { name: 'Cancel' }).click();
	await expect(dialog).toBeHidden();

	// Editing keeps the contact's own number; blocking hides who answers.
	await page.getByRole('button', { name: 'Edit Ana Souza' }).click();
	const editor = page.getByRole('dialog', { name: 'Edit contact' });
	await expect(editor.getByLabel('From')).toHaveValue('22:00');
	await expect(editor.getByRole('button', { name: 'Saturday' })).toHaveAttribute('aria-pressed', 'false');
	await editor.getByLabel('Name').fill('Ana S. Souza');
	await choose(editor, 'Call handling', 'Block calls');
	await expect(editor.getByRole('button', { name: 'Who answers' })).toHaveCount(0);
	await editor.getByRole('button', { name: 'Save changes' }).click();
	await expect(editor).toBeHidden();
	await expect(page.getByRole('button', { name: 'Edit Ana S. Souza' }).locator('.rule-badge')).toHaveText('Block calls');

	// Search by name, by digits, and the empty result.
	const search = page.getByRole('searchbox', { name: 'Search contacts' });
	await search.fill('ana');
	expect(await groups(page)).toEqual([['A', ['Ana S. Souza']]]);
	await search.fill('0112');
	expect(await groups(page)).toEqual([['T', ['Tom Becker']]]);
	await expect(page.locator('.contacts-card .count')).toHaveText('1 contact');
	await search.fill('nobody here');
	await expect(page.getByRole('heading', { name: 'No contacts found' })).toBeVisible();
	await page.getByRole('button', { name: 'Clear search' }).click();
	await expect(page.locator('.contacts-card .count')).toHaveText('4 contacts');

	await page.reload();
	await page.getByRole('button', { name: 'Edit Ana S. Souza' }).click();
	await expect(page.getByRole('dialog', { name: 'Edit contact' }).getByLabel('Until')).toHaveValue('06:00');
});

test('deleting a contact another rule transfers to turns that transfer off, and the page still loads', async ({ page }) => {
	const demo = await demoUser();
	await signIn(page, demo.email, demo.password);
	await page.goto(appUrl('/app/contacts'));
	await page.getByRole('button', { name: 'Edit Maria Lopez' }).click();
	const dialog = page.getByRole('dialog', { name: 'Edit contact' });
	await dialog.getByRole('button', { name: 'Delete contact' }).click();
	await expect(dialog).toBeHidden();
	await expect(page.locator('.contacts-card .count')).toHaveText('2 contacts');

	const stored = (await (await api('/app/data/contacts', { token: demo.token })).json()) as { value: { id: string; rule: { transfer: string } }[] };
	expect(stored.value.map((contact) => [contact.id, contact.rule.transfer])).toEqual([
		['contact-tom', 'Off'],
		['contact-spam', 'Off']
	]);
	await page.reload();
	await expect(page.locator('.contacts-card .count')).toHaveText('2 contacts');
	await expect(page.getByRole('button', { name: 'Add contact' })).toBeEnabled();

	await page.getByRole('button', { name: 'SYNC WITH PHONE' }).click();
	await expect(page.locator('.contacts-view .notice')).toHaveText('Device contact sync will be available in an upcoming update.');
});

test('screenshots of the contacts page', async ({ page }) => {
	const folder = process.env.TOLVARIS_SCREENSHOT_DIR;
	test.skip(!folder, 'set TOLVARIS_SCREENSHOT_DIR to take them');
	await openContacts(page);
	await page.screenshot({ path: `${folder}/contacts-1280x820.png` });
	await page.getByRole('button', { name: 'Edit Tom Becker' }).click();
	await page.waitForTimeout(400);
	await page.screenshot({ path: `${folder}/contacts-1280x820-dialog.png` });
	await page.keyboard.press('Escape');
	await page.setViewportSize({ width: 390, height: 844 });
	await page.waitForTimeout(400);
	await page.screenshot({ path: `${folder}/contacts-390x844.png` });
	await page.getByRole('button', { name: 'Add contact' }).click();
	await page.getByRole('dialog', { name: 'Add contact' }).getByLabel('All day').uncheck();
	await page.waitForTimeout(400);
	await page.screenshot({ path: `${folder}/contacts-390x844-dialog.png` });
});
