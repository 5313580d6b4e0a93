import { expect, test, type Page, type Request } from '@playwright/test';
import { api, appUrl, backendUrl, demoUser, newUser, putWorkspace, signIn, storedWorkspace, testAgent } from './support';

function recordRequests(page: Page, test: (request: Request) => boolean): Request[] {
	const seen: Request[] = [];
	page.on('request', (request) => {
		if (test(request)) seen.push(request);
	});
	return seen;
}

test.use({ viewport: { width: 1280, height: 820 } });

const isWorkspacePut = (request: Request) => request.method() === 'PUT' && request.url().endsWith('/app/data/workspace');
const sidebar = (page: Page) => page.getByRole('complementary', { name: 'Conversations' });

/** "Delete agent" sits in the editor's Settings disclosure. */
async function deleteFromEditor(page: Page) {
	await page.locator('#agent-editor summary', { hasText: /^Settings/ }).click();
	await page.locator('#agent-editor').getByRole('button', { name: 'Delete agent' }).click();
}

test.describe('the demo account', () => {
	test('signs in to its agents, keeps the layout across sections, and creates and deletes an agent', async ({ page }) => {
		const bootstraps = recordRequests(page, (request) => request.url().endsWith('/app/bootstrap'));
		const demo = await demoUser();
		await signIn(page, demo.email, demo.password);
		const list = page.locator('.conversation-list');
		await expect(list.getByRole('button', { name: /Front Desk/ })).toBeVisible();
		await expect(list.getByRole('button', { name: /Scheduler/ })).toBeVisible();
		await expect(page).toHaveTitle('Assistants | Tolvaris');
		const startingBootstraps = bootstraps.length;

		// The root element survives every section change: the layout is not rebuilt.
		await page.locator('.dashboard-root').evaluate((root) => root.setAttribute('data-visit', 'first'));
		const nav = page.getByRole('navigation', { name: 'Workspace' });
		for (const [entry, heading] of [
			['Calls', 'Calls'],
			['Contacts', 'Contacts'],
			['Knowledge', 'Knowledge'],
			['Assistants', null]
		] as const) {
			await nav.getByRole('button', { name: entry }).click();
			await expect(page).toHaveTitle(`${entry} | Tolvaris`);
			await expect(nav.getByRole('button', { name: entry })).toHaveClass(/chosen/);
			if (heading) await expect(page.getByRole('heading', { level: 1, name: heading })).toBeVisible();
		}
		await page.getByRole('button', { name: 'Settings', exact: true }).click();
		await expect(page).toHaveTitle('Settings | Tolvaris');
		await expect(page.locator('.dashboard-root')).toHaveAttribute('data-visit', 'first');
		expect(bootstraps.length).toBe(startingBootstraps);

		// Create an agent from the sidebar; it is selected and its editor opens.
		await page.getByRole('button', { name: 'Create agent', exact: true }).first().click();
		const creation = page.locator('dialog.agent-creation-modal');
		await expect(creation).toBeVisible();
		await creation.getByPlaceholder('What should we call your agent?').fill('  Night Shift  ');
		await creation.getByRole('button', { name: 'Create agent' }).click();
		await expect(creation).toBeHidden();
		await expect(page).toHaveTitle('Assistants | Tolvaris');
		await expect(page.locator('.agent-pill', { hasText: 'Night Shift' })).toBeVisible();
		await expect(page.locator('#agent-editor')).toBeVisible();
		await expect(list.getByRole('button', { name: /Night Shift/ })).toHaveAttribute('aria-current', 'page');

		await page.reload();
		await expect(list.getByRole('button', { name: /Night Shift/ })).toBeVisible();
		await expect(page.locator('.agent-pill', { hasText: 'Night Shift' })).toBeVisible();

		// Delete it from its editor through the shared dialog.
		await page.locator('.agent-pill', { hasText: 'Night Shift' }).click();
		await deleteFromEditor(page);
		const confirm = page.getByRole('dialog', { name: 'delete' });
		await expect(confirm.getByRole('heading', { name: 'Delete this agent?' })).toBeVisible();
		await confirm.getByRole('button', { name: 'Delete agent' }).click();
		await expect(confirm).toBeHidden();
		await expect(list.getByRole('button', { name: /Night Shift/ })).toHaveCount(0);
		await expect(page.locator('#agent-editor')).toHaveCount(0);

		await page.reload();
		await expect(list.getByRole('button', { name: /Front Desk/ })).toBeVisible();
		await expect(list.getByRole('button', { name: /Night Shift/ })).toHaveCount(0);
	});

	test('shows an urgent live call raised on the stand-in until it ends', async ({ page }) => {
		const demo = await demoUser();
		await signIn(page, demo.email, demo.password);
		await expect(page.locator('.chat-panel')).toBeVisible();
		const raised = await fetch(backendUrl('/dev/live-call'), {
			method: 'POST',
			headers: { 'content-type': 'application/json' },
			body: JSON.stringify({ email: demo.email, contactName: 'Dana Reyes', alertReason: 'Asked for the owner' })
		});
		expect(raised.status).toBe(201);
		const { id } = (await raised.json()) as { id: string };

		const strip = page.getByRole('region', { name: 'Urgent live calls' });
		await expect(strip.getByText('Urgent call · Dana Reyes')).toBeVisible({ timeout: 12_000 });
		await expect(strip.getByText('Asked for the owner')).toBeVisible();
		await strip.getByRole('button', { name: 'Open call' }).click();
		const callLog = page.locator('#agent-call-log');
		await expect(callLog).toBeVisible();
		// The log opens at the alert's call.
		await expect(callLog.locator(`details[data-call-id="${id}"]`)).toHaveAttribute('open', '');

		await fetch(backendUrl(`/dev/live-call/${encodeURIComponent(id)}/end`), { method: 'POST' });
		await expect(strip).toHaveCount(0, { timeout: 12_000 });
	});
});

