import { expect, test, type Page } from '@playwright/test';

const webOrigin = process.env.TOLVARIS_WEB_ORIGIN!;
const backendOrigin = process.env.TOLVARIS_BACKEND_ORIGIN!;
const TOKEN_KEY = 'tolvaris_auth_token';
const demo = { email: 'demo@tolvaris.test', password: 'tolvaris-demo-2026' };

/** A real session token of the demo account, signed in at the stand-in like the page would. */
async function demoToken(page: Page): Promise<string> {
	const response = await page.request.post(`${backendOrigin}/api/auth/sign-in/email`, {
		data: demo,
		headers: { Origin: webOrigin }
	});
	expect(response.status()).toBe(200);
	const token = response.headers()['set-auth-token'] ?? ((await response.json()) as { token?: string }).token;
	expect(token).toBeTruthy();
	return token!;
}

async function storeToken(page: Page, token: string) {
	// Any page of the interface's origin will do to reach its localStorage.
	await page.goto('/login');
	await page.evaluate(([key, value]) => localStorage.setItem(key, value), [TOKEN_KEY, token]);
}

const storedToken = (page: Page) => page.evaluate((key) => localStorage.getItem(key), TOKEN_KEY);

test.describe('routes and the dashboard guard', () => {
	test('"/" without a token lands on /login', async ({ page }) => {
		await page.goto('/');
		await expect(page).toHaveURL(`${webOrigin}/login`);
		await expect(page.getByRole('heading', { name: 'Sign in' })).toBeVisible();
	});

	test('"/" with a stored token lands on /app/assistants with the bootstrap loaded', async ({ page }) => {
		await storeToken(page, await demoToken(page));
		const bootstrap = page.waitForResponse(`${backendOrigin}/app/bootstrap`);
		await page.goto('/');
		await expect(page).toHaveURL(`${webOrigin}/app/assistants`);
		expect((await bootstrap).status()).toBe(200);
		await expect(page.locator('.dashboard-root')).toBeAttached();
	});

	test('"/app" with a stored token lands on /app/assistants, without one on /login', async ({ page }) => {
		await storeToken(page, await demoToken(page));
		await page.goto('/app');
		await expect(page).toHaveURL(`${webOrigin}/app/assistants`);
		await page.evaluate((key) => localStorage.removeItem(key), TOKEN_KEY);
		await page.goto('/app');
		await expect(page).toHaveURL(`${webOrigin}/login`);
	});

	test('a token the backend refuses is cleared on the way to /login', async ({ page }) => {
		await storeToken(page, 'not-a-session');
		await page.goto('/app/calls');
		await expect(page).toHaveURL(`${webOrigin}/login`);
		expect(await storedToken(page)).toBeNull();
	});

	test('an unreachable backend shows the error page; "Go to Sign In" clears the token', async ({ page }) => {
		await storeToken(page, await demoToken(page));
		await page.route(`${backendOrigin}/**`, (route) => route.abort('connectionrefused'));
		await page.goto('/app/assistants');
		await expect(page).toHaveTitle('Error | Tolvaris');
		await expect(page.getByRole('heading', { name: 'Unable to load workspace' })).toBeVisible();
		await expect(page.locator('.error-detail')).toHaveText(
			`Unable to reach Tolvaris backend (${backendOrigin}). Make sure the backend is running or check your connection.`
		);
		expect(await storedToken(page)).not.toBeNull();
		await page.getByRole('button', { name: 'Go to Sign In' }).click();
		await expect(page).toHaveURL(`${webOrigin}/login`);
		expect(await storedToken(page)).toBeNull();
	});
});

test.describe('the entry page', () => {
	test('is English, dark, unzoomable by touch, with the app icons', async ({ page }) => {
		await page.goto('/login');
		const html = page.locator('html');
		await expect(html).toHaveAttribute('lang', 'en');
		await expect(html).toHaveClass(/\bdark\b/);
		expect(await page.evaluate(() => getComputedStyle(document.documentElement).touchAction)).toBe('pan-x pan-y');
		expect(await page.evaluate(() => getComputedStyle(document.body).fontFamily)).toMatch(/^"Inter Variable", "Geist Variable"/);
		// The self-hosted face loads on demand: wait for it rather than racing its download.
		expect(await page.evaluate(async () => (await document.fonts.load('16px "Inter Variable"')).length)).toBeGreaterThan(0);
		await expect(page.locator('meta[name="viewport"]')).toHaveAttribute('content', /user-scalable=no/);
		await expect(page.locator('link[rel="icon"]')).toHaveAttribute('href', /^data:image\/svg\+xml,/);
		await expect(page.locator('meta[name="theme-color"]')).toHaveAttribute('content', '#010511');
		const touchIcon = await page.locator('link[rel="apple-touch-icon"]').getAttribute('href');
		const icon = await page.request.get(new URL(touchIcon!, webOrigin).href);
		expect(icon.headers()['content-type']).toBe('image/png');
	});

	test('Ctrl with +, =, - and 0 and Ctrl with the wheel do not zoom; other keys and plain wheels pass', async ({ page }) => {
		await page.goto('/login');
		// Window listeners run after the document's, so they see what the page decided.
		await page.evaluate(() => {
			const seen: { type: string; key?: string; prevented: boolean }[] = [];
			(window as unknown as { seen: typeof seen }).seen = seen;
			window.addEventListener('keydown', (e) => seen.push({ type: 'keydown', key: e.key, prevented: e.defaultPrevented }));
			window.addEventListener('wheel', (e) => seen.push({ type: 'wheel', prevented: e.defaultPrevented }), { passive: false });
		});
		const before = await page.evaluate(() => ({ ratio: devicePixelRatio, scale: visualViewport?.scale }));

		for (const keys of ['Control+Shift+Equal', 'Control+Equal', 'Control+Minus', 'Control+Digit0', 'Control+NumpadAdd', 'Control+KeyC']) {
			await page.keyboard.press(keys);
		}
		await page.mouse.move(200, 200);
		await page.keyboard.down('Control');
		await page.mouse.wheel(0, -300);
		await page.keyboard.up('Control');
		await page.mouse.wheel(0, 100);

		await expect
			.poll(() => page.evaluate(() => (window as unknown as { seen: unknown[] }).seen.filter((e: any) => e.type === 'wheel').length))
			.toBe(2);
		const seen = await page.evaluate(() =>
			(window as unknown as { seen: { type: string; key?: string; prevented: boolean }[] }).seen.filter(
				(e) => e.type === 'wheel' || !['Control', 'Shift'].includes(e.key!)
			)
		);
		expect(seen).toEqual([
			{ type: 'keydown', key: '+', prevented: true },
			{ type: 'keydown', key: '=', prevented: true },
			{ type: 'keydown', key: '-', prevented: true },
			{ type: 'keydown', key: '0', prevented: true },
			{ type: 'keydown', key: '+', prevented: true },
			{ type: 'keydown', key: 'c', prevented: false },
			{ type: 'wheel', prevented: true },
			{ type: 'wheel', prevented: false }
		]);
		expect(await page.evaluate(() => ({ ratio: devicePixelRatio, scale: visualViewport?.scale }))).toEqual(before);
	});
});
