// Sign-in, registration and password reset in Chromium, against the stand-in service.
import { expect, test, type APIRequestContext, type Page } from '@playwright/test';

const backend = (process.env.TOLVARIS_BACKEND_ORIGIN ?? 'http://127.0.0.1:8787').replace(/\/+$/, '');
const DEMO = { email: 'demo@tolvaris.test', password: 'tolvaris-demo-2026' };

interface Mail {
	kind: string;
	to: string;
	links: Record<string, string>;
}

function uniqueAddress(label: string): string {
	return `${label}-${Date.now()}-${Math.floor(Math.random() * 1e6)}@shop.test`;
}

async function lastMail(request: APIRequestContext, to: string, kind: string): Promise<Mail> {
	let found: Mail | undefined;
	await expect
		.poll(async () => {
			const response = await request.get(`${backend}/dev/outbox?to=${encodeURIComponent(to)}`);
			const mails = (await response.json()) as Mail[];
			found = mails.filter((mail) => mail.kind === kind).at(-1);
			return Boolean(found);
		})
		.toBe(true);
	return found!;
}

/** A new account, registered and verified through the stand-in's mail. */
async function verifiedAccount(request: APIRequestContext, baseURL: string, label: string, password: string) {
	const email = uniqueAddress(label);
	const signUp = await request.post(`${backend}/api/auth/sign-up/email`, {
		headers: { origin: new URL(baseURL).origin },
		data: { name: 'Shop Owner', email, password }
	});
	expect(signUp.ok()).toBe(true);
	const verification = await lastMail(request, email, 'verify-email');
	expect((await request.get(verification.links.verify)).ok()).toBe(true);
	return email;
}

async function signIn(page: Page, email: string, password: string) {
	await page.goto('/login');
	await page.getByLabel('Email').fill(email);
	await page.getByLabel('Password', { exact: true }).fill(password);
	await page.getByRole('button', { name: 'Sign in', exact: true }).click();
}

async function storedToken(page: Page): Promise<string | null> {
	return page.evaluate(() => localStorage.getItem('tolvaris_auth_token'));
}

test('register, verify, sign in with a wrong then the right password, stay signed in across a reload', async ({
	page,
	request
}) => {
	const email = uniqueAddress('owner');
	await page.goto('/register');
	await expect(page).toHaveTitle('Create account | Tolvaris');
	const create = page.getByRole('button', { name: 'Create account' });
	await page.getByLabel('Email').fill(`  ${email.replace('.test', '')}`);
	await expect(create).toBeDisabled();
	await page.getByLabel('Email').fill(`  ${email} `);
	await page.getByLabel('Name').fill('Ada Owner');
	await page.getByLabel('Password').fill('first-password');
	await create.click();
	await expect(page.getByRole('status')).toHaveText('Check your inbox to verify your email, then sign in.');
	await expect(page).toHaveURL(/\/register$/);

	const verification = await lastMail(request, email, 'verify-email');
	expect((await request.get(verification.links.verify)).ok()).toBe(true);

	await signIn(page, email, 'wrong-password');
	const feedback = page.locator('#login-feedback');
	await expect(feedback).toHaveAttribute('role', 'alert');
	await expect(feedback).not.toBeEmpty();
	await expect(page.getByLabel('Email')).toHaveAttribute('aria-invalid', 'true');
	await expect(page.getByLabel('Password', { exact: true })).toHaveAttribute('aria-invalid', 'true');
	expect(await storedToken(page)).toBeNull();

	await page.getByLabel('Password', { exact: true }).fill('first-password');
	await page.getByRole('button', { name: 'Sign in', exact: true }).click();
	await expect(page).toHaveURL(/\/app\/assistants$/);
	expect(await storedToken(page)).toBeTruthy();

	await page.reload();
	await expect(page).toHaveURL(/\/app\/assistants$/);
	// A signed-in user opening the sign-in page goes straight on to the dashboard.
	await page.goto('/login');
	await expect(page).toHaveURL(/\/app\/assistants$/);
});

test('forgot password: the mailed link sets a new password that then signs in', async ({ page, request, baseURL }) => {
	const email = await verifiedAccount(request, baseURL!, 'reset', 'old-password-1');

	await page.goto('/forgot-password');
	await expect(page).toHaveTitle('Reset password | Tolvaris');
	await page.getByLabel('Email').fill(email);
	await page.getByRole('button', { name: 'Send reset link' }).click();
	await expect(page.getByRole('status')).toHaveText(
		'If an account exists, a reset link has been sent. Check your inbox.'
	);

	const mail = await lastMail(request, email, 'reset-password');
	const link = new URL(mail.links.web);
	expect(link.pathname).toBe('/reset-password');
	await page.goto(link.pathname + link.search);
	await expect(page).toHaveTitle('Choose a new password | Tolvaris');
	await expect(page.getByLabel('Reset token')).toHaveCount(0);
	await page.getByLabel('New password').fill('new-password-2');
	await page.getByRole('button', { name: 'Update password' }).click();
	await expect(page.getByRole('status')).toHaveText('Your password has been updated. You can now sign in.');
	await page.getByRole('link', { name: 'sign in', exact: true }).click();
	await expect(page).toHaveURL(/\/login$/);

	await signIn(page, email, 'old-password-1');
	await expect(page.locator('#login-feedback')).toHaveAttribute('role', 'alert');
	await page.getByLabel('Password', { exact: true }).fill('new-password-2');
	await page.getByRole('button', { name: 'Sign in', exact: true }).click();
	await expect(page).toHaveURL(/\/app\/assistants$/);
});

