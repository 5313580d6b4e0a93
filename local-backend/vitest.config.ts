import { defineConfig } from 'vitest/config';

// The tests speak HTTP to a real server that hashes passwords and seeds demo accounts: allow
// them time on a loaded machine.
export default defineConfig({
	test: {
		testTimeout: 20_000,
		hookTimeout: 30_000,
	},
});
