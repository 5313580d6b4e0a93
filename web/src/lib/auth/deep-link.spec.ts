// @vitest-environment jsdom
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { resetTokens, tokenState } from './testing/fake-tokens';

const fakes = vi.hoisted(() => ({
	exchange: vi.fn(),
	verify: vi.fn(),
	getSession: vi.fn()
}));

vi.mock('$app/navigation', () => ({ goto: vi.fn() }));
vi.mock('$app/paths', () => ({ base: '' }));
vi.mock('$lib/platform/tokens', () => import('./testing/fake-tokens'));
vi.mock('./google', () => ({ exchangeMobileGoogleCode: fakes.exchange }));
vi.mock('./client', () => ({
	authClient: { oneTimeToken: { verify: fakes.verify }, getSession: fakes.getSession }
}));

const { handleDeepLinks, routeKey } = await import('./deep-link');
const { RESET_TOKEN_KEY } = await import('./reset-token');

const navigate = vi.fn(async (_path: string, _options?: { invalidateAll?: boolean }) => {});
const confirmAccountSwitch = vi.fn(async (_email: string) => true);
const deps = { navigate, confirmAccountSwitch };

function verified(token: string, user = { id: 'u-link', email: 'link@x.test' }) {
	return { data: { session: { token }, user }, error: null };
}
const refused = { data: null, error: { message: 'Invalid token', status: 400 } };
const SIGNED_IN = ['/app/assistants', { invalidateAll: true }];

beforeEach(() => {
	resetTokens();
	fakes.exchange.mockReset().mockResolvedValue('failed');
	fakes.verify.mockReset();
	fakes.getSession.mockReset().mockResolvedValue({ data: null, error: null });
	navigate.mockClear();
	confirmAccountSwitch.mockReset().mockResolvedValue(true);
	sessionStorage.clear();
});

describe('routeKey', () => {
	it.each([
		['tolvaris://auth/callback', 'auth/callback'],
		['tolvaris://auth/callback/', 'auth/callback'],
		['tolvaris:auth/callback', 'auth/callback'],
		['TOLVARIS://auth/callback//', 'auth/callback'],
		['tolvaris://reset-password', 'reset-password'],
		['tolvaris://reset-password/?token=x', 'reset-password'],
		['tolvaris://settings', 'settings']
	])('%s -> %s', (raw, key) => expect(routeKey(new URL(raw))).toBe(key));
});

describe('handleDeepLinks, signed out', () => {
	it.each([
		{
			name: 'ott verified: its session token is stored',
			links: ['tolvaris://auth/callback?ott=one'],
			verify: verified('from-ott'),
			token: 'from-ott',
			nav: [SIGNED_IN]
		},
		{
			name: 'ott refused with a token beside it: nothing stored, still to the dashboard',
			links: ['tolvaris://auth/callback?ott=bad&token=raw'],
			verify: refused,
			token: null,
			nav: [SIGNED_IN]
		},
		{
			name: 'verify answer without a session token stores nothing',
			links: ['tolvaris://auth/callback?ott=one'],
			verify: { data: { session: { token: '' } }, error: null },
			token: null,
			nav: [SIGNED_IN]
		},
		{ name: 'neither parameter', links: ['tolvaris://auth/callback'], token: null, nav: [SIGNED_IN] },
		{ name: 'raw token with a trailing slash', links: ['tolvaris://auth/callback/?token=raw'], token: 'raw', nav: [SIGNED_IN] },
		{ name: 'form without the two slashes', links: ['tolvaris:auth/callback?token=raw'], token: 'raw', nav: [SIGNED_IN] },
		{ name: 'other route key', links: ['tolvaris://settings?token=raw'], token: null, nav: [] },
		{ name: 'foreign scheme', links: ['https://example.test/auth/callback?token=raw'], token: null, nav: [] },
		{
			name: 'unparsable string before a valid link',
			links: ['not a url', 'tolvaris://auth/callback?token=raw'],
			token: 'raw',
			nav: [SIGNED_IN]
		}
	])('$name', async ({ links, verify, token, nav }) => {
		if (verify) fakes.verify.mockResolvedValue(verify);
		await handleDeepLinks(links, deps);
		expect(tokenState.token).toBe(token);
		expect(navigate.mock.calls).toEqual(nav);
		expect(confirmAccountSwitch).not.toHaveBeenCalled();
	});

	it('verifies the ott value itself', async () => {
		fakes.verify.mockResolvedValue(verified('s'));
		await handleDeepLinks(['tolvaris://auth/callback?ott=one%2Btwo'], deps);
		expect(fakes.verify.mock.calls[0][0]).toEqual({ token: 'one+two' });
	});

	it('a network failure of the verification ends that link without navigating; the next one runs', async () => {
		fakes.verify.mockRejectedValue(new TypeError('Failed to fetch'));
		await handleDeepLinks(['tolvaris://auth/callback?ott=one', 'tolvaris://reset-password?token=r'], deps);
		expect(navigate.mock.calls).toEqual([['/reset-password']]);
	});
});

describe('handleDeepLinks, reset links', () => {
	it('keeps the reset token for the page and opens it without re-running loads', async () => {
		await handleDeepLinks(['tolvaris://reset-password?token=reset-1'], deps);
		expect(sessionStorage.getItem(RESET_TOKEN_KEY)).toBe('reset-1');
		expect(navigate.mock.calls).toEqual([['/reset-password']]);
	});

	it('opens the page without storing when the link has no token', async () => {
		await handleDeepLinks(['tolvaris://reset-password'], deps);
		expect(sessionStorage.getItem(RESET_TOKEN_KEY)).toBeNull();
		expect(navigate.mock.calls).toEqual([['/reset-password']]);
	});
});