test.describe('sections and keys', () => {
	test('the section follows the path', async ({ page }) => {
		const { email, password, token } = await newUser();
		await putWorkspace(token, [testAgent('agent-a', 'Alpha')]);
		await signIn(page, email, password);
		for (const [path, section] of [
			['/app/calls', 'Calls'],
			['/app/contacts', 'Contacts'],
			['/app/memory', 'Knowledge'],
			['/app/settings', 'Settings'],
			['/app', 'Assistants'],
			['/app/assistants', 'Assistants']
		] as const) {
			await page.goto(appUrl(path));
			await expect(page).toHaveTitle(`${section} | Tolvaris`);
			if (section === 'Assistants') await expect(page.locator('.chat-panel')).toBeVisible();
			else await expect(page.locator('.product-slot').getByRole('heading', { level: 1, name: section })).toBeVisible();
		}
		await expect(page.locator('meta[name="robots"]')).toHaveAttribute('content', 'noindex,nofollow');
	});

	test('Escape closes the innermost thing first, and Tab stays in the open drawer', async ({ page }) => {
		const { email, password, token } = await newUser();
		await putWorkspace(token, [testAgent('agent-a', 'Alpha')]);
		await page.setViewportSize({ width: 390, height: 844 });
		await signIn(page, email, password);
		const drawer = sidebar(page);

		await page.locator('.chat-panel').getByRole('button', { name: 'Open navigation' }).click();
		await expect(drawer).toHaveClass(/sidebar-visible/);
		await expect(drawer.getByRole('button', { name: 'Dismiss navigation' })).toBeFocused();

		// Tab from the last control of the drawer wraps to its first, and back.
		await drawer.getByRole('button', { name: 'Account menu' }).focus();
		await page.keyboard.press('Tab');
		await expect(drawer.getByRole('button', { name: 'Dismiss navigation' })).toBeFocused();
		await page.keyboard.press('Shift+Tab');
		await expect(drawer.getByRole('button', { name: 'Account menu' })).toBeFocused();

		// A dropdown takes the first Escape, the drawer the second.
		await drawer.getByRole('button', { name: 'Account menu' }).click();
		const menu = page.getByRole('menu', { name: 'Account menu' });
		await expect(menu).toBeVisible();
		await page.keyboard.press('Escape');
		await expect(menu).toBeHidden();
		await expect(drawer).toHaveClass(/sidebar-visible/);
		await page.keyboard.press('Escape');
		await expect(drawer).not.toHaveClass(/sidebar-visible/);

		// An open dialog takes Escape for itself.
		await page.setViewportSize({ width: 1280, height: 820 });
		await page.getByRole('button', { name: 'Files' }).click();
		const files = page.getByRole('dialog', { name: 'files' });
		await expect(files).toBeVisible();
		await page.keyboard.press('Escape');
		await expect(files).toBeHidden();
		await page.getByRole('button', { name: 'Files' }).click();
		await expect(files).toBeVisible();
	});

	test('the shared dialog closes on a click on its backdrop, not on one inside its frame', async ({ page }) => {
		const { email, password, token } = await newUser();
		await putWorkspace(token, [testAgent('agent-a', 'Alpha')]);
		await signIn(page, email, password);
		await page.locator('.chat-header').getByRole('button', { name: 'Files' }).click();
		const files = page.getByRole('dialog', { name: 'files' });
		await expect(files).toBeVisible();
		// The frame's padding belongs to the dialog element itself, yet it is inside the dialog.
		const frame = (await files.boundingBox())!;
		await page.mouse.click(frame.x + 6, frame.y + frame.height - 6);
		await expect(files).toBeVisible();
		await page.mouse.click(frame.x / 2, frame.y + frame.height / 2);
		await expect(files).toBeHidden();
	});

	test('a phone set-up link opens the editor of the named agent, else of the selected one', async ({ page }) => {
		const { email, password, token } = await newUser();
		await putWorkspace(token, [testAgent('agent-a', 'Alpha'), testAgent('agent-b', 'Bravo')]);
		await signIn(page, email, password);
		for (const [query, agent, tab] of [
			['?phone=setup&agent=nobody&task=t1', 'Alpha', 'follow-ups'],
			['?phone=setup&agent=nobody', 'Alpha', 'setup'],
			['?phone=setup&agent=agent-b&task=t1', 'Bravo', 'follow-ups'],
			// The named agent became the selected one and is saved as such.
			['?phone=setup', 'Bravo', 'setup']
		] as const) {
			await page.goto(appUrl(`/app/assistants${query}`));
			await expect(page.locator(`#agent-editor-tab-${tab}`)).toHaveAttribute('aria-selected', 'true');
			await expect(page.locator('#agent-name')).toHaveValue(agent);
			await expect(page.locator('.agent-pill', { hasText: agent })).toBeVisible();
		}
	});

	test('the agent search keeps filtering while hidden; creating an agent clears it', async ({ page }) => {
		const { email, password, token } = await newUser();
		await putWorkspace(token, [testAgent('agent-a', 'Alpha'), testAgent('agent-b', 'Bravo')]);
		await signIn(page, email, password);
		const rows = page.locator('.conversation-row');
		await page.getByRole('button', { name: 'Search conversations' }).click();
		await expect(page.getByRole('searchbox', { name: 'Search conversations' })).toBeFocused();
		await page.keyboard.type('BRA');
		await expect(rows).toHaveText([/Bravo/]);
		await page.getByRole('button', { name: 'Search conversations' }).click();
		await expect(page.getByRole('searchbox')).toHaveCount(0);
		await expect(rows).toHaveText([/Bravo/]);

		await page.getByRole('button', { name: 'Create agent', exact: true }).first().click();
		await page.getByPlaceholder('What should we call your agent?').fill('Charlie');
		await page.locator('dialog.agent-creation-modal').getByRole('button', { name: 'Create agent' }).click();
		await expect(rows).toHaveText([/Alpha/, /Bravo/, /Charlie/]);
	});

	test('a simulated outbound call asks for its purpose first', async ({ page }) => {
		const { email, password, token } = await newUser();
		await putWorkspace(token, [testAgent('agent-a', 'Alpha')]);
		// Simulations need knowledge to draw on; this agent is said to have some.
		await fetch(backendUrl('/dev/calls/knowledge'), {
			method: 'POST',
			headers: { 'content-type': 'application/json' },
			body: JSON.stringify({ email, agentId: 'agent-a', hasKnowledge: true })
		});
		await signIn(page, email, password);
		await page.getByRole('button', { name: 'Call options' }).click();
		await page.getByRole('menuitem', { name: 'Simulate outbound call' }).click();
		const form = page.locator('form.simulation-setup');
		await expect(form.getByLabel('What should Alpha do on this call?')).toBeFocused();
		const start = form.getByRole('button', { name: 'Start simulated outbound call' });
		await expect(start).toBeDisabled();
		await page.keyboard.type('   ');
		await expect(start).toBeDisabled();
		await form.getByRole('button', { name: 'Cancel' }).click();
		await expect(form).toHaveCount(0);
	});

	test('one side panel at a time, kept across a visit to another section', async ({ page }) => {
		const { email, password, token } = await newUser();
		await putWorkspace(token, [testAgent('agent-a', 'Alpha')]);
		await signIn(page, email, password);
		const panels = {
			'Agent knowledge': '#agent-memory',
			Tasks: '#agent-recurring-tasks',
			'Call log': '#agent-call-log',
			'Edit agent': '#agent-editor'
		};
		for (const [button, panel] of Object.entries(panels)) {
			await page.locator('.chat-header').getByRole('button', { name: button, exact: true }).click();
			await expect(page.locator(panel)).toBeVisible();
			for (const other of Object.values(panels).filter((id) => id !== panel)) await expect(page.locator(other)).toHaveCount(0);
		}
		await page.locator('.chat-header').getByRole('button', { name: 'Tasks', exact: true }).click();
		await expect(page.locator('.workspace')).toHaveClass(/editor-open/);
		await page.getByRole('navigation', { name: 'Workspace' }).getByRole('button', { name: 'Calls' }).click();
		await expect(page.locator('#agent-recurring-tasks')).toHaveCount(0);
		await page.getByRole('navigation', { name: 'Workspace' }).getByRole('button', { name: 'Assistants' }).click();
		await expect(page.locator('#agent-recurring-tasks')).toBeVisible();
		await expect(page.getByRole('button', { name: 'Tasks', exact: true })).toHaveAttribute('aria-expanded', 'true');
	});
});

