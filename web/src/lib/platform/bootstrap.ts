// The load step of the dashboard group: the start-up data of the signed-in workspace.
import { error, redirect } from '@sveltejs/kit';
import { backendOrigin, request } from './api';
import { clearToken, getTokenSync, loadToken } from './tokens';

export interface SessionUser {
	id: string;
	name: string;
	email: string;
	image: string | null;
}

export interface BootstrapData {
	/** The five workspace documents with their versions; the document store validates them. */
	dashboard: unknown;
	user: SessionUser;
	googleConnected: boolean;
	googleEnabled?: boolean;
}

export const BOOTSTRAP_DEPENDENCY = 'app:bootstrap';

export const UNREACHABLE_BACKEND = `Unable to reach Tolvaris backend (${backendOrigin}). Make sure the backend is running or check your connection.`;

interface GuardEvent {
	depends(...dependencies: `${string}:${string}`[]): void;
}

export async function dashboardGuard({ depends }: GuardEvent): Promise<BootstrapData> {
	depends(BOOTSTRAP_DEPENDENCY);
	await loadToken();
	if (!getTokenSync()) redirect(307, '/login');

	let response: Response;
	try {
		response = await request('/app/bootstrap');
	} catch {
		error(503, UNREACHABLE_BACKEND);
	}

	const isJson = (response.headers.get('content-type') ?? '').includes('application/json');
	if (!response.ok || !isJson) {
		// Rejected (401, 403), failing or not ours (a captive portal's page): start over signed out.
		await clearToken();
		redirect(307, '/login');
	}
	return (await response.json()) as BootstrapData;
}
