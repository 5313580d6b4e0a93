import { afterEach, expect, it, vi } from 'vitest';
import { optionsFromEnv } from '../src/settings.ts';
import { startMemory } from './helpers.ts';

afterEach(() => vi.restoreAllMocks());

it('logs method, path and status of each answered request, never the query or a header', async () => {
	expect(optionsFromEnv({ TOLVARIS_BACKEND_LOG_REQUESTS: '1' }).logRequests).toBe(true);
	expect(optionsFromEnv({}).logRequests).toBe(false);
	const lines: string[] = [];
	vi.spyOn(console, 'log').mockImplementation((line: string) => void lines.push(line));
	const client = await startMemory({ logRequests: true, seed: false });
	try {
		await client.fetch('/app/bootstrap?ott=secret-one-time-token', { token: 'secret-session-token' });
		await client.fetch('/nowhere');
		await vi.waitFor(() => expect(lines).toHaveLength(2));
		expect(lines).toEqual(['request GET /app/bootstrap 401', 'request GET /nowhere 404']);
	} finally {
		await client.server.close();
	}
});
