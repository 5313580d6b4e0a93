import { expect, test, type Locator, type Page } from '@playwright/test';
import { api, backendUrl, demoUser, signIn } from './support';

test.use({ viewport: { width: 1280, height: 820 } });

const frontDesk = 'agent-front-desk';
const businessNumber = '+12025550143';
const editor = (page: Page) => page.getByRole('complementary', { name: 'Agent editor' });

/** A disclosure of the editor by its summary text, opened. */
async function disclose(page: Page, summary: string) {
	const details = editor(page).locator(`details:has(> summary > span:first-child:text-is("${summary}"))`);
	if ((await details.getAttribute('open')) === null) await details.locator('summary').first().click();
	return details;
}

async function choose(page: Page, trigger: string, option: string) {
	await editor(page).getByRole('button', { name: trigger, exact: true }).click();
	await page.getByRole('option', { name: option, exact: true }).click();
}

/** Scrolls the element to the top of its scroll area, past the sticky parts above it. */
async function toTop(locator: Locator) {
	await locator.evaluate((element) => element.scrollIntoView({ block: 'start' }));
	await locator.page().waitForTimeout(300);
}

function devControl(path: string, body: Record<string, unknown>) {
	return fetch(backendUrl(path), { method: 'POST', headers: { 'content-type': 'application/json' }, body: JSON.stringify(body) });
}

/** The newest caller-ID code the stand-in "sent" to the number for the account. */
async function latestCode(email: string): Promise<string | undefined> {
	const mails = (await (await fetch(backendUrl(`/dev/outbox?to=${encodeURIComponent(businessNumber)}`))).json()) as {
		kind: string;
		account?: string;
		code?: string;
	}[];
	return mails.filter((mail) => mail.kind === 'caller-id-code' && mail.account === email).at(-1)?.code;
}

/** Signs a demo account of its own in and opens Front Desk's editor on the Setup tab. */
async function openSetup(page: Page) {
	const demo = await demoUser();
	await signIn(page, demo.email, demo.password);
	await page.locator('.agent-pill', { hasText: 'Front Desk' }).click();
	await editor(page).getByRole('tab', { name: 'Setup' }).click();
	return demo;
}

