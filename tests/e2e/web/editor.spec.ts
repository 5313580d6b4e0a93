import { readFileSync } from 'node:fs';
import { expect, test, type Page, type Request, type Route } from '@playwright/test';
import { api, backendUrl, demoUser, signIn } from './support';

test.use({ viewport: { width: 1280, height: 820 } });

const editor = (page: Page) => page.getByRole('complementary', { name: 'Agent editor' });

/** A demo account of its own, signed in on the Front Desk chat. */
async function demoChat(page: Page) {
	const demo = await demoUser();
	await signIn(page, demo.email, demo.password);
	await expect(page.locator('.agent-pill', { hasText: 'Front Desk' })).toBeVisible();
	return demo;
}

async function openEditor(page: Page, tab?: 'Setup' | 'Calls' | 'Follow-ups') {
	await page.locator('.agent-pill').click();
	await expect(editor(page)).toBeVisible();
	if (tab) await editor(page).getByRole('tab', { name: tab }).click();
}

/** Opens a closed disclosure of the editor by its summary text. */
async function disclose(page: Page, summary: string) {
	const details = editor(page).locator(`details:has(> summary > span:first-child:text-is("${summary}"))`);
	if ((await details.getAttribute('open')) === null) await details.locator('summary').first().click();
	return details;
}

function recordRequests(page: Page, test: (request: Request) => boolean): Request[] {
	const seen: Request[] = [];
	page.on('request', (request) => {
		if (test(request)) seen.push(request);
	});
	return seen;
}

const isVoiceRequest = (request: Request) => new URL(request.url()).pathname === '/app/voices';

async function storedAgent(token: string, id = 'agent-front-desk') {
	const workspace = (await (await api('/app/data/workspace', { token })).json()) as { value: { agents: Record<string, unknown>[] } };
	return workspace.value.agents.find((agent) => agent.id === id) as Record<string, unknown> & { phone: Record<string, unknown> };
}

test.describe('the agent editor with the demo account', () => {
	test('edits the profile, voice and settings from the agent pill, kept after a reload', async ({ page }) => {
		const demo = await demoChat(page);
		const voices = recordRequests(page, isVoiceRequest);
		await openEditor(page);
		const panel = editor(page);
		await expect(panel.getByRole('heading', { level: 2 })).toHaveText('Front Desk');
		await expect(panel.getByRole('tab', { name: 'Profile' })).toHaveAttribute('aria-selected', 'true');

		await panel.getByRole('textbox', { name: 'Agent name' }).fill('Reception');
		await expect(panel.getByRole('heading', { level: 2 })).toHaveText('Reception');
		await panel.getByRole('button', { name: 'Teal avatar' }).click();
		await expect(panel.locator('.color-swatch.color-selected')).toHaveCount(1);
		await expect(panel.getByRole('button', { name: 'Teal avatar' })).toHaveAttribute('aria-pressed', 'true');

		await disclose(page, 'Voice');
		await panel.getByRole('button', { name: 'Agent voice' }).click();
		await page.getByRole('option', { name: 'Male Irish', exact: true }).click();
		await expect.poll(() => voices.length).toBe(1);
		expect(new URL(voices[0].url()).search).toBe('?voice=Male%20Irish&speed=1');
		await panel.getByRole('group', { name: 'Playback speed' }).getByRole('button', { name: 'Fast' }).click();
		await expect.poll(() => voices.length).toBe(2);
		expect(new URL(voices[1].url()).search).toBe('?voice=Male%20Irish&speed=1.1');
		await expect(page.getByText('Voice preview is unavailable. Please try again.')).toHaveCount(0);

		await disclose(page, 'Settings');
		await panel.getByRole('switch', { name: 'Notifications' }).uncheck();
		await disclose(page, 'Proactivity');
		await panel.getByRole('radio', { name: /High/ }).check();
		await expect(panel.locator('.proactivity-settings .disclosure-value')).toHaveText('High');

		await expect.poll(async () => (await storedAgent(demo.token)).proactivity).toBe('High');
		await page.reload();
		await openEditor(page);
		await expect(panel.getByRole('textbox', { name: 'Agent name' })).toHaveValue('Reception');
		await expect(panel.getByRole('button', { name: 'Teal avatar' })).toHaveAttribute('aria-pressed', 'true');
		await disclose(page, 'Voice');
		await expect(panel.getByRole('button', { name: 'Agent voice' })).toHaveText('Male Irish');
		await expect(panel.getByRole('group', { name: 'Playback speed' }).getByRole('button', { name: 'Fast' })).toHaveAttribute('aria-pressed', 'true');
		await disclose(page, 'Settings');
		await expect(panel.getByRole('switch', { name: 'Notifications' })).not.toBeChecked();
		await expect(panel.locator('.proactivity-settings .disclosure-value')).toHaveText('High');
		expect(await storedAgent(demo.token)).toMatchObject({ name: 'Reception', voice: 'Male Irish', speed: '1.1', notifications: false });
	});
});

