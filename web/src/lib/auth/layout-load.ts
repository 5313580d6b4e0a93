import { redirect } from '@sveltejs/kit';
import { request } from '$lib/platform/api';
import { getTokenSync, loadToken } from '$lib/platform/tokens';
import { adoptGoogleReturn } from './google-return';

export interface AuthConfig {
	googleEnabled: boolean;
}

function isJson(response: Response): boolean {
	return (response.headers.get('content-type') ?? '').includes('application/json');
}

/** Whether the stored session still opens the dashboard. Any doubt keeps the user here. */
async function sessionWorks(): Promise<boolean> {
	try {
		const response = await request('/app/bootstrap');
		return response.ok && isJson(response);
	} catch {
		return false;
	}
}

async function googleEnabled(): Promise<boolean> {
	try {
		const response = await request('/api/auth/config');
		if (!response.ok || !isJson(response)) return true;
		const config = (await response.json()) as Partial<AuthConfig> | null;
		return typeof config?.googleEnabled === 'boolean' ? config.googleEnabled : true;
	} catch {
		return true;
	}
}

/**
 * Load step of every auth page: a signed-in user goes on to the dashboard (except on the
 * new-password page), and the page learns whether Google sign-in is offered.
 */
export async function authLayoutLoad({ url }: { url: URL }): Promise<AuthConfig> {
	// Read on every run, signed in or not: the router re-runs a load only for what it read,
	// and this step must run again on every move between auth pages.
	const path = url.pathname;
	await loadToken();
	if (!getTokenSync() && (await adoptGoogleReturn())) redirect(307, '/app/assistants');
	if (getTokenSync() && path !== '/reset-password' && (await sessionWorks())) {
		redirect(307, '/app/assistants');
	}
	return { googleEnabled: await googleEnabled() };
}
