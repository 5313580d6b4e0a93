import { fireEvent, render, screen, waitFor } from '@testing-library/svelte';
import { tick } from 'svelte';
import { beforeEach, describe, expect, it, vi, type Mock } from 'vitest';
import { DASHBOARD_PLATFORM_KEY } from '$lib/platform/dashboard-platform';
import LoginPage from './login/+page.svelte';
import RegisterPage from './register/+page.svelte';
import ForgotPasswordPage from './forgot-password/+page.svelte';
import ResetPasswordPage from './reset-password/+page.svelte';

type Answer = { data: unknown; error: { message?: string; code?: string } | null };

function deferred<T>() {
	let resolve!: (value: T) => void;
	let reject!: (reason: unknown) => void;
	const promise = new Promise<T>((res, rej) => ((resolve = res), (reject = rej)));
	return { promise, resolve, reject };
}

function fakePlatform(address = 'http://app.test/login', googleEnabled = true) {
	return {
		variant: 'native' as const,
		url: new URL(address),
		googleEnabled,
		pathname: new URL(address).pathname,
		auth: {
			signInEmail: vi.fn(async (_body: unknown): Promise<Answer> => ({ data: { token: 't' }, error: null })),
			signUpEmail: vi.fn(async (_body: unknown): Promise<Answer> => ({ data: {}, error: null })),
			requestPasswordReset: vi.fn(async (_body: unknown): Promise<Answer> => ({ data: {}, error: null })),
			resetPassword: vi.fn(async (_body: unknown): Promise<Answer> => ({ data: {}, error: null })),
			signInGoogle: vi.fn(async (): Promise<{ completed: boolean; error?: string }> => ({ completed: false })),
			consumeResetToken: vi.fn(() => '')
		},
		navigate: vi.fn(async (_path: string, _options?: unknown) => {}),
		publicUrl: (path: string) => `https://website.test${path}`,
		openExternal: vi.fn(async (_target: string) => {})
	};
}

let platform: ReturnType<typeof fakePlatform>;

function show(page: typeof LoginPage, address?: string, googleEnabled?: boolean) {
	platform = fakePlatform(address, googleEnabled);
	return render(page, { context: new Map([[DASHBOARD_PLATFORM_KEY, platform]]) });
}

async function fill(label: string, value: string) {
	await fireEvent.input(screen.getByLabelText(label, { selector: 'input' }), { target: { value } });
}

async function submit(name: string) {
	await fireEvent.click(screen.getByRole('button', { name }));
}

/** The next answer of a fake call: 'reject' for no answer at all, else the outcome (an AuthResult unless raw). */
function answerOnce(call: Mock, outcome: object | string, asAuthResult = true) {
	if (typeof outcome === 'string') call.mockRejectedValueOnce(new TypeError('Failed to fetch'));
	else call.mockResolvedValueOnce(asAuthResult ? { data: null, ...outcome } : outcome);
}

const googleButton = () => screen.getByRole('button', { name: 'Google' });

