import { fireEvent, render, screen, waitFor } from '@testing-library/svelte';
import { describe, expect, it } from 'vitest';
import AuthenticationSettings from './AuthenticationSettings.svelte';
import { fakeSettingsPlatform, platformContext, type FakeSettingsPlatform } from './testing/fake-platform';

const email = 'owner@example.test';
let platform: FakeSettingsPlatform;

type Answer = () => Response | Promise<Response>;

/** Renders the card; the answers are those of consecutive loads of the sign-in methods. */
async function show(loads: Answer[], address = 'http://app.test/app/settings') {
	platform = fakeSettingsPlatform(address);
	const queue = [...loads];
	platform.routes['GET /app/settings/authentication'] = () => (queue.length > 1 ? queue.shift()! : queue[0])();
	render(AuthenticationSettings, { props: { email }, context: platformContext(platform) });
	await waitFor(() => expect(screen.queryByText('Loading sign-in methods…')).toBeNull());
}

const methods = (hasPassword: boolean, hasGoogle: boolean, googleEnabled = true): Answer => () => Response.json({ hasPassword, hasGoogle, googleEnabled });
const row = (term: string) => screen.getByText(term).closest('.account-detail') as HTMLElement;
const button = (name: string) => screen.getByRole('button', { name }) as HTMLButtonElement;
const field = (label: string) => screen.getByLabelText(label) as HTMLInputElement;

async function fillPasswords(values: Record<string, string>) {
	for (const [label, value] of Object.entries(values)) await fireEvent.input(field(label), { target: { value } });
}

describe('sign-in rows', () => {
	it.each([
		{ answer: methods(true, false), password: 'Connected', toggle: 'Change password', google: 'Not connected', connect: true, note: `Connect the Google account for ${email}.` },
		{ answer: methods(false, true), password: 'Not connected', toggle: 'Add password', google: 'Connected', connect: false, note: null },
		{ answer: methods(true, true), password: 'Connected', toggle: 'Change password', google: 'Connected', connect: false, note: null },
		{ answer: methods(true, false, false), password: 'Connected', toggle: 'Change password', google: 'Not connected', connect: 'disabled', note: 'Google sign-in is currently unavailable.' }
	])('password $password, Google $google, connect $connect', async ({ answer, password, toggle, google, connect, note }) => {
		await show([answer]);
		expect(row('Email & Password').querySelector('.account-value')?.textContent).toBe(password);
		expect(button(toggle)).toBeTruthy();
		expect(row('Google').querySelector('.account-value')?.textContent).toBe(google);
		const connectButton = screen.queryByRole('button', { name: 'Connect Google' }) as HTMLButtonElement | null;
		expect(connectButton === null ? false : connectButton.disabled ? 'disabled' : true).toBe(connect);
		expect(document.querySelector('.authentication-note')?.textContent?.trim() ?? null).toBe(note);
	});

	it('shows the load failure as an alert without rows', async () => {
		await show([() => new Response('<html>oops</html>', { status: 500 })]);
		expect(screen.getByRole('alert').textContent).toBe('Unable to load sign-in methods. Please refresh and try again.');
		expect(screen.queryByText('Email & Password')).toBeNull();
	});

	it('shows the notice of a link that failed by redirect', async () => {
		await show([methods(true, false)], 'http://app.test/app/settings?connection=failed');
		expect(screen.getByRole('alert').textContent).toBe('Google could not be connected. Use the Google account with your existing email and try again.');
	});
});

