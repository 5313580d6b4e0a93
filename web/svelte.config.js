import adapter from '@sveltejs/adapter-static';
import { vitePreprocess } from '@sveltejs/vite-plugin-svelte';

// Test runs build into a folder of their own, so the build the shell embeds is never replaced
// by one that points at a test server.
const out = process.env.TOLVARIS_WEB_BUILD_DIR || 'build';

/** @type {import('@sveltejs/kit').Config} */
const config = {
	preprocess: vitePreprocess(),
	kit: {
		adapter: adapter({ pages: out, assets: out, fallback: 'index.html', strict: false })
	}
};

export default config;