test.describe('workspace autosave', () => {
	async function renameInEditor(page: Page, name: string) {
		await page.getByRole('button', { name: /^Edit / }).first().click();
		const field = page.locator('#agent-name');
		await field.fill('');
		await field.pressSequentially(name, { delay: 20 });
	}

	test('saves once after a burst of edits, and again on Retry after a failed save', async ({ page }) => {
		const { email, password, token } = await newUser();
		await putWorkspace(token, [testAgent('agent-a', 'Alpha')]);
		await signIn(page, email, password);
		const puts = recordRequests(page, isWorkspacePut);

		await renameInEditor(page, 'Reception');
		await expect.poll(() => puts.length).toBe(1);
		await page.waitForTimeout(1000);
		expect(puts.length).toBe(1);
		expect(JSON.parse(puts[0].postData()!).value.agents[0].name).toBe('Reception');

		await page.route('**/app/data/workspace', (route) =>
			route.request().method() === 'PUT'
				? route.fulfill({ status: 500, contentType: 'application/json', body: JSON.stringify({ message: 'Storage is offline.' }) })
				: route.fallback()
		);
		await page.locator('#agent-name').pressSequentially(' Desk');
		const alert = page.getByRole('alert').filter({ hasText: 'Storage is offline.' });
		await expect(alert).toBeVisible();
		await page.unroute('**/app/data/workspace');
		await alert.getByRole('button', { name: 'Retry' }).click();
		await expect(alert).toBeHidden();
		await expect.poll(async () => (await storedWorkspace(token)).agents[0].name).toBe('Reception Desk');
	});

	test('signing out saves pending edits first', async ({ page }) => {
		const { email, password, token } = await newUser();
		await putWorkspace(token, [testAgent('agent-a', 'Alpha')]);
		await signIn(page, email, password);
		const order = recordRequests(page, (request) => isWorkspacePut(request) || request.url().includes('/api/auth/sign-out'));

		await renameInEditor(page, 'Before sign-out');
		await page.getByRole('button', { name: 'Account menu' }).click();
		await page.getByRole('menuitem', { name: 'Sign out' }).click();
		await expect(page).toHaveURL(/\/login$/);
		expect(order.map((request) => (isWorkspacePut(request) ? 'save' : 'sign-out'))).toEqual(['save', 'sign-out']);
		expect((await storedWorkspace(token)).agents[0].name).toBe('Before sign-out');
		expect(await page.evaluate(() => localStorage.getItem('tolvaris_auth_token'))).toBeNull();
	});

	test('a sign-out whose save fails stays signed in', async ({ page }) => {
		const { email, password, token } = await newUser();
		await putWorkspace(token, [testAgent('agent-a', 'Alpha')]);
		await signIn(page, email, password);
		await page.route('**/app/data/workspace', (route) => (route.request().method() === 'PUT' ? route.abort('failed') : route.fallback()));
		await renameInEditor(page, 'Unsaved');
		await page.getByRole('button', { name: 'Account menu' }).click();
		await page.getByRole('menuitem', { name: 'Sign out' }).click();
		await expect(page.getByRole('status').filter({ hasText: 'Unable to connect. Please try again.' })).toBeVisible();
		await page.waitForTimeout(2000);
		await expect(page).toHaveURL(/\/app\/assistants$/);
		expect(await page.evaluate(() => localStorage.getItem('tolvaris_auth_token'))).not.toBeNull();
		// A network failure never shows the browser's own text.
		await expect(page.getByText('Failed to fetch')).toHaveCount(0);
		await expect(page.getByRole('alert').filter({ hasText: 'Unable to save. Please retry.' })).toBeVisible();
	});

	test('a sign-out the server refuses still ends the session here, with a notice', async ({ page }) => {
		const { email, password } = await newUser();
		await signIn(page, email, password);
		await page.keyboard.press('Escape');
		await page.route('**/api/auth/sign-out', (route) =>
			route.fulfill({ status: 500, contentType: 'application/json', body: JSON.stringify({ message: 'Session service is down.' }) })
		);
		await page.getByRole('button', { name: 'Account menu' }).click();
		await page.getByRole('menuitem', { name: 'Sign out' }).click();
		await expect(page.locator('.toast[role="status"]')).toBeVisible();
		await expect(page).toHaveURL(/\/login$/);
		expect(await page.evaluate(() => localStorage.getItem('tolvaris_auth_token'))).toBeNull();
	});

	test('leaving the page saves pending edits at once', async ({ page }) => {
		const { email, password, token } = await newUser();
		await putWorkspace(token, [testAgent('agent-a', 'Alpha')]);
		await signIn(page, email, password);
		await renameInEditor(page, 'Left quickly');
		await page.reload();
		await expect.poll(async () => (await storedWorkspace(token)).agents[0].name).toBe('Left quickly');
		await expect(page.locator('.conversation-list').getByRole('button', { name: /Left quickly/ })).toBeVisible();
	});

	test('deleting a group member keeps the workspace loadable after a reload', async ({ page }) => {
		const { email, password, token } = await newUser();
		await putWorkspace(token, [
			testAgent('agent-group', 'Front Team', { members: ['agent-a', 'agent-b'] }),
			testAgent('agent-a', 'Alpha'),
			testAgent('agent-b', 'Bravo')
		]);
		await signIn(page, email, password);
		await page.locator('.conversation-list').getByRole('button', { name: /Alpha/ }).click();
		await page.locator('.agent-pill', { hasText: 'Alpha' }).click();
		await deleteFromEditor(page);
		await page.getByRole('dialog', { name: 'delete' }).getByRole('button', { name: 'Delete agent' }).click();
		await expect(page.locator('.conversation-list').getByRole('button', { name: /Alpha/ })).toHaveCount(0);

		await page.reload();
		await expect(page.locator('.dashboard-start-error')).toHaveCount(0);
		await expect(page.locator('.conversation-list').getByRole('button', { name: /Front Team/ })).toBeVisible();
		expect((await storedWorkspace(token)).agents.find((agent) => agent.id === 'agent-group')?.members).toEqual(['agent-b']);
	});

	test('a workspace with no agents opens the creation dialog over the empty view', async ({ page }) => {
		const { email, password } = await newUser();
		await signIn(page, email, password);
		await expect(page.locator('dialog.agent-creation-modal')).toBeVisible();
		await expect(page.getByRole('heading', { name: 'Create your first agent' }).first()).toBeVisible();
		await page.keyboard.press('Escape');
		await expect(page.locator('.empty-chat')).toBeVisible();
	});
});

