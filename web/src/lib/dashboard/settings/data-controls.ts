// The workspace data controls behind the settings: export, import and clearing calls, and the
// check on the address a calendar authorization opens. Each answers the text for the product
// panel's status line (null: leave the line as it is).
import { documentKeys, type DashboardRepository, type DocumentKey } from '$lib/data/repository';
import type { DashboardPlatform } from '$lib/platform/dashboard-platform';
import { failureText, refusalMessage } from '../failure';

/** The largest backup file, and request body, an import may send: 5 MiB. */
export const MAX_BACKUP_BYTES = 5 * 1024 * 1024;

export const dataControlTexts = {
	exported: 'Workspace exported.',
	exportRefused: 'Export failed. Please try again.',
	exportFailed: 'Export failed.',
	fileTooLarge: 'Choose a workspace backup smaller than 5 MB.',
	bodyTooLarge: 'Workspace backup exceeds the 5 MB request limit.',
	importFailed: 'Import failed.',
	cleared: 'Call data cleared.',
	clearFailed: 'Call data could not be cleared.'
} as const;

export interface DataControlDeps {
	repository: Pick<DashboardRepository, 'flush' | 'snapshot'>;
	request: DashboardPlatform['request'];
	saveBytesToFile: DashboardPlatform['saveBytesToFile'];
	/** Starts the interface again; after an import, to load the imported workspace. */
	reload: () => void;
	now?: () => Date;
}

const jsonHeaders = { 'Content-Type': 'application/json' };

/** "tolvaris-workspace-" and the UTC date of the moment as year-month-day, then ".json". */
export function exportFileName(moment: Date): string {
	return `tolvaris-workspace-${moment.toISOString().slice(0, 10)}.json`;
}

export async function exportWorkspace(deps: DataControlDeps): Promise<string | null> {
	try {
		await deps.repository.flush();
		const response = await deps.request('/app/data-controls');
		if (!response.ok) throw new Error(dataControlTexts.exportRefused);
		const bytes = new Uint8Array(await response.arrayBuffer());
		const saved = await deps.saveBytesToFile(exportFileName(deps.now?.() ?? new Date()), bytes, 'application/json');
		return saved ? dataControlTexts.exported : null;
	} catch (error) {
		return failureText(error, dataControlTexts.exportFailed);
	}
}

/**
 * Replaces the workspace with a backup file and reloads the interface. Nothing is read of a
 * file that is too large, and nothing is sent for one that is not JSON.
 */
export async function importWorkspace(file: File, deps: DataControlDeps): Promise<string | null> {
	try {
		if (file.size > MAX_BACKUP_BYTES) throw new Error(dataControlTexts.fileTooLarge);
		const backup: unknown = JSON.parse(await file.text());
		await deps.repository.flush();
		const snapshot = deps.repository.snapshot();
		const versions = Object.fromEntries(documentKeys.map((key) => [key, snapshot[key].version])) as Record<DocumentKey, number>;
		const body = JSON.stringify({ action: 'import', backup, versions });
		if (new TextEncoder().encode(body).byteLength > MAX_BACKUP_BYTES) throw new Error(dataControlTexts.bodyTooLarge);
		const response = await deps.request('/app/data-controls', { method: 'POST', headers: jsonHeaders, body });
		if (!response.ok) throw new Error(await refusalMessage(response, dataControlTexts.importFailed));
		deps.reload();
		return null;
	} catch (error) {
		return failureText(error, dataControlTexts.importFailed);
	}
}

export async function clearCalls(deps: Pick<DataControlDeps, 'request'>): Promise<string> {
	try {
		const response = await deps.request('/app/data-controls', {
			method: 'POST',
			headers: jsonHeaders,
			body: JSON.stringify({ action: 'clear-calls' })
		});
		if (!response.ok) throw new Error(dataControlTexts.clearFailed);
		return dataControlTexts.cleared;
	} catch (error) {
		return failureText(error, dataControlTexts.clearFailed);
	}
}

const LOOPBACK_HOSTS = new Set(['127.0.0.1', 'localhost', '[::1]']);

/**
 * The calendar authorization address to open, or null. Only https opens; a build against a
 * local stand-in service (an http backend on a loopback host) also opens http addresses on
 * that backend's own origin.
 */
export function calendarAuthorizationUrl(value: unknown, backendOrigin: string): string | null {
	if (typeof value !== 'string') return null;
	let url: URL;
	try {
		url = new URL(value);
	} catch {
		return null;
	}
	if (url.username || url.password) return null;
	if (url.protocol === 'https:') return url.href;
	if (url.protocol !== 'http:') return null;
	let backend: URL;
	try {
		backend = new URL(backendOrigin);
	} catch {
		return null;
	}
	const localBackend = backend.protocol === 'http:' && LOOPBACK_HOSTS.has(backend.hostname);
	return localBackend && url.origin === backend.origin ? url.href : null;
}