describe('the password form', () => {
	it('of a Google-only account asks for no current password and signs out no one', async () => {
		await show([methods(false, true)]);
		await fireEvent.click(button('Add password'));
		expect(screen.queryByLabelText('Current password')).toBeNull();
		expect(field('Email').readOnly).toBe(true);
		expect(field('Email').value).toBe(email);
		expect(field('New password').minLength).toBe(8);
		expect(screen.getByText('Use 8–128 characters.')).toBeTruthy();
		expect(button('Cancel')).toBeTruthy();
	});

	it('sends nothing for mismatched passwords', async () => {
		await show([methods(true, false)]);
		await fireEvent.click(button('Change password'));
		expect(screen.getByText('Use 8–128 characters. Other sessions will be signed out.')).toBeTruthy();
		await fillPasswords({ 'Current password': 'old-password-1', 'New password': 'new-password-1', 'Confirm new password': 'new-password-2' });
		await fireEvent.submit(field('New password').form!);
		expect(screen.getByRole('alert').textContent).toBe('Passwords do not match.');
		expect(platform.changePassword).not.toHaveBeenCalled();
	});

	it('changes the password revoking other sessions, then closes the form without a message', async () => {
		await show([methods(true, false)]);
		await fireEvent.click(button('Change password'));
		await fillPasswords({ 'Current password': 'old-password-1', 'New password': 'new-password-1', 'Confirm new password': 'new-password-1' });
		await fireEvent.submit(field('New password').form!);
		await waitFor(() => expect(screen.queryByLabelText('New password')).toBeNull());
		expect(platform.changePassword).toHaveBeenCalledWith({ currentPassword: 'old-password-1', newPassword: 'new-password-1', revokeOtherSessions: true });
		expect(screen.queryByRole('alert')).toBeNull();
		expect(screen.queryByRole('status')).toBeNull();
	});

	it.each([
		{ case: 'an HTML 502', answer: () => new Response('<html>Bad gateway</html>', { status: 502 }), text: 'Unable to add password. Please sign in again and retry.' },
		{ case: 'a refusal with a message', answer: () => Response.json({ message: 'Sign in again to add a password.' }, { status: 403 }), text: 'Sign in again to add a password.' },
		{ case: 'a network failure', answer: () => Promise.reject(new TypeError('Failed to fetch')), text: 'Something went wrong. Please try again.' }
	])('keeps the typed values after $case on add-password', async ({ answer, text }) => {
		await show([methods(false, true)]);
		let release!: () => void;
		const held = new Promise<void>((resolve) => (release = resolve));
		platform.routes['POST /app/settings/authentication'] = async () => {
			await held;
			return answer();
		};
		await fireEvent.click(button('Add password'));
		await fillPasswords({ 'New password': 'new-password-1', 'Confirm new password': 'new-password-1' });
		await fireEvent.submit(field('New password').form!);
		// While it runs, every control of the card is disabled.
		expect(button('Saving…').disabled).toBe(true);
		expect(button('Cancel').disabled).toBe(true);
		expect(field('New password').disabled).toBe(true);
		release();
		expect((await screen.findByRole('alert')).textContent).toBe(text);
		expect(field('New password').value).toBe('new-password-1');
		expect(JSON.parse(platform.request.mock.calls.at(-1)![1]!.body as string)).toEqual({ newPassword: 'new-password-1' });
	});
});

describe('connecting Google', () => {
	it('links with the account e-mail as hint and reloads the rows in the program', async () => {
		await show([methods(true, false), methods(true, true)]);
		await fireEvent.click(button('Connect Google'));
		await waitFor(() => expect(row('Google').querySelector('.account-value')?.textContent).toBe('Connected'));
		expect(platform.linkSocial).toHaveBeenCalledWith({
			provider: 'google',
			callbackURL: '/app/settings',
			errorCallbackURL: '/app/settings?connection=failed',
			loginHint: email
		});
	});

	it('keeps a failed reload after the link on screen', async () => {
		await show([methods(true, false), () => new Response('', { status: 500 })]);
		await fireEvent.click(button('Connect Google'));
		await waitFor(() => expect(platform.request).toHaveBeenCalledTimes(2));
		await waitFor(() => expect(button('Connect Google').disabled).toBe(false));
		expect(screen.getByRole('alert').textContent).toBe('Unable to load sign-in methods. Please refresh and try again.');
	});

	it('shows the refusal of the link flow, or its fallback', async () => {
		await show([methods(true, false)]);
		platform.linkSocial.mockResolvedValueOnce({ error: { message: 'Failed to exchange Google OAuth code.' } });
		await fireEvent.click(button('Connect Google'));
		expect((await screen.findByRole('alert')).textContent).toBe('Failed to exchange Google OAuth code.');
		platform.linkSocial.mockResolvedValueOnce({ error: { message: '' } });
		await fireEvent.click(button('Connect Google'));
		await waitFor(() => expect(screen.getByRole('alert').textContent).toBe('Unable to connect Google.'));
	});
});