test('screenshots of the dashboard', async ({ page }) => {
	const folder = process.env.TOLVARIS_SCREENSHOT_DIR;
	test.skip(!folder, 'set TOLVARIS_SCREENSHOT_DIR to take them');
	const demo = await demoUser();
	await signIn(page, demo.email, demo.password);
	await expect(page.locator('.conversation-list').getByRole('button', { name: /Front Desk/ })).toBeVisible();
	await page.screenshot({ path: `${folder}/dashboard-1280x820.png` });
	const raised = await fetch(backendUrl('/dev/live-call'), {
		method: 'POST',
		headers: { 'content-type': 'application/json' },
		body: JSON.stringify({ email: demo.email, contactName: 'Dana Reyes', alertReason: 'Asked for the owner' })
	});
	const { id } = (await raised.json()) as { id: string };
	await expect(page.getByText('Urgent call · Dana Reyes')).toBeVisible({ timeout: 12_000 });
	await page.screenshot({ path: `${folder}/dashboard-1280x820-alert.png` });
	await fetch(backendUrl(`/dev/live-call/${encodeURIComponent(id)}/end`), { method: 'POST' });
	await page.locator('.chat-header').getByRole('button', { name: 'Agent knowledge' }).click();
	await page.waitForTimeout(500);
	await page.screenshot({ path: `${folder}/dashboard-1280x820-panel.png` });
	await page.setViewportSize({ width: 390, height: 844 });
	await page.reload();
	await expect(page.locator('.chat-panel')).toBeVisible();
	await page.screenshot({ path: `${folder}/dashboard-390x844.png` });
	await page.locator('.chat-panel').getByRole('button', { name: 'Open navigation' }).click();
	await page.waitForTimeout(600);
	await page.screenshot({ path: `${folder}/dashboard-390x844-drawer.png` });
});

test('the stand-in refuses developer controls from other pages', async () => {
	// A page of a foreign origin may not raise a call, even on loopback.
	const response = await fetch(backendUrl('/dev/live-call'), { method: 'POST', headers: { origin: 'https://elsewhere.example' } });
	expect(response.status).toBe(403);
	expect((await api('/app/telephony/calls?urgent=live')).status).toBe(401);
});
