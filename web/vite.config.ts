import { sveltekit } from '@sveltejs/kit/vite';
import tailwindcss from '@tailwindcss/vite';
import { svelteTesting } from '@testing-library/svelte/vite';
import { fileURLToPath } from 'node:url';
import type { Plugin } from 'vite';
import { defineConfig } from 'vitest/config';

// sanitize-html's CSS parser (postcss) is never called with our allow-list; see the stub.
function withoutStyleParser(): Plugin {
	const stub = fileURLToPath(new URL('./src/lib/dashboard/render/style-parser-stub.ts', import.meta.url));
	return {
		name: 'tolvaris-without-style-parser',
		enforce: 'pre',
		resolveId(source, importer) {
			if (source === 'postcss' && importer && /[\\/]sanitize-html[\\/]/.test(importer)) return stub;
		}
	};
}

export default defineConfig({
	plugins: [withoutStyleParser(), tailwindcss(), sveltekit()],
	server: { port: 1420, strictPort: true },
	test: {
		projects: [
			{
				extends: './vite.config.ts',
				plugins: [svelteTesting()],
				test: {
					name: 'client',
					environment: 'jsdom',
					include: ['src/**/*.svelte.{test,spec}.{js,ts}'],
					setupFiles: ['./vitest-setup.ts']
				}
			},
			{
				extends: './vite.config.ts',
				test: {
					name: 'unit',
					environment: 'node',
					include: ['src/**/*.{test,spec}.{js,ts}'],
					exclude: ['src/**/*.svelte.{test,spec}.{js,ts}']
				}
			}
		]
	}
});
