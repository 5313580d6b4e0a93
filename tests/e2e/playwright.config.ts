import { defineConfig } from '@playwright/test';
import { chromiumLaunch } from './web/support';

// Started by run-web.sh, which builds the interface, starts the servers and passes their origins.
export default defineConfig({
	testDir: './web',
	// Spec files run side by side, the tests of one file in order. Tests that change demo data
	// work on an account of their own (demoUser in web/support.ts).
	fullyParallel: false,
	workers: Number(process.env.TOLVARIS_E2E_WORKERS) || 4,
	// One retry in CI, so a timing hiccup on a loaded machine does not fail the run; Playwright still lists such tests as flaky.
	retries: process.env.CI ? 1 : 0,
	timeout: 30_000,
	reporter: [['list']],
	use: {
		baseURL: process.env.TOLVARIS_WEB_ORIGIN,
		browserName: 'chromium',
		launchOptions: chromiumLaunch(),
		trace: 'off'
	}
});
