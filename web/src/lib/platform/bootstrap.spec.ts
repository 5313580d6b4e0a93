// @vitest-environment jsdom
import { isHttpError, isRedirect } from '@sveltejs/kit';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

const BOOTSTRAP = { dashboard: { workspace: { value: {}, version: 1 } }, user: { id: 'u1', name: 'Demo', email: 'demo@tolvaris.test', image: null }, googleConnected: false };
const UNREACHABLE =
	'Unable to reach Tolvaris backend (http://127.0.0.1:8787). Make sure the backend is running or check your connection.';

let fetchMock: ReturnType<typeof vi.fn>;

async function fresh() {
	vi.resetModules();
	const guard = await import('./bootstrap');
	const tokens = await import('./tokens');
	return { ...guard, tokens };
}

/** Runs the guard and tells what it did: returned data, redirected, or failed. */
async function outcome(run: () => Promise<unknown>) {
	try {
		return { data: await run() };
	} catch (thrown) {
		if (isRedirect(thrown)) return { redirect: [thrown.status, thrown.location] };
		if (isHttpError(thrown)) return { error: [thrown.status, thrown.body.message] };
		return { thrown };
	}
}

beforeEach(() => {
	localStorage.clear();
	fetchMock = vi.fn();
	vi.stubGlobal('fetch', fetchMock);
});
afterEach(() => vi.unstubAllGlobals());

describe('dashboardGuard', () => {
	it('sends a user without a token to /login without asking the server', async () => {
		const { dashboardGuard } = await fresh();
		const depends = vi.fn();
		expect(await outcome(() => dashboardGuard({ depends }))).toEqual({ redirect: [307, '/login'] });
		expect(depends).toHaveBeenCalledWith('app:bootstrap');
		expect(fetchMock).not.toHaveBeenCalled();
	});

	it('answers the bootstrap data of a JSON success, fetched with the token', async () => {
		localStorage.setItem('tolvaris_auth_token', 'tok');
		const { dashboardGuard } = await fresh();
		fetchMock.mockResolvedValue(Response.json(BOOTSTRAP));
		expect(await outcome(() => dashboardGuard({ depends: () => {} }))).toEqual({ data: BOOTSTRAP });
		const [url, init] = fetchMock.mock.calls[0] as [string, RequestInit];
		expect(url).toBe('http://127.0.0.1:8787/app/bootstrap');
		expect(new Headers(init.headers).get('authorization')).toBe('Bearer tok');
		expect(init.credentials).toBe('include');
	});

	it.each([
		{ case: '401', response: () => Response.json({ message: 'Unauthorized' }, { status: 401 }) },
		{ case: '403', response: () => Response.json({ message: 'Forbidden' }, { status: 403 }) },
		{ case: '500 with JSON', response: () => Response.json({ message: 'boom' }, { status: 500 }) },
		{ case: '200 with HTML (a captive portal)', response: () => new Response('<html></html>', { headers: { 'content-type': 'text/html' } }) },
		{ case: '200 without a content type', response: () => new Response(new TextEncoder().encode(JSON.stringify(BOOTSTRAP))) }
	])('clears the token and sends the user to /login on $case', async ({ response }) => {
		localStorage.setItem('tolvaris_auth_token', 'tok');
		const { dashboardGuard, tokens } = await fresh();
		fetchMock.mockResolvedValue(response());
		expect(await outcome(() => dashboardGuard({ depends: () => {} }))).toEqual({ redirect: [307, '/login'] });
		expect(tokens.getTokenSync()).toBeNull();
		expect(localStorage.getItem('tolvaris_auth_token')).toBeNull();
	});

	it('fails with the unreachable text when no answer arrives, keeping the token', async () => {
		localStorage.setItem('tolvaris_auth_token', 'tok');
		const { dashboardGuard, tokens, UNREACHABLE_BACKEND } = await fresh();
		fetchMock.mockRejectedValue(new TypeError('Failed to fetch'));
		const result = await outcome(() => dashboardGuard({ depends: () => {} }));
		expect(result).toEqual({ error: [503, UNREACHABLE] });
		expect(UNREACHABLE_BACKEND).toBe(UNREACHABLE);
		expect(tokens.getTokenSync()).toBe('tok');
	});

	it('fails the route with the parser error for a body that claims JSON but does not parse', async () => {
		localStorage.setItem('tolvaris_auth_token', 'tok');
		const { dashboardGuard, tokens } = await fresh();
		fetchMock.mockResolvedValue(new Response('{not json', { headers: { 'content-type': 'application/json; charset=utf-8' } }));
		const result = await outcome(() => dashboardGuard({ depends: () => {} }));
		expect(result.thrown).toBeInstanceOf(SyntaxError);
		expect(tokens.getTokenSync()).toBe('tok');
	});
});

describe('the start page', () => {
	it.each([
		{ token: 'tok', location: '/app/assistants' },
		{ token: null, location: '/login' },
		{ token: '   ', location: '/login' }
	])('with token $token goes to $location without a request', async ({ token, location }) => {
		if (token !== null) localStorage.setItem('tolvaris_auth_token', token);
		vi.resetModules();
		const { load } = await import('../../routes/+page');
		expect(await outcome(() => load())).toEqual({ redirect: [307, location] });
		expect(fetchMock).not.toHaveBeenCalled();
	});

	it('sends /app on to /app/assistants', async () => {
		const { load } = await import('../../routes/(dashboard)/app/+page');
		expect(await outcome(async () => load())).toEqual({ redirect: [307, '/app/assistants'] });
	});
});