test.describe('phone settings of the demo account', () => {
	test('saves a business number typed for the United States, kept after a reload; equal numbers are refused', async ({ page }) => {
		const demo = await demoChat(page);
		await openEditor(page, 'Setup');
		await disclose(page, 'Phone connection');
		const panel = editor(page);
		const business = panel.getByRole('textbox', { name: 'Business number' });
		await business.fill('');
		await business.pressSequentially('202 555 0123');
		await expect(business).toHaveValue('(202) 555-0123');
		await panel.getByRole('button', { name: 'Save phone settings' }).click();
		await expect(panel.getByRole('status').filter({ hasText: 'Phone settings saved.' })).toBeVisible();
		expect((await storedAgent(demo.token)).phone.businessNumber).toBe('+12025550123');

		await page.reload();
		await openEditor(page, 'Setup');
		await disclose(page, 'Phone connection');
		await expect(business).toHaveValue('+1 202 555 0123');

		const handoff = panel.getByRole('textbox', { name: 'Human handoff number' });
		await handoff.fill('+1 202 555 0123');
		await panel.getByRole('button', { name: 'Save phone settings' }).click();
		await expect(panel.getByRole('alert')).toHaveText(
			'Use international phone numbers starting with + and a valid timezone. Business and handoff numbers must be different.'
		);
		expect((await storedAgent(demo.token)).phone.handoffNumber).toBe('+12025550199');
	});

	test('saves quiet hours, their times and the time zone of the Calls tab', async ({ page }) => {
		const demo = await demoChat(page);
		const puts = recordRequests(page, (request) => request.method() === 'PUT' && request.url().endsWith('/app/data/workspace'));
		await openEditor(page, 'Calls');
		await disclose(page, 'Call handling');
		const panel = editor(page);
		await expect(panel.getByRole('switch', { name: 'Quiet hours' })).toBeChecked();
		// A cleared time stops the save at the form's own check.
		await panel.getByLabel('Quiet hours start').fill('');
		await panel.getByRole('button', { name: 'Save phone settings' }).click();
		await expect(panel.getByRole('status')).toHaveCount(0);
		expect(puts).toHaveLength(0);

		await panel.getByLabel('Quiet hours start').fill('21:30');
		await panel.getByLabel('Quiet hours end').fill('06:45');
		await panel.getByRole('button', { name: 'Timezone', exact: true }).click();
		await page.getByRole('option', { name: /\) Europe\/Paris$/ }).click();
		await expect(panel.getByRole('button', { name: 'Timezone', exact: true })).toHaveText(/\(GMT\+[12]\) Europe\/Paris/);
		await panel.getByRole('button', { name: 'Save phone settings' }).click();
		await expect(panel.getByRole('status').filter({ hasText: 'Phone settings saved.' })).toBeVisible();
		expect((await storedAgent(demo.token)).phone).toMatchObject({ quietHours: true, quietStart: '21:30', quietEnd: '06:45', timezone: 'Europe/Paris' });

		await page.reload();
		await openEditor(page, 'Calls');
		await disclose(page, 'Call handling');
		await panel.getByRole('switch', { name: 'Quiet hours' }).uncheck();
		await expect(panel.getByLabel('Quiet hours start')).toHaveCount(0);
		await panel.getByRole('switch', { name: 'Quiet hours' }).check();
		await expect(panel.getByLabel('Quiet hours start')).toHaveValue('21:30');
		await expect(panel.getByLabel('Quiet hours end')).toHaveValue('06:45');
		await expect(panel.getByRole('button', { name: 'Timezone', exact: true })).toHaveText(/Europe\/Paris/);
	});

	test('business tools: a refused load offers Retry, then the knowledge choice is saved', async ({ page }) => {
		const demo = await demoChat(page);
		let refusals = 1;
		await page.route('**/app/telephony/agent-front-desk/resources', (route) =>
			refusals-- > 0 ? route.fulfill({ status: 503, json: { message: 'Busy.' } }) : route.continue()
		);
		await openEditor(page, 'Setup');
		const tools = await disclose(page, 'Business tools');
		await expect(tools.getByRole('alert')).toHaveText('Business tools could not be loaded.');
		await expect(tools.getByText('No knowledge added.')).toHaveCount(0);
		await expect(tools.getByRole('button', { name: 'Connect calendar' })).toHaveCount(0);
		await tools.getByRole('button', { name: 'Retry' }).click();
		await expect(tools.getByRole('switch', { name: 'Share Opening hours on calls' })).toBeChecked();
		await expect(tools.getByRole('alert')).toHaveCount(0);
		await expect(tools.getByRole('button', { name: 'Connect calendar' })).toBeVisible();
		await expect(tools.getByRole('switch', { name: 'Calendar availability' })).toBeDisabled();

		await tools.getByRole('switch', { name: 'Share Prices on calls' }).uncheck();
		await editor(page).getByRole('button', { name: 'Save phone settings' }).click();
		await expect(editor(page).getByRole('status').filter({ hasText: 'Phone settings saved.' })).toBeVisible();
		const phone = (await storedAgent(demo.token)).phone;
		expect(phone.knowledgeIds).toEqual(['memory-hours']);
		expect(phone.knowledgeSelectionRevision).toMatch(/^[0-9a-f-]{36}$/);

		await page.reload();
		await openEditor(page, 'Setup');
		await disclose(page, 'Business tools');
		await expect(tools.getByRole('switch', { name: 'Share Prices on calls' })).not.toBeChecked();
		await expect(tools.getByRole('switch', { name: 'Share Opening hours on calls' })).toBeChecked();
	});

	test('an approved agent change reaches the panel and keeps an edited carrier', async ({ page }) => {
		const demo = await demoChat(page);
		await openEditor(page, 'Setup');
		await disclose(page, 'Phone connection');
		const carrier = editor(page).getByRole('textbox', { name: 'Current carrier' });
		await carrier.fill('Northgate Telecom');

		const field = page.getByRole('textbox', { name: 'Message' });
		await field.fill('Please propose an agent change');
		await field.press('Enter');
		const card = page.getByRole('region', { name: 'Proposed actions' }).getByRole('article');
		await card.getByRole('button', { name: 'Approve changes' }).click();
		await expect(card.getByRole('status')).toHaveText('Agent updated');

		await editor(page).getByRole('tab', { name: 'Calls' }).click();
		await disclose(page, 'Call handling');
		await expect(editor(page).getByRole('switch', { name: 'Quiet hours' })).not.toBeChecked();
		await editor(page).getByRole('tab', { name: 'Setup' }).click();
		await expect(carrier).toHaveValue('Northgate Telecom');
		expect((await storedAgent(demo.token)).phone).toMatchObject({ quietHours: false, carrier: 'Verizon' });
	});

	test('an agent without phone settings takes the account’s earlier ones', async ({ page }) => {
		const demo = await demoUser();
		const removed = await api('/app/data/workspace', { token: demo.token });
		const workspace = (await removed.json()) as { value: { agents: Record<string, unknown>[] }; version: number };
		delete workspace.value.agents[0].phone;
		expect((await api('/app/data/workspace', { method: 'PUT', token: demo.token, json: workspace })).ok).toBe(true);
		const earlier = await fetch(backendUrl('/dev/telephony'), {
			method: 'POST',
			headers: { 'content-type': 'application/json' },
			body: JSON.stringify({ email: demo.email, earlierPhone: { ...earlierPhone } })
		});
		expect(earlier.status).toBe(200);

		await signIn(page, demo.email, demo.password);
		await openEditor(page, 'Setup');
		const connection = await disclose(page, 'Phone connection');
		await expect(connection.getByText('Assign your previous phone settings to an agent.')).toBeVisible();
		await expect(connection.locator('.disclosure-value')).toHaveText('Not connected');
		await connection.getByRole('button', { name: 'Use previous settings' }).click();
		await expect(connection.getByText('Assign your previous phone settings to an agent.')).toHaveCount(0);
		await expect(editor(page).getByRole('textbox', { name: 'Business number' })).toHaveValue('+44 20 7946 0123');
		await expect(editor(page).getByRole('textbox', { name: 'Current carrier' })).toHaveValue('BT');
		await expect(editor(page).getByRole('button', { name: 'Country' })).toHaveText('United Kingdom');
		expect((await storedAgent(demo.token)).phone).toEqual(earlierPhone);
	});
});