test('a reset link used twice is refused the second time', async ({ page, request, baseURL }) => {
	const email = await verifiedAccount(request, baseURL!, 'twice', 'old-password-1');
	await page.goto('/forgot-password');
	await page.getByLabel('Email').fill(email);
	await page.getByRole('button', { name: 'Send reset link' }).click();
	await expect(page.getByRole('status')).toBeVisible();
	const link = new URL((await lastMail(request, email, 'reset-password')).links.web);
	for (const expected of ['status', 'alert'] as const) {
		await page.goto(link.pathname + link.search);
		await page.getByLabel('New password').fill('new-password-2');
		await page.getByRole('button', { name: 'Update password' }).click();
		await expect(page.getByRole(expected)).toBeVisible();
	}
});

test('the demo account signs in through the Google browser flow of the fake provider', async ({ page }) => {
	// The flow is server-driven: the auth server sends the page to the stand-in's fake provider
	// and, after the code exchange, back to the interface with its session cookie.
	const visited: string[] = [];
	page.on('request', (request) => {
		if (request.isNavigationRequest()) visited.push(new URL(request.url()).pathname);
	});
	await page.goto('/login');
	await page.getByRole('button', { name: 'Google' }).click();
	await expect(page).toHaveURL(/\/app\/assistants$/);
	expect(visited).toEqual(expect.arrayContaining(['/o/oauth2/v2/auth', '/api/auth/callback/google']));
	await expect.poll(() => storedToken(page)).toBeTruthy();
	await page.reload();
	await expect(page).toHaveURL(/\/app\/assistants$/);
});

test('refusing consent at the fake provider comes back to the sign-in page with its notice', async ({ page }) => {
	await page.route(`${backend}/o/oauth2/v2/auth?**`, (route) => {
		const url = new URL(route.request().url());
		url.searchParams.set('deny', '1');
		return route.continue({ url: url.toString() });
	});
	await page.goto('/login');
	await page.getByRole('button', { name: 'Google' }).click();
	await expect(page).toHaveURL(/\/login\?error=access_denied$/);
	await expect(page.getByRole('alert')).toHaveText('Google sign-in was cancelled.');
	expect(await storedToken(page)).toBeNull();
});

test('a failed server-driven Google sign-in explains itself on the sign-in page', async ({ page }) => {
	await page.goto('/login?error=access_denied');
	await expect(page).toHaveTitle('Sign in | Tolvaris');
	await expect(page.getByRole('alert')).toHaveText('Google sign-in was cancelled.');
});

test('coming back from a server-driven Google sign-in keeps the session the auth cookie holds', async ({ page }) => {
	// The return leg alone: the auth server's session cookie is in place (set here by an
	// e-mail sign-in), no token is stored, and this tab noted that it left for the provider.
	await page.goto('/login');
	const signedIn = await page.evaluate(
		async ({ backend, email, password }) => {
			const response = await fetch(`${backend}/api/auth/sign-in/email`, {
				method: 'POST',
				credentials: 'include',
				headers: { 'content-type': 'application/json' },
				body: JSON.stringify({ email, password })
			});
			localStorage.removeItem('tolvaris_auth_token');
			sessionStorage.setItem('tolvaris_google_return', '1');
			return response.ok;
		},
		{ backend, ...DEMO }
	);
	expect(signedIn).toBe(true);
	await page.goto('/app/assistants');
	await expect.poll(() => storedToken(page)).toBeTruthy();
	await expect(page).toHaveURL(/\/app\/assistants$/);
	expect(await page.evaluate(() => sessionStorage.getItem('tolvaris_google_return'))).toBeNull();

	// Without the note a leftover cookie is not taken up again.
	await page.evaluate(() => localStorage.removeItem('tolvaris_auth_token'));
	await page.goto('/app/assistants');
	await expect(page).toHaveURL(/\/login$/);
});

test('an e-mail sign-in moves on inside the running page, without reloading the interface', async ({ page }) => {
	// A reload would start the page life over: the shell's start-up deep link would be handled
	// again and every module state lost.
	await page.goto('/login');
	const documentLoads: string[] = [];
	page.on('request', (request) => {
		if (request.isNavigationRequest()) documentLoads.push(request.url());
	});
	await page.evaluate(() => ((window as unknown as { pageLife: string }).pageLife = 'first'));
	await page.getByLabel('Email').fill(DEMO.email);
	await page.getByLabel('Password', { exact: true }).fill(DEMO.password);
	const bootstrap = page.waitForResponse(`${backend}/app/bootstrap`);
	await page.getByRole('button', { name: 'Sign in', exact: true }).click();
	expect((await bootstrap).status()).toBe(200);
	await expect(page).toHaveURL(/\/app\/assistants$/);
	await expect(page.locator('.dashboard-root')).toBeAttached();
	expect(documentLoads).toEqual([]);
	expect(await page.evaluate(() => (window as unknown as { pageLife?: string }).pageLife)).toBe('first');
});