describe('sign-in page', () => {
	beforeEach(() => {
		document.title = '';
	});

	it('frames the form: title, heading, footer link, legal links through the system browser', async () => {
		show(LoginPage);
		await tick();
		expect(document.title).toBe('Sign in | Tolvaris');
		expect(screen.getByRole('heading', { level: 1 })).toHaveTextContent('Sign in');
		expect(screen.getByRole('link', { name: 'Sign up' })).toHaveAttribute('href', '/register');
		expect(screen.getByRole('link', { name: 'Forgot password?' })).toHaveAttribute('href', '/forgot-password');
		expect(screen.getByText(/By signing in/).textContent?.replace(/\s+/g, ' ').trim()).toBe(
			'By signing in, you agree to our Terms and Privacy Policy.'
		);
		const terms = screen.getByRole('link', { name: 'Terms' });
		expect(terms).toHaveAttribute('href', 'https://website.test/terms');
		await fireEvent.click(terms);
		await fireEvent.click(screen.getByRole('link', { name: 'Privacy Policy' }));
		expect(platform.openExternal.mock.calls).toEqual([['/terms'], ['/privacy']]);
		expect(screen.queryByRole('alert')).toBeNull();
		expect(screen.queryByRole('status')).toBeNull();
	});

	it.each([
		{ code: 'access_denied', text: 'Google sign-in was cancelled.' },
		{ code: 'account_not_linked', text: /already registered with a password/ },
		{ code: 'email_not_verified', text: 'Please verify your email address before signing in.' },
		{ code: 'constructor', text: 'Google sign-in could not be completed. Please try again.' },
		{ code: 'something_new', text: 'Google sign-in could not be completed. Please try again.' }
	])('error parameter $code is shown as an alert', ({ code, text }) => {
		show(LoginPage, `http://app.test/login?error=${code}`);
		const alert = screen.getByRole('alert');
		expect(alert).toHaveTextContent(text);
		expect(alert).toHaveClass('text-red-400');
	});

	it('an empty error parameter shows nothing', () => {
		show(LoginPage, 'http://app.test/login?error=');
		expect(screen.queryByRole('alert')).toBeNull();
	});

	it('signs in with the trimmed address and the password as typed, then opens the dashboard', async () => {
		show(LoginPage);
		await fill('Email', '  owner@shop.test ');
		await fill('Password', ' secret pass ');
		await submit('Sign in');
		await waitFor(() => expect(platform.navigate).toHaveBeenCalledWith('/app/assistants', { invalidateAll: true }));
		expect(platform.auth.signInEmail).toHaveBeenCalledWith({
			email: 'owner@shop.test',
			password: ' secret pass ',
			callbackURL: '/app/assistants'
		});
	});

	it('marks both fields on a wrong password and clears the marking when the next attempt starts', async () => {
		show(LoginPage);
		platform.auth.signInEmail.mockResolvedValueOnce({
			data: null,
			error: { message: 'Invalid email or password', code: 'INVALID_EMAIL_OR_PASSWORD' }
		});
		await fill('Email', 'owner@shop.test');
		await fill('Password', 'wrong-password');
		await submit('Sign in');
		const alert = await screen.findByRole('alert');
		expect(alert).toHaveTextContent('Invalid email or password');
		expect(alert).toHaveAttribute('id', 'login-feedback');
		for (const label of ['Email', 'Password']) {
			const input = screen.getByLabelText(label, { selector: 'input' });
			expect(input).toHaveAttribute('aria-invalid', 'true');
			expect(input).toHaveAttribute('aria-describedby', 'login-feedback');
			expect(input).toHaveClass('border-red-500/60');
		}
		expect(platform.navigate).not.toHaveBeenCalled();

		const pending = deferred<Answer>();
		platform.auth.signInEmail.mockReturnValueOnce(pending.promise);
		await submit('Sign in');
		expect(screen.getByLabelText('Email', { selector: 'input' })).not.toHaveAttribute('aria-invalid');
		expect(screen.getByLabelText('Password', { selector: 'input' })).toHaveClass('border-white/10');
		expect(screen.queryByRole('alert')).toBeNull();
		expect(screen.getByRole('button', { name: 'Sign in' })).toBeDisabled();
		pending.resolve({ data: null, error: { code: 'INVALID_EMAIL_OR_PASSWORD' } });
		expect(await screen.findByRole('alert')).toHaveTextContent('Unable to sign in.');
		expect(screen.getByRole('button', { name: 'Sign in' })).toBeEnabled();
	});

	it.each([
		{ name: 'other refusal with a message', outcome: { error: { message: 'Too many attempts.' } }, text: 'Too many attempts.', marked: false },
		{ name: 'refusal without a message', outcome: { error: {} }, text: 'Unable to sign in.', marked: false },
		{ name: 'no answer', outcome: 'reject', text: 'Unable to connect. Please try again.', marked: false }
	])('$name', async ({ outcome, text, marked }) => {
		show(LoginPage);
		answerOnce(platform.auth.signInEmail, outcome);
		await fill('Email', 'owner@shop.test');
		await fill('Password', 'password1');
		await submit('Sign in');
		expect(await screen.findByRole('alert')).toHaveTextContent(text);
		expect(screen.getByLabelText('Email', { selector: 'input' }).hasAttribute('aria-invalid')).toBe(marked);
	});

	it('shows the error parameter again while a new e-mail attempt runs', async () => {
		show(LoginPage, 'http://app.test/login?error=access_denied');
		platform.auth.signInEmail.mockResolvedValueOnce({ data: null, error: { message: 'Nope.' } });
		await fill('Email', 'owner@shop.test');
		await fill('Password', 'password1');
		await submit('Sign in');
		expect(await screen.findByRole('alert')).toHaveTextContent('Nope.');
		const pending = deferred<Answer>();
		platform.auth.signInEmail.mockReturnValueOnce(pending.promise);
		await submit('Sign in');
		expect(screen.getByRole('alert')).toHaveTextContent('Google sign-in was cancelled.');
		pending.resolve({ data: null, error: { message: 'Nope again.' } });
		expect(await screen.findByText('Nope again.')).toHaveAttribute('role', 'alert');
	});

	it('keeps the Google button visible but disabled when Google is off', () => {
		show(LoginPage, 'http://app.test/login', false);
		expect(googleButton()).toBeDisabled();
		expect(screen.getByRole('button', { name: 'Sign in' })).toBeEnabled();
	});

	it('Google: a status while the flow runs, both buttons disabled, then the dashboard', async () => {
		show(LoginPage);
		const pending = deferred<{ completed: boolean; error?: string }>();
		platform.auth.signInGoogle.mockReturnValueOnce(pending.promise);
		await fireEvent.click(googleButton());
		const status = screen.getByRole('status');
		expect(status).toHaveTextContent('Complete Google sign-in in your browser…');
		expect(status).toHaveClass('text-zinc-300');
		expect(googleButton()).toBeDisabled();
		expect(screen.getByRole('button', { name: 'Sign in' })).toBeDisabled();
		await fireEvent.click(googleButton());
		expect(platform.auth.signInGoogle).toHaveBeenCalledTimes(1);
		pending.resolve({ completed: true });
		await waitFor(() => expect(platform.navigate).toHaveBeenCalledWith('/app/assistants', { invalidateAll: true }));
		await waitFor(() => expect(googleButton()).toBeEnabled());
	});

	it.each([
		{ name: 'flow error', outcome: { completed: false, error: 'Google sign-in error: access_denied' }, role: 'alert', text: 'Google sign-in error: access_denied' },
		{ name: 'browser redirect under way', outcome: { completed: false }, role: 'status', text: 'Complete Google sign-in in your browser…' },
		{ name: 'rejection', outcome: 'reject', role: 'alert', text: 'Unable to connect. Please try again.' }
	])('Google $name', async ({ outcome, role, text }) => {
		show(LoginPage);
		answerOnce(platform.auth.signInGoogle, outcome, false);
		await fireEvent.click(googleButton());
		await waitFor(() => expect(googleButton()).toBeEnabled());
		expect(screen.getByRole(role)).toHaveTextContent(text);
		expect(platform.navigate).not.toHaveBeenCalled();
	});

	it('flips the password between hidden and shown', async () => {
		show(LoginPage);
		const input = screen.getByLabelText('Password', { selector: 'input' });
		expect(input).toHaveAttribute('type', 'password');
		await fireEvent.click(screen.getByRole('button', { name: 'Show password' }));
		expect(input).toHaveAttribute('type', 'text');
		expect(screen.getByRole('button', { name: 'Hide password' })).toHaveTextContent('Hide');
		await fireEvent.click(screen.getByRole('button', { name: 'Hide password' }));
		expect(input).toHaveAttribute('type', 'password');
	});

	it('sets the field limits', () => {
		show(LoginPage);
		const password = screen.getByLabelText('Password', { selector: 'input' });
		expect(password).toHaveAttribute('minlength', '8');
		expect(password).toHaveAttribute('maxlength', '128');
		expect(password).toHaveAttribute('autocomplete', 'current-password');
		expect(password).toBeRequired();
		expect(screen.getByLabelText('Email', { selector: 'input' })).toBeRequired();
	});
});