const earlierPhone = {
	version: 1,
	businessNumber: '+442079460123',
	handoffNumber: '',
	country: 'GB',
	numberType: 'local',
	carrier: 'BT',
	method: 'forwarding',
	makingCalls: 'Always',
	incoming: 'Answer all calls',
	fallback: 'reject',
	transfer: 'Ask before connecting',
	urgentOnly: true,
	blockSpam: true,
	quietHours: false,
	quietStart: '22:00',
	quietEnd: '07:00',
	timezone: 'Europe/London',
	recordCalls: true,
	introduceTolvaris: false,
	leaveVoicemail: true,
	callbacks: true,
	typingSounds: false,
	backgroundAudio: 'None',
	calendarAccess: false,
	calendarBooking: false,
	calendarId: 'primary',
	appointmentMinutes: 30,
	knowledgeIds: []
};

test.describe('the conversation from the chat and the editor', () => {
	test('a Listen button posts the test sentence; the conversation exports and clears from the header and the editor', async ({ page }) => {
		const demo = await demoChat(page);
		const voices = recordRequests(page, isVoiceRequest);
		const send = async (text: string) => {
			const field = page.getByRole('textbox', { name: 'Message' });
			await field.fill(text);
			await field.press('Enter');
			await expect(page.getByRole('article', { name: 'Chat choices' }).last().getByRole('button', { name: 'Listen: Male British' })).toBeVisible();
		};
		await send('Which voice should answer?');
		const card = page.getByRole('article', { name: 'Chat choices' });
		await card.getByRole('button', { name: 'Listen: Male British' }).click();
		await expect.poll(() => voices.length).toBe(1);
		expect(voices[0].method()).toBe('POST');
		expect(new URL(voices[0].url()).search).toBe('?voice=Male%20British&speed=1');
		expect(voices[0].postDataJSON()).toEqual({ voice: 'Male British', speed: '1', text: 'Thanks for calling, how can I help you today?' });
		await page.getByRole('textbox', { name: 'Voice test sentence' }).fill('  Good morning, Northgate Dental.  ');
		await card.getByRole('button', { name: 'Listen: Female Australian' }).click();
		await expect.poll(() => voices.length).toBe(2);
		expect(voices[1].postDataJSON()).toEqual({ voice: 'Female Australian', speed: '1', text: 'Good morning, Northgate Dental.' });
		await expect(page.getByText('Voice preview is unavailable. Please try again.')).toHaveCount(0);

		await openEditor(page);
		await disclose(page, 'Settings');
		const download = page.waitForEvent('download');
		await editor(page).getByRole('button', { name: 'Export conversation' }).click();
		const file = await download;
		expect(file.suggestedFilename()).toBe('tolvaris-conversation.txt');
		expect(readFileSync(await file.path(), 'utf8')).toBe(
			'You: Which voice should answer?\n\nFront Desk: Here are three voices that suit a front desk.'
		);

		// A refused clear and one that gets no answer keep the conversation.
		const messages = page.getByRole('log', { name: 'Conversation' }).getByRole('article', { name: 'You' });
		const failures = [(route: Route) => route.fulfill({ status: 500, json: { message: 'No.' } }), (route: Route) => route.abort()];
		await page.route(/\/app\/chat\?agent=/, (route) => {
			const failure = route.request().method() === 'DELETE' ? failures.shift() : undefined;
			return failure ? failure(route) : route.continue();
		});
		await page.locator('.chat-header').getByRole('button', { name: 'Clear conversation' }).click();
		await expect(page.getByText('Conversation could not be cleared.')).toBeVisible();
		await editor(page).getByRole('button', { name: 'Clear conversation' }).click();
		await expect.poll(() => failures.length).toBe(0);
		await expect(page.getByText('Conversation could not be cleared.')).toBeVisible();
		await expect(messages).toHaveCount(1);

		await editor(page).getByRole('button', { name: 'Clear conversation' }).click();
		await expect(page.getByText('Conversation cleared', { exact: true })).toBeVisible();
		await expect(messages).toHaveCount(0);
		await expect(editor(page)).toBeVisible();

		await send('Another voice, please');
		await page.locator('.chat-header').getByRole('button', { name: 'Clear conversation' }).click();
		await expect(messages).toHaveCount(0);
		await page.reload();
		await expect(page.getByRole('heading', { name: 'What can we work on?' })).toBeVisible();
		const jobs = (await (await api('/app/chat?agent=agent-front-desk', { token: demo.token })).json()) as unknown[];
		expect(jobs).toEqual([]);
	});
});

