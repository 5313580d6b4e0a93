// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

vi.mock('$app/navigation', () => ({ goto: vi.fn(), invalidateAll: vi.fn() }));
vi.mock('$app/state', () => ({ page: { url: new URL('http://localhost/'), data: {} } }));
vi.mock('$app/paths', () => ({ base: '' }));

const { createDashboardPlatform, SYNC_CONTACTS_TEXT } = await import('./dashboard-platform');
const tokens = await import('./tokens');

function fakeRouter(href = 'http://localhost/app/settings', data: Record<string, unknown> = {}) {
	const router = {
		url: new URL(href),
		data,
		goto: vi.fn(async (path: string) => {
			router.url = new URL(path, router.url);
		}),
		invalidateAll: vi.fn(async () => {})
	};
	return router;
}

beforeEach(() => localStorage.clear());
afterEach(() => vi.restoreAllMocks());

describe('the dashboard platform', () => {
	it('is the native variant', () => {
		expect(createDashboardPlatform(fakeRouter()).variant).toBe('native');
	});

	it('reads the page state live: url, pathname and connectionFailed follow navigation', async () => {
		const router = fakeRouter('http://localhost/app/settings?connection=failed');
		const platform = createDashboardPlatform(router);
		expect(platform.connectionFailed).toBe(true);
		expect(platform.pathname).toBe('/app/settings');
		await platform.navigate('/app/calls');
		expect(platform.connectionFailed).toBe(false);
		expect(platform.pathname).toBe('/app/calls');
		expect(platform.url.href).toBe('http://localhost/app/calls');
	});

	it.each([
		{ data: {}, enabled: true },
		{ data: { googleEnabled: true }, enabled: true },
		{ data: { googleEnabled: false }, enabled: false }
	])('googleEnabled is $enabled for page data $data', ({ data, enabled }) => {
		expect(createDashboardPlatform(fakeRouter(undefined, data)).googleEnabled).toBe(enabled);
	});

	it('navigates inside the interface with the options, query string included', async () => {
		const router = fakeRouter();
		await createDashboardPlatform(router).navigate('/app/settings?tab=connectors', { replaceState: true });
		expect(router.goto).toHaveBeenCalledWith('/app/settings?tab=connectors', { replaceState: true });
	});

	it('opens /download in the system browser and stays on the page', async () => {
		const router = fakeRouter();
		const open = vi.spyOn(window, 'open').mockImplementation(() => null);
		await createDashboardPlatform(router).navigate('/download');
		expect(open).toHaveBeenCalledWith('http://127.0.0.1:8787/download', '_blank', 'noopener,noreferrer');
		expect(router.goto).not.toHaveBeenCalled();
	});

	it('refuses a path that does not start with "/"', async () => {
		const router = fakeRouter();
		await expect(createDashboardPlatform(router).navigate('app/calls')).rejects.toThrow('start with "/"');
		expect(router.goto).not.toHaveBeenCalled();
	});

	it.each(['sessionEnded', 'accountDeleted'] as const)('%s clears the token, then re-runs every load on /login', async (member) => {
		await tokens.setToken('tok');
		const router = fakeRouter();
		let tokenAtNavigation: string | null = 'unset';
		router.goto.mockImplementation(async () => {
			tokenAtNavigation = tokens.getTokenSync();
		});
		await createDashboardPlatform(router)[member]();
		expect(tokenAtNavigation).toBeNull();
		expect(localStorage.getItem('tolvaris_auth_token')).toBeNull();
		expect(router.goto).toHaveBeenCalledWith('/login', { invalidateAll: true });
	});

	it('invalidate re-runs every load', async () => {
		const router = fakeRouter();
		await createDashboardPlatform(router).invalidate();
		expect(router.invalidateAll).toHaveBeenCalledOnce();
	});

	it('syncContacts answers the fixed text and sends no request', async () => {
		const fetchMock = vi.fn();
		vi.stubGlobal('fetch', fetchMock);
		await expect(createDashboardPlatform(fakeRouter()).syncContacts()).resolves.toBe(SYNC_CONTACTS_TEXT);
		expect(SYNC_CONTACTS_TEXT).toBe('Device contact sync will be available in an upcoming update.');
		expect(fetchMock).not.toHaveBeenCalled();
		vi.unstubAllGlobals();
	});

	it('consumeResetToken answers the stored reset token once', () => {
		sessionStorage.setItem('tolvaris_reset_token', 'reset-1');
		const platform = createDashboardPlatform(fakeRouter());
		expect(platform.auth.consumeResetToken()).toBe('reset-1');
		expect(platform.auth.consumeResetToken()).toBe('');
	});

	it('publicUrl and isNative', () => {
		const platform = createDashboardPlatform(fakeRouter());
		expect(platform.publicUrl('/terms')).toBe('http://127.0.0.1:8787/terms');
		expect(platform.isNative()).toBe(false);
	});
});