const ADDRESSES = [
	{ email: 'owner@shop', valid: false },
	{ email: 'owner@@shop.test', valid: false },
	{ email: 'own er@shop.test', valid: false },
	{ email: 'owner@shop.test', valid: true },
	{ email: '  owner@shop.test  ', valid: true }
];

describe('registration page', () => {
	it.each(ADDRESSES)('address "$email" enables the button: $valid', async ({ email, valid }) => {
		show(RegisterPage, 'http://app.test/register');
		expect(screen.getByRole('button', { name: 'Create account' })).toBeDisabled();
		await fill('Email', email);
		expect(screen.getByRole('button', { name: 'Create account' }).hasAttribute('disabled')).toBe(!valid);
	});

	it('creates the account and stays on the page with the verification hint', async () => {
		show(RegisterPage, 'http://app.test/register');
		await tick();
		expect(document.title).toBe('Create account | Tolvaris');
		expect(screen.getByRole('heading', { level: 1 })).toHaveTextContent('Create account');
		expect(screen.getByText(/By signing up/).textContent?.replace(/\s+/g, ' ').trim()).toBe(
			'By signing up, you agree to our Terms and Privacy Policy.'
		);
		await fill('Email', ' new@shop.test ');
		await fill('Name', '  Ada Owner ');
		await fill('Password', 'password1');
		await submit('Create account');
		expect(await screen.findByRole('status')).toHaveTextContent('Check your inbox to verify your email, then sign in.');
		expect(platform.auth.signUpEmail).toHaveBeenCalledWith({
			name: 'Ada Owner',
			email: 'new@shop.test',
			password: 'password1',
			callbackURL: '/app/assistants'
		});
		expect(platform.navigate).not.toHaveBeenCalled();
	});

	it.each([
		{ outcome: { error: { message: 'User already exists.' } }, text: 'User already exists.' },
		{ outcome: { error: {} }, text: 'Unable to create your account.' },
		{ outcome: 'reject', text: 'Unable to connect. Please try again.' }
	])('refused: $text', async ({ outcome, text }) => {
		show(RegisterPage, 'http://app.test/register');
		answerOnce(platform.auth.signUpEmail, outcome);
		await fill('Email', 'new@shop.test');
		await fill('Name', 'Ada');
		await fill('Password', 'password1');
		await submit('Create account');
		expect(await screen.findByRole('alert')).toHaveTextContent(text);
	});
});

