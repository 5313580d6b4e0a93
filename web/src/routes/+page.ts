import { redirect } from '@sveltejs/kit';
import { getTokenSync, loadToken } from '$lib/platform/tokens';

// The start page only sends the user on; the server is not asked.
export async function load() {
	await loadToken();
	redirect(307, getTokenSync() ? '/app/assistants' : '/login');
}