describe('handleDeepLinks, Google returns', () => {
	it.each([
		{ outcome: 'signed-in', nav: [SIGNED_IN] },
		{ outcome: 'linked', nav: [['/app/settings', { invalidateAll: true }]] },
		{ outcome: 'link-failed', nav: [['/app/settings?connection=failed', { invalidateAll: true }]] },
		{ outcome: 'failed', nav: [] }
	])('phone return yields $outcome', async ({ outcome, nav }) => {
		fakes.exchange.mockResolvedValue(outcome);
		await handleDeepLinks(['com.googleusercontent.apps.123-x:/oauth2redirect?code=4%2F0Ab&scope=email'], deps);
		expect(fakes.exchange).toHaveBeenCalledWith('4/0Ab');
		expect(navigate.mock.calls).toEqual(nav);
	});

	it('ignores a return without a code (cancelled at the provider)', async () => {
		await handleDeepLinks(['com.googleusercontent.apps.123-x:/oauth2redirect?error=access_denied'], deps);
		expect(fakes.exchange).not.toHaveBeenCalled();
		expect(navigate).not.toHaveBeenCalled();
	});

	it('a sign-in callback with a code tries the exchange first, then stores its token', async () => {
		await handleDeepLinks(['tolvaris://auth/callback?code=c1&token=raw'], deps);
		expect(fakes.exchange).toHaveBeenCalledWith('c1');
		expect(tokenState.token).toBe('raw');
		expect(navigate.mock.calls).toEqual([SIGNED_IN]);
	});

	it('handles the links of one list strictly in order', async () => {
		const order: string[] = [];
		fakes.exchange.mockImplementation(async () => {
			await new Promise((resolve) => setTimeout(resolve, 10));
			order.push('exchange');
			return 'signed-in';
		});
		navigate.mockImplementation(async (path: string) => void order.push(path));
		await handleDeepLinks(['x-app:/oauth2redirect?code=1', 'tolvaris://reset-password?token=t'], deps);
		expect(order).toEqual(['exchange', '/app/assistants', '/reset-password']);
	});
});

describe('handleDeepLinks, already signed in', () => {
	beforeEach(() => {
		tokenState.token = 'current';
		// The current session belongs to another user than the link's.
		fakes.getSession.mockImplementation(async (options: { fetchOptions: { auth: { token: string } } }) => {
			const token = options.fetchOptions.auth.token;
			if (token === 'current') return verified('current', { id: 'u-me', email: 'me@x.test' });
			if (token === 'raw-link') return verified('raw-link');
			return { data: null, error: null };
		});
	});

	it('asks before switching to the account of an ott link, and switches when agreed', async () => {
		fakes.verify.mockResolvedValue(verified('from-ott'));
		await handleDeepLinks(['tolvaris://auth/callback?ott=one'], deps);
		expect(fakes.verify.mock.calls[0][1]).toMatchObject({ keepStoredToken: true });
		expect(confirmAccountSwitch).toHaveBeenCalledWith('link@x.test');
		expect(tokenState.token).toBe('from-ott');
		expect(navigate.mock.calls).toEqual([SIGNED_IN]);
	});

	it('keeps the signed-in session when the user declines', async () => {
		fakes.verify.mockResolvedValue(verified('from-ott'));
		confirmAccountSwitch.mockResolvedValue(false);
		await handleDeepLinks(['tolvaris://auth/callback?ott=one'], deps);
		expect(tokenState.token).toBe('current');
		expect(navigate).not.toHaveBeenCalled();
	});

	it('verifies a raw token through the session endpoint before asking', async () => {
		await handleDeepLinks(['tolvaris://auth/callback?token=raw-link'], deps);
		const asked = fakes.getSession.mock.calls.map(([options]) => options.fetchOptions);
		expect(asked).toContainEqual(expect.objectContaining({ auth: { type: 'Bearer', token: 'raw-link' }, keepStoredToken: true }));
		expect(confirmAccountSwitch).toHaveBeenCalledWith('link@x.test');
		expect(tokenState.token).toBe('raw-link');
	});

	it.each([
		{ name: 'refused ott', link: 'tolvaris://auth/callback?ott=bad', verify: refused },
		{ name: 'raw token the server does not know', link: 'tolvaris://auth/callback?token=unknown' }
	])('a link whose session does not verify changes nothing ($name)', async ({ link, verify }) => {
		if (verify) fakes.verify.mockResolvedValue(verify);
		await handleDeepLinks([link], deps);
		expect(tokenState.token).toBe('current');
		expect(navigate).not.toHaveBeenCalled();
		expect(confirmAccountSwitch).not.toHaveBeenCalled();
	});

	it('needs no question for the account that is signed in already', async () => {
		fakes.verify.mockResolvedValue(verified('fresh', { id: 'u-me', email: 'me@x.test' }));
		await handleDeepLinks(['tolvaris://auth/callback?ott=one'], deps);
		expect(confirmAccountSwitch).not.toHaveBeenCalled();
		expect(tokenState.token).toBe('fresh');
		expect(navigate.mock.calls).toEqual([SIGNED_IN]);
	});

	it('needs no question when the stored session has ended', async () => {
		tokenState.token = 'expired';
		fakes.verify.mockResolvedValue(verified('fresh'));
		await handleDeepLinks(['tolvaris://auth/callback?ott=one'], deps);
		expect(confirmAccountSwitch).not.toHaveBeenCalled();
		expect(tokenState.token).toBe('fresh');
	});

	it('a link without ott or token still only opens the dashboard', async () => {
		await handleDeepLinks(['tolvaris://auth/callback'], deps);
		expect(tokenState.token).toBe('current');
		expect(navigate.mock.calls).toEqual([SIGNED_IN]);
	});
});