test('screenshots of the agent editor', async ({ page }) => {
	const folder = process.env.TOLVARIS_SCREENSHOT_DIR;
	test.skip(!folder, 'set TOLVARIS_SCREENSHOT_DIR to take them');
	await demoChat(page);
	await openEditor(page);
	await disclose(page, 'Voice');
	await page.waitForTimeout(500);
	await page.screenshot({ path: `${folder}/editor-profile-1280x820.png` });
	await editor(page).getByRole('tab', { name: 'Setup' }).click();
	await disclose(page, 'Phone connection');
	await disclose(page, 'Business tools');
	await page.screenshot({ path: `${folder}/editor-setup-1280x820.png` });
	await editor(page).getByRole('tab', { name: 'Calls' }).click();
	await disclose(page, 'Call handling');
	await page.screenshot({ path: `${folder}/editor-calls-1280x820.png` });
	await editor(page).getByRole('button', { name: 'About when the agent answers' }).hover();
	await expect(page.getByRole('note', { name: 'When the agent answers help' })).toBeVisible();
	await page.screenshot({ path: `${folder}/editor-help-1280x820.png` });
	await page.setViewportSize({ width: 390, height: 844 });
	await page.reload();
	await openEditor(page, 'Setup');
	await disclose(page, 'Phone connection');
	await page.waitForTimeout(500);
	await page.screenshot({ path: `${folder}/editor-setup-390x844.png` });
	await editor(page).getByRole('tab', { name: 'Profile' }).click();
	await page.screenshot({ path: `${folder}/editor-profile-390x844.png` });
});

