import { expect, test, type Page } from '@playwright/test';
import { appUrl, demoUser, signIn } from './support';

const agentId = 'agent-front-desk';

async function openChat(page: Page, path = '/app/assistants'): Promise<void> {
	const demo = await demoUser();
	await signIn(page, demo.email, demo.password);
	if (path !== '/app/assistants') await page.goto(appUrl(path));
	await expect(page.getByRole('heading', { name: 'What can we work on?' })).toBeVisible();
}

async function send(page: Page, text: string): Promise<void> {
	const field = page.getByRole('textbox', { name: 'Message' });
	await field.fill(text);
	await field.press('Enter');
	await expect(field).toHaveValue('');
}

test.describe('agent chat with the demo account', () => {
	test('sends a message, shows its progress and renders the reply safely', async ({ page }) => {
		await openChat(page, '/app/assistants?debug=true');
		await send(page, 'What do callers ask? <img src=x onerror="window.__hit=1"> [x](javascript:window.__hit=2)');

		const conversation = page.getByRole('log', { name: 'Conversation' });
		await expect(conversation.getByRole('article', { name: 'You' })).toContainText('What do callers ask?');
		await expect(page.locator('.composer-working')).toContainText('Working…');
		await expect(page.locator('.composer-progress')).toHaveText(
			/Reading your message|Checking what I know about your business|Writing the reply|Waiting for the assistant…|Submitting your message…/
		);

		const reply = conversation.getByRole('article', { name: 'Front Desk' });
		await expect(reply.getByRole('heading', { name: 'Here is what I found' })).toBeVisible();
		await expect(page.locator('.composer-working')).toBeHidden({ timeout: 20_000 });
		await expect(reply.locator('table th').first()).toHaveText('Caller need');
		await expect(reply.locator('.response-badge')).toHaveText(['example.co.uk', 'example.com']);
		await expect(reply.locator('a.response-badge').first()).toHaveAttribute('href', 'https://help.example.co.uk/guides/phone-agents');
		// The quoted message is text: no image, no script link, nothing ran.
		await expect(reply.locator('img')).toHaveCount(0);
		await expect(reply.locator('.assistant-markdown a', { hasText: 'x' })).not.toHaveAttribute('href', /.*/);
		expect(await page.evaluate(() => (window as { __hit?: number }).__hit)).toBeUndefined();

		// The reply is the backend's: it is there after a reload too.
		await page.reload();
		await expect(page.getByRole('article', { name: 'Front Desk' }).getByRole('heading', { name: 'Here is what I found' })).toBeVisible();
	});

	test('stops a running job', async ({ page }) => {
		await openChat(page);
		await send(page, 'Take the slow road through every step');
		const stop = page.getByRole('button', { name: 'Stop response' });
		await expect(stop).toBeVisible();
		await expect(stop).toHaveText('(Stop)');
		await stop.click();
		await expect(page.locator('.composer-working')).toBeHidden();
		await expect(page.getByRole('alert').filter({ hasText: 'Response stopped.' })).toBeVisible();
		await expect(page.getByText('every step is complete')).toHaveCount(0);
	});

	test('answers a choice question from its card', async ({ page }) => {
		await openChat(page);
		await send(page, 'Help me choose a day');
		const card = page.getByRole('article', { name: 'Chat choices' });
		await expect(card.getByText('Which day works best for the follow-up calls?')).toBeVisible();
		await expect(card.getByText('Or reply in your own words in the chat below.')).toBeVisible();
		const wednesday = card.getByRole('button', { name: 'Wednesday' });
		await expect(wednesday).toBeEnabled();
		await wednesday.click();

		const conversation = page.getByRole('log', { name: 'Conversation' });
		await expect(conversation.getByRole('article', { name: 'You' }).last()).toHaveText('Wednesday');
		await expect(conversation.getByText('it is. I will use that from now on.')).toBeVisible();
		// The card is no longer the last message: its choices are closed.
		await expect(card.getByRole('button', { name: 'Monday' })).toBeDisabled();
	});

	test('starts an intent from the empty chat and sends it with the message', async ({ page }) => {
		await openChat(page);
		await page.getByRole('button', { name: 'Edit knowledge' }).click();
		await expect(page.locator('.composer-context')).toContainText('Edit knowledge');
		const field = page.getByRole('textbox', { name: 'Message' });
		await expect(field).toBeFocused();
		await expect(field).toHaveAttribute('placeholder', 'What knowledge should I add, edit, or delete?');
		const posted = page.waitForRequest((request) => request.method() === 'POST' && request.url().endsWith('/app/chat'));
		await send(page, 'Add our holiday hours');
		expect((await posted).postDataJSON()).toMatchObject({ agentId, text: 'Add our holiday hours', fileIds: [], intent: { type: 'knowledge' } });
		await expect(page.locator('.composer-context')).toHaveCount(0);
		await expect(page.getByRole('heading', { name: 'About the knowledge of this agent' })).toBeVisible();
	});
});

test('screenshots of a streamed reply', async ({ page }) => {
	const folder = process.env.TOLVARIS_SCREENSHOT_DIR;
	test.skip(!folder, 'set TOLVARIS_SCREENSHOT_DIR to take them');
	await page.setViewportSize({ width: 1280, height: 820 });
	await openChat(page);
	await send(page, 'What do callers ask most often?');
	const reply = page.getByRole('log', { name: 'Conversation' }).getByRole('article', { name: 'Front Desk' });
	await expect(reply.locator('.stream-token').first()).toBeAttached();
	await page.screenshot({ path: `${folder}/chat-1280x820-streaming.png` });
	await expect(page.locator('.composer-working')).toBeHidden({ timeout: 20_000 });
	await page.screenshot({ path: `${folder}/chat-1280x820-reply.png` });
	await page.setViewportSize({ width: 390, height: 844 });
	await page.reload();
	await expect(page.getByRole('article', { name: 'Front Desk' }).locator('table')).toBeVisible();
	await page.screenshot({ path: `${folder}/chat-390x844-reply.png` });
});
