import { sveltekit } from '@sveltejs/kit/vite';
import tailwindcss from '@tailwindcss/vite';
import { svelteTesting } from '@testing-library/svelte/vite';
import type { Plugin } from 'vite';
import { defineConfig } from 'vitest/config';
import { mcpServerUrlSetting } from './src/lib/dashboard/settings/mcp-setting.ts';

// A build shows the MCP server's address to users: refuse to build without a usable one. The
// check runs when a build starts (tools that only read this configuration are not stopped).
function buildSettings(): Plugin {
	let env: Record<string, string> = {};
	return {
		name: 'tolvaris-build-settings',
		apply: 'build',
		configResolved(config) {
			env = config.env;
		},
		buildStart() {
			if (mcpServerUrlSetting(env.VITE_MCP_SERVER_URL) !== null) return;
			this.error('VITE_MCP_SERVER_URL must be an https address with the path /mcp (web/.env.production and web/.env.standin hold the defaults).');
		}
	};
}

// What the interface's build settings are in tests.
const testEnv = { VITE_MCP_SERVER_URL: 'https://mcp.tolvaris.test/mcp' };

export default defineConfig({
	plugins: [tailwindcss(), sveltekit(), buildSettings()],
	server: { port: 1420, strictPort: true },
	test: {
		// Component tests render and wait on fake timers; give them room on a loaded machine.
		testTimeout: 15_000,
		projects: [
			{
				extends: './vite.config.ts',
				plugins: [svelteTesting()],
				test: {
					name: 'client',
					environment: 'jsdom',
					include: ['src/**/*.svelte.{test,spec}.{js,ts}'],
					setupFiles: ['./vitest-setup.ts'],
					env: testEnv
				}
			},
			{
				extends: './vite.config.ts',
				test: {
					name: 'unit',
					environment: 'node',
					include: ['src/**/*.{test,spec}.{js,ts}'],
					exclude: ['src/**/*.svelte.{test,spec}.{js,ts}'],
					env: testEnv
				}
			}
		]
	}
});
