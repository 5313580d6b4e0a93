import { beforeEach, describe, expect, it, vi } from 'vitest';

const fakes = vi.hoisted(() => ({
	token: null as string | null,
	answers: {} as Record<string, () => Response>,
	requested: [] as string[],
	adopt: vi.fn(async () => false)
}));

vi.mock('./google-return', () => ({ adoptGoogleReturn: fakes.adopt }));

vi.mock('$lib/platform/tokens', () => ({
	loadToken: async () => fakes.token,
	getTokenSync: () => fakes.token
}));
vi.mock('$lib/platform/api', () => ({
	request: async (path: string) => {
		fakes.requested.push(path);
		const answer = fakes.answers[path];
		if (!answer) throw new TypeError('Failed to fetch');
		return answer();
	}
}));

const { authLayoutLoad } = await import('./layout-load');

const jsonAnswer = (body: unknown, status = 200) =>
	new Response(JSON.stringify(body), { status, headers: { 'content-type': 'application/json; charset=utf-8' } });

async function outcome(path: string): Promise<unknown> {
	try {
		return await authLayoutLoad({ url: new URL(`http://app.test${path}`) });
	} catch (thrown) {
		const redirect = thrown as { status?: number; location?: string };
		if (redirect.status) return { redirect: redirect.status, location: redirect.location };
		throw thrown;
	}
}

beforeEach(() => {
	fakes.token = null;
	fakes.requested = [];
	fakes.adopt.mockReset().mockResolvedValue(false);
	fakes.answers = { '/api/auth/config': () => jsonAnswer({ googleEnabled: true }) };
});

describe('authLayoutLoad', () => {
	it('signed out: no bootstrap probe', async () => {
		expect(await outcome('/login')).toEqual({ googleEnabled: true });
		expect(fakes.requested).toEqual(['/api/auth/config']);
	});

	it('signed in with a working session: on to the dashboard after one probe', async () => {
		fakes.token = 't';
		fakes.answers['/app/bootstrap'] = () => jsonAnswer({ user: {} });
		expect(await outcome('/login')).toEqual({ redirect: 307, location: '/app/assistants' });
		expect(fakes.requested).toEqual(['/app/bootstrap']);
	});

	it('a session brought back by a server-driven Google sign-in goes on to the dashboard', async () => {
		fakes.adopt.mockResolvedValue(true);
		expect(await outcome('/login')).toEqual({ redirect: 307, location: '/app/assistants' });
		expect(fakes.requested).toEqual([]);
	});

	it.each([null, 't'])('reads the page path with token %s, so the router runs it on every auth page', async (token) => {
		// The router re-runs a load on navigation only when it read the path; it tracks the read
		// through the URL's getters, as this stand-in does.
		fakes.token = token;
		fakes.answers['/app/bootstrap'] = () => jsonAnswer({ message: 'Unauthorized' }, 401);
		let pathRead = false;
		const url = new URL('http://app.test/register');
		Object.defineProperty(url, 'pathname', {
			get: () => {
				pathRead = true;
				return '/register';
			}
		});
		await authLayoutLoad({ url });
		expect(pathRead).toBe(true);
	});

	it('a stored token needs no Google return', async () => {
		fakes.token = 't';
		fakes.answers['/app/bootstrap'] = () => jsonAnswer({ user: {} });
		await outcome('/login');
		expect(fakes.adopt).not.toHaveBeenCalled();
	});

	it('the new-password page is never skipped', async () => {
		fakes.token = 't';
		fakes.answers['/app/bootstrap'] = () => jsonAnswer({ user: {} });
		expect(await outcome('/reset-password')).toEqual({ googleEnabled: true });
		expect(fakes.requested).toEqual(['/api/auth/config']);
	});

	it.each([
		{ name: 'an HTML page', answer: () => new Response('<html></html>', { headers: { 'content-type': 'text/html' } }) },
		{ name: 'a 401', answer: () => jsonAnswer({ message: 'Unauthorized' }, 401) },
		{ name: 'a 500 with JSON', answer: () => jsonAnswer({ message: 'boom' }, 500) },
		{ name: 'no content type', answer: () => new Response('{}', { headers: {} }) },
		{ name: 'no answer', answer: undefined }
	])('a bootstrap probe answered with $name keeps the user on the page', async ({ answer }) => {
		fakes.token = 't';
		if (answer) fakes.answers['/app/bootstrap'] = answer;
		expect(await outcome('/register')).toEqual({ googleEnabled: true });
	});

	it.each([
		{ name: 'false', answer: () => jsonAnswer({ googleEnabled: false }), enabled: false },
		{ name: 'true', answer: () => jsonAnswer({ googleEnabled: true }), enabled: true },
		{ name: 'not a boolean', answer: () => jsonAnswer({ googleEnabled: 'no' }), enabled: true },
		{ name: 'an error status', answer: () => jsonAnswer({ googleEnabled: false }, 500), enabled: true },
		{ name: 'not JSON', answer: () => new Response('googleEnabled=false', { headers: { 'content-type': 'text/plain' } }), enabled: true },
		{ name: 'JSON that does not parse', answer: () => new Response('{', { headers: { 'content-type': 'application/json' } }), enabled: true },
		{ name: 'null', answer: () => jsonAnswer(null), enabled: true },
		{ name: 'unreachable', answer: undefined, enabled: true }
	])('auth configuration $name -> googleEnabled $enabled', async ({ answer, enabled }) => {
		if (answer) fakes.answers['/api/auth/config'] = answer;
		else delete fakes.answers['/api/auth/config'];
		expect(await outcome('/login')).toEqual({ googleEnabled: enabled });
	});
});