describe('reset-request page', () => {
	it.each(ADDRESSES)('address "$email" enables the button: $valid', async ({ email, valid }) => {
		show(ForgotPasswordPage, 'http://app.test/forgot-password');
		await fill('Email', email);
		expect(screen.getByRole('button', { name: 'Send reset link' }).hasAttribute('disabled')).toBe(!valid);
	});

	it.each([
		{ outcome: { error: null }, role: 'status', text: 'If an account exists, a reset link has been sent. Check your inbox.' },
		{ outcome: { error: { message: 'Too many requests.' } }, role: 'alert', text: 'Too many requests.' },
		{ outcome: { error: {} }, role: 'alert', text: 'Unable to send a reset link.' },
		{ outcome: 'reject', role: 'alert', text: 'Unable to connect. Please try again.' }
	])('$text', async ({ outcome, role, text }) => {
		show(ForgotPasswordPage, 'http://app.test/forgot-password');
		answerOnce(platform.auth.requestPasswordReset, outcome);
		await fill('Email', ' owner@shop.test');
		await submit('Send reset link');
		expect(await screen.findByRole(role)).toHaveTextContent(text);
		expect(platform.auth.requestPasswordReset).toHaveBeenCalledWith({ email: 'owner@shop.test', redirectTo: '/reset-password' });
		expect(screen.getByRole('link', { name: 'Go back to login' })).toHaveAttribute('href', '/login');
	});
});

describe('new-password page', () => {
	const showReset = (address: string) => show(ResetPasswordPage, address);

	it('uses the token of the URL and never asks for one', async () => {
		showReset('http://app.test/reset-password?token=from-url');
		await tick();
		expect(screen.queryByLabelText('Reset token')).toBeNull();
		await fill('New password', 'password2');
		await submit('Update password');
		const status = await screen.findByRole('status');
		expect(status).toHaveTextContent('Your password has been updated. You can now sign in.');
		expect(screen.getByRole('link', { name: 'sign in' })).toHaveAttribute('href', '/login');
		expect(platform.auth.resetPassword).toHaveBeenCalledWith({ newPassword: 'password2', token: 'from-url' });
	});

	it('uses the token a deep link left, taken once at mount', async () => {
		platform = fakePlatform('http://app.test/reset-password');
		platform.auth.consumeResetToken.mockReturnValue(' from-link ');
		render(ResetPasswordPage, { context: new Map([[DASHBOARD_PLATFORM_KEY, platform]]) });
		await tick();
		expect(screen.queryByLabelText('Reset token')).toBeNull();
		await fill('New password', 'password2');
		await submit('Update password');
		await screen.findByRole('status');
		expect(platform.auth.resetPassword).toHaveBeenCalledWith({ newPassword: 'password2', token: 'from-link' });
		expect(platform.auth.consumeResetToken).toHaveBeenCalledTimes(1);
	});

	it('asks for the token when reached directly, and sends the pasted one', async () => {
		showReset('http://app.test/reset-password');
		const field = await screen.findByLabelText('Reset token');
		expect(field).toHaveAttribute('placeholder', 'Paste token from reset link');
		await fireEvent.input(field, { target: { value: ' pasted ' } });
		await fill('New password', 'password2');
		await submit('Update password');
		await screen.findByRole('status');
		expect(platform.auth.resetPassword).toHaveBeenCalledWith({ newPassword: 'password2', token: 'pasted' });
	});

	it('a token of spaces counts as missing', async () => {
		showReset('http://app.test/reset-password?token=%20%20');
		await fill('New password', 'password2');
		await submit('Update password');
		expect(await screen.findByRole('alert')).toHaveTextContent('This reset link is missing or expired. Request a new link.');
		expect(platform.auth.resetPassword).not.toHaveBeenCalled();
		expect(screen.getByRole('button', { name: 'Update password' })).toBeEnabled();
	});

	it.each([
		{ outcome: { error: { message: 'Invalid token' } }, text: 'Invalid token' },
		{ outcome: { error: {} }, text: 'Unable to update your password.' },
		{ outcome: 'reject', text: 'Unable to connect. Please try again.' }
	])('refused: $text', async ({ outcome, text }) => {
		showReset('http://app.test/reset-password?token=t');
		answerOnce(platform.auth.resetPassword, outcome);
		await fill('New password', 'password2');
		await submit('Update password');
		expect(await screen.findByRole('alert')).toHaveTextContent(text);
		expect(screen.queryByRole('status')).toBeNull();
	});
});