test.describe('connecting Front Desk’s number by forwarding', () => {
	test('quotes and orders a routing number, guides the carrier, tests the connection, verifies caller ID and places a call', async ({ page }) => {
		const demo = await openSetup(page);
		const panel = editor(page);
		const setup = await disclose(page, 'Set up incoming calls');

		await setup.getByRole('button', { name: 'Get automatic routing quote' }).click();
		await expect(setup.getByText('Routing number charges: USD 0.50 upfront + 1.15/month.')).toBeVisible();
		const approve = setup.getByRole('button', { name: 'Approve charges & assign number' });
		await expect(approve).toBeDisabled();
		await setup.getByRole('checkbox', { name: /I authorize purchasing/ }).check();
		await approve.click();
		await expect(setup.getByRole('status')).toHaveText('Awaiting carrier confirmation or regulatory review.');
		const connection = await disclose(page, 'Phone connection');
		await expect(connection.locator('summary .disclosure-value')).toHaveText('Preparing connection');

		await setup.getByRole('button', { name: 'Refresh connection' }).click();
		await expect(connection.locator('summary .disclosure-value')).toHaveText('Set up forwarding');
		const routingNumber = (await connection.locator('output').textContent()) ?? '';
		expect(routingNumber).toMatch(/^\+120255501\d\d$/);
		await expect(setup.getByText(`Ask the current carrier to forward the business line to ${routingNumber}.`, { exact: false })).toBeVisible();
		await choose(page, 'Carrier service', 'US · Verizon mobile');
		await choose(page, 'Forward calls', 'Unanswered & busy');
		await expect(setup.getByText(`dial *71${routingNumber.slice(2)} and wait`)).toBeVisible();
		await expect(setup.getByRole('link', { name: 'Carrier guide' })).toHaveAttribute('target', '_blank');

		await setup.getByRole('button', { name: 'Test business number' }).click();
		await expect(connection.locator('summary .disclosure-value')).toHaveText('Test in progress');
		await expect(setup.getByText(`dial your business number ${businessNumber} and talk to the agent`)).toBeVisible();
		const raised = await devControl('/dev/telephony/test-call', { email: demo.email, agentId: frontDesk, externalNumber: '+12025550177' });
		expect(raised.status).toBe(201);
		await setup.getByRole('button', { name: 'Refresh test calls' }).click();
		await setup.getByRole('radio', { name: /^\+12025550177 · / }).check();
		await setup.getByRole('checkbox', { name: /I dialed my business number/ }).check();
		await setup.getByRole('button', { name: 'Confirm business-number test' }).click();
		await expect(connection.locator('summary .disclosure-value')).toHaveText('Ready');
		await expect(setup.getByRole('button', { name: 'Retest business number' })).toBeVisible();

		const callerId = await disclose(page, 'Business caller ID');
		await expect(callerId.locator('summary .disclosure-value')).toHaveText('Verification needed');
		const identityPosts: string[] = [];
		page.on('request', (request) => {
			if (request.method() === 'POST' && new URL(request.url()).pathname.endsWith('/identity')) identityPosts.push(request.postData() ?? '');
		});
		await callerId.getByRole('button', { name: 'Send text code' }).click();
		const field = callerId.getByRole('textbox', { name: 'Business number verification code' });
		await expect(field).toBeVisible();
		await expect.poll(() => latestCode(demo.email)).toMatch(/^\d{6}$/);
		const code = (await latestCode(demo.email))!;
		expect(identityPosts).toHaveLength(1);

		// Three digits: Chromium's own check stops the form before any request.
		await field.fill(code.slice(0, 3));
		await callerId.getByRole('button', { name: 'Verify business number' }).click();
		expect(await field.evaluate((input: HTMLInputElement) => input.validity.patternMismatch)).toBe(true);
		await field.fill(code);
		await callerId.getByRole('button', { name: 'Verify business number' }).click();
		await expect(callerId.locator('summary .disclosure-value')).toHaveText('Verified');
		expect(identityPosts.map((body) => JSON.parse(body))).toEqual([
			{ action: 'request', method: 'sms' },
			{ action: 'confirm', code }
		]);

		await panel.getByRole('tab', { name: 'Calls' }).click();
		const outbound = await disclose(page, 'Make a business call');
		await outbound.getByRole('textbox', { name: 'Outgoing call recipient' }).fill('+1 (202) 555-0145');
		await outbound.getByRole('textbox', { name: 'Outgoing call purpose' }).fill('Confirm tomorrow’s 10:00 cleaning appointment.');
		await outbound.getByRole('button', { name: 'Call now' }).click();
		await expect(outbound.getByRole('status')).toHaveText('Call requested. Follow its progress in call history.');

		const calls = (await (await api('/app/telephony/calls?agentId=', { token: demo.token })).json()) as { calls: Record<string, unknown>[] };
		expect(calls.calls[0]).toMatchObject({ direction: 'outgoing', externalNumber: '+12025550145', taskTitle: 'Confirm tomorrow’s 10:00 cleaning appointment.' });
	});

	test('takes screenshots of the forwarding forms', async ({ page }) => {
		const folder = process.env.TOLVARIS_SCREENSHOT_DIR;
		test.skip(!folder, 'set TOLVARIS_SCREENSHOT_DIR to take them');
		const demo = await openSetup(page);
		const setup = await disclose(page, 'Set up incoming calls');
		await setup.getByRole('button', { name: 'Get automatic routing quote' }).click();
		await setup.getByRole('checkbox', { name: /I authorize purchasing/ }).check();
		await setup.scrollIntoViewIfNeeded();
		await page.screenshot({ path: `${folder}/forwarding-quote-1280x820.png` });
		await devControl('/dev/telephony/connection', { email: demo.email, agentId: frontDesk, status: 'testing', routingNumber: '+12025550123' });
		await devControl('/dev/telephony/test-call', { email: demo.email, agentId: frontDesk });
		await page.reload();
		await page.locator('.agent-pill').click();
		await editor(page).getByRole('tab', { name: 'Setup' }).click();
		const testing = await disclose(page, 'Set up incoming calls');
		await choose(page, 'Carrier service', 'US · Verizon mobile');
		await testing.getByRole('radio').first().check();
		await toTop(testing.locator('.agent-setting-row').first());
		await page.screenshot({ path: `${folder}/forwarding-guide-1280x820.png` });
		await toTop(testing.locator('.connection-test'));
		await page.screenshot({ path: `${folder}/forwarding-test-1280x820.png` });
		const callerId = await disclose(page, 'Business caller ID');
		await callerId.getByRole('button', { name: 'Send text code' }).click();
		await callerId.getByRole('textbox', { name: 'Business number verification code' }).fill('12');
		await callerId.scrollIntoViewIfNeeded();
		await page.screenshot({ path: `${folder}/caller-id-1280x820.png` });
		await callerId.getByRole('textbox', { name: 'Business number verification code' }).fill((await latestCode(demo.email))!);
		await callerId.getByRole('button', { name: 'Verify business number' }).click();
		await expect(callerId.locator('summary .disclosure-value')).toHaveText('Verified');
		await editor(page).getByRole('tab', { name: 'Calls' }).click();
		const outbound = await disclose(page, 'Make a business call');
		await outbound.getByRole('textbox', { name: 'Outgoing call recipient' }).fill('+1 202 555 0145');
		await outbound.getByRole('textbox', { name: 'Outgoing call purpose' }).fill('Confirm tomorrow’s cleaning appointment.');
		await page.screenshot({ path: `${folder}/outbound-1280x820.png` });

		await page.setViewportSize({ width: 390, height: 844 });
		await page.reload();
		await page.locator('.agent-pill').click();
		await editor(page).getByRole('tab', { name: 'Setup' }).click();
		const narrow = await disclose(page, 'Set up incoming calls');
		await toTop(narrow.locator('.agent-setting-row').first());
		await page.screenshot({ path: `${folder}/forwarding-guide-390x844.png` });
		await toTop(narrow.locator('.connection-test'));
		await page.screenshot({ path: `${folder}/forwarding-test-390x844.png` });
		await editor(page).getByRole('tab', { name: 'Calls' }).click();
		await disclose(page, 'Make a business call');
		await page.waitForTimeout(300);
		await page.screenshot({ path: `${folder}/outbound-390x844.png` });
	});
});
