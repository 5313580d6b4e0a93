import { CONNECT_FAILED } from '../google-errors';
import type { DashboardPlatform } from '$lib/platform/dashboard-platform';

/**
 * What the auth forms share: one busy flag for every action of the page, one message line,
 * and the Google button's flow.
 */
export class AuthFormState {
	busy = $state(false);
	message = $state('');
	isError = $state(false);
	readonly #platform: DashboardPlatform;

	constructor(platform: DashboardPlatform) {
		this.#platform = platform;
	}

	/** Runs one action unless another is running; no answer at all shows the connection text. */
	async run(action: () => Promise<void>, start: string = ''): Promise<void> {
		if (this.busy) return;
		this.busy = true;
		this.message = start;
		this.isError = false;
		try {
			await action();
		} catch {
			this.fail(CONNECT_FAILED);
		} finally {
			this.busy = false;
		}
	}

	fail(text: string): void {
		this.isError = true;
		this.message = text;
	}

	/** The Google button: a status while the flow runs, then the dashboard or the flow's error. */
	google(): Promise<void> {
		return this.run(async () => {
			const result = await this.#platform.auth.signInGoogle();
			if (result.error) this.fail(result.error);
			else if (result.completed) await this.#platform.navigate('/app/assistants', { invalidateAll: true });
		}, 'Complete Google sign-in in your browser…');
	}
}
